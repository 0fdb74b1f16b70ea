#pragma once
// The GL side of a viewer; lives in and is used only by its render thread.
#include "RenderScene.h"
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace Zy3dv4m8p0i23502t0 {

class GlRenderer {
public:
    struct Result {
        bool aborted = false;
        bool failed = false;   // the frame cannot be drawn (size beyond the GL limits)
        bool complete = true;
        uint64_t drawn = 0;    // points in the frame
        uint64_t newly = 0;    // points drawn by this call
        uint64_t uploaded = 0;
        double drawMs = 0;
    };

    // Both with the context current; release() before the context is deleted.
    bool init(QString *error);
    void release();
    // Pool slots available for the selection.
    size_t slotCount() const { return m_slots.size(); }
    void setPoolPoints(uint64_t points);

    // Draws the selection (all of it when `full`, else only nodes not yet in
    // the layers) and composes the frame into `out`.
    Result render(const RenderScene &scene, const Camera &cam, const NodeSelection &sel, bool full,
                  uint64_t uploadBudget, const std::atomic<bool> &abort, QImage &out);
    double rawDraw(const std::vector<Point3dC> &points, const Mat4d &mvp, int repeats, int w, int h);

private:
    struct Target {
        GLuint fbo = 0, color = 0, depth = 0;
    };
    struct Slot {
        uint64_t cloud = 0;
        uint32_t node = 0;
        uint32_t count = 0;
        uint64_t lastUsed = 0;
        bool used = false;
    };
    struct LayerTargets {
        Target content, result;
    };

    GLuint compile(const char *vs, const char *fs, QString *error);
    void makeTarget(Target &t, int w, int h);
    void freeTarget(Target &t);
    bool ensureTargets(int w, int h, size_t layers, bool &full);
    void clearTarget(const Target &t);
    void composite(const Target &src);
    struct MeshBuffers {
        GLuint vao = 0, vbo = 0, nbo = 0, ebo = 0;
        GLsizei indices = 0;
    };
    void drawMeshes(const RenderScene &scene, const Camera &cam, const Mat4d &vp);
    void freeMeshBuffers(MeshBuffers &b);
    struct MeshTextureBuffers {
        GLuint texture = 0, uvbo = 0;
    };
    // The picture and places of a texture, uploaded on first use.
    MeshTextureBuffers &meshTexture(const MeshTexture &texture);
    void freeMeshTexture(MeshTextureBuffers &t);
    int slotFor(uint64_t cloud, uint32_t node) const;
    int allocSlot(uint64_t frame);

    // Released before the context goes: the context frees the function tables
    // it shares with this object only when this object let go of them first.
    std::unique_ptr<QOpenGLFunctions_3_3_Core> m_funcs;
    QOpenGLFunctions_3_3_Core *gl = nullptr;
    GLuint m_points = 0, m_composite = 0, m_fill = 0, m_bg = 0;
    GLint m_uMvp = -1, m_uSize = -1, m_uOverride = -1, m_uUseOverride = -1;
    GLint m_uTop = -1, m_uBottom = -1;
    GLuint m_meshProgram = 0;
    GLint m_uMeshMvp = -1, m_uMeshNormal = -1, m_uMeshOverride = -1, m_uMeshUseOverride = -1;
    GLint m_uMeshTexture = -1, m_uMeshUseTexture = -1;
    std::unordered_map<uint64_t, MeshBuffers> m_meshBuffers; // by MeshData::id
    std::unordered_map<uint64_t, MeshTextureBuffers> m_meshTextures; // by MeshTexture::id
    GLuint m_poolVbo = 0, m_poolVao = 0, m_emptyVao = 0, m_lineVbo = 0, m_lineVao = 0;
    std::vector<Slot> m_slots;
    std::unordered_map<uint64_t, std::unordered_map<uint32_t, int>> m_resident;
    std::vector<LayerTargets> m_layers;
    Target m_output;
    int m_w = 0, m_h = 0;
    int m_maxSize = 4096;
    bool m_targetsOk = false;
    uint64_t m_frame = 0;
    std::unordered_set<uint64_t> m_drawn; // (set << 32 | node) drawn into the layers
    uint64_t m_drawnPoints = 0;
    // False only while the layers hold nothing since they were cleared: the
    // frame is then the background, without the passes over empty layers.
    bool m_layersHoldContent = true;
};

} // namespace Zy3dv4m8p0i23502t0
