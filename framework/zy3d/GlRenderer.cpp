/*
 * Renders point clouds, meshes and lines off screen with OpenGL 3.3 and returns the frame as a
 * QImage. Chosen cloud nodes are copied into fixed-size slots of one vertex buffer and drawn by
 * depth into their layer's content target; layers are then gap-filled or merged into result
 * targets and composited over a background. The slot table, the layer contents and the record of
 * drawn nodes outlive a frame, so a render that is not full adds only nodes not drawn yet.
 * Initialisation must succeed in a current context first, and the pool needs its slots before any
 * node can be uploaded.
 */
#include "GlRenderer.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <algorithm>
#include <functional>

namespace Zy3dv4m8p0i23502t0 {

namespace {

// Locations 0 and 1 must match the attribute layout set up in init and rawDraw. The gl_PointSize
// written here counts only because init enables GL_PROGRAM_POINT_SIZE.
const char *kPointsVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uMvp;
uniform float uSize;
uniform vec4 uOverride;
uniform int uUseOverride;
out vec4 vColor;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    gl_PointSize = uSize;
    vColor = uUseOverride != 0 ? uOverride : aColor;
})";

// Alpha is forced to 1, so a drawn pixel is opaque whatever the fourth colour byte of its point
// holds.
const char *kPointsFs = R"(#version 330 core
in vec4 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor.rgb, 1.0); })";

// Meshes: lit from the camera, both faces alike; a picture is sampled per
// pixel at the interpolated place.
const char *kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec3 aNormal;
layout(location = 3) in vec2 aUv;
uniform mat4 uMvp;
uniform mat3 uNormalToEye;
uniform vec4 uOverride;
uniform int uUseOverride;
out vec4 vColor;
out vec2 vUv;
out float vLight;
void main() {
    gl_Position = uMvp * vec4(aPos, 1.0);
    vec3 n = normalize(uNormalToEye * aNormal);
    vLight = 0.35 + 0.65 * abs(n.z);
    vec4 c = uUseOverride != 0 ? uOverride : aColor;
    vColor = vec4(c.rgb * vLight, 1.0);
    vUv = aUv;
})";

// vColor arrives already lit, while the sampled picture still has to be multiplied by vLight. That
// factor runs from 0.35 for a face seen edge-on to 1.0 for one facing the camera. A picture takes
// precedence over both the vertex colours and the override colour.
const char *kMeshFs = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
in float vLight;
uniform sampler2D uTexture;
uniform int uUseTexture;
out vec4 fragColor;
void main() {
    fragColor = uUseTexture != 0 ? vec4(texture(uTexture, vUv).rgb * vLight, 1.0) : vec4(vColor.rgb, 1.0);
})";

// Covers the window with one triangle made from gl_VertexID alone, without a vertex buffer. Ids 0,
// 1 and 2 give p = (0,0), (2,0) and (0,2), hence corners (-1,-1), (3,-1) and (-1,3); the visible
// part has vUv from 0 to 1.
const char *kScreenVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";

// vUv.y is 0 at the bottom edge and 1 at the top, so the colour blends from uBottom upwards to
// uTop.
const char *kBackgroundFs = R"(#version 330 core
in vec2 vUv;
uniform vec4 uTop;
uniform vec4 uBottom;
out vec4 fragColor;
void main() { fragColor = mix(uBottom, uTop, clamp(vUv.y, 0.0, 1.0)); })";

// Depth 1.0 is the cleared value and marks a pixel nothing was drawn on; such pixels are discarded
// and leave the target as it was. Writing gl_FragDepth passes the layer's own depth on, which lets
// the depth test merge several layers pixel by pixel.
const char *kCompositeFs = R"(#version 330 core
uniform sampler2D uColor;
uniform sampler2D uDepth;
out vec4 fragColor;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float d = texelFetch(uDepth, p, 0).r;
    if (d >= 1.0) discard;
    fragColor = texelFetch(uColor, p, 0);
    gl_FragDepth = d;
})";

// An empty pixel mostly surrounded by drawn ones takes the nearest of them.
const char *kFillFs = R"(#version 330 core
uniform sampler2D uColor;
uniform sampler2D uDepth;
out vec4 fragColor;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(uDepth, 0);
    float d = texelFetch(uDepth, p, 0).r;
    if (d < 1.0) {
        fragColor = texelFetch(uColor, p, 0);
        gl_FragDepth = d;
        return;
    }
    int n = 0;
    float best = 1.0;
    vec4 c = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0) continue;
            ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), size - 1);
            float e = texelFetch(uDepth, q, 0).r;
            if (e < 1.0) {
                ++n;
                if (e < best) { best = e; c = texelFetch(uColor, q, 0); }
            }
        }
    }
    if (n < 5) discard;
    fragColor = c;
    gl_FragDepth = best;
})";

// Matrices are multiplied in double precision and narrowed only here, as the last step before
// upload, so that large offsets can cancel before precision is lost.
Mat4f toGl(const Mat4d &m)
{
    return m.cast<float>();
}

} // namespace

// Builds a program from two sources and returns 0 on failure, with the GL's log in error if the
// caller passed one. The fragment stage is not tried once the vertex stage has failed, so the log
// is that of the first failure.
GLuint GlRenderer::compile(const char *vs, const char *fs, QString *error)
{
    auto stage = [&](GLenum type, const char *src) -> GLuint {
        GLuint s = gl->glCreateShader(type);
        gl->glShaderSource(s, 1, &src, nullptr);
        gl->glCompileShader(s);
        GLint ok = 0;
        gl->glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048];
            gl->glGetShaderInfoLog(s, sizeof log, nullptr, log);
            if (error)
                *error = QString::fromLatin1(log);
            gl->glDeleteShader(s);
            return 0;
        }
        return s;
    };
    GLuint v = stage(GL_VERTEX_SHADER, vs), f = v ? stage(GL_FRAGMENT_SHADER, fs) : 0;
    if (!v || !f)
        return 0;
    GLuint p = gl->glCreateProgram();
    gl->glAttachShader(p, v);
    gl->glAttachShader(p, f);
    gl->glLinkProgram(p);
    // Shaders still attached to a program are only marked for deletion; they go when the program
    // itself is deleted.
    gl->glDeleteShader(v);
    gl->glDeleteShader(f);
    GLint ok = 0;
    gl->glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        gl->glGetProgramInfoLog(p, sizeof log, nullptr, log);
        if (error)
            *error = QString::fromLatin1(log);
        gl->glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Needs a current context. If the 3.3 functions cannot be resolved, gl goes back to null, which
// makes a later release() return at once.
bool GlRenderer::init(QString *error)
{
    m_funcs = std::make_unique<QOpenGLFunctions_3_3_Core>();
    gl = m_funcs.get();
    if (!QOpenGLContext::currentContext() || !gl->initializeOpenGLFunctions()) {
        gl = nullptr;
        m_funcs.reset();
        if (error)
            *error = QStringLiteral("OpenGL 3.3 core functions are not available");
        return false;
    }
    m_points = compile(kPointsVs, kPointsFs, error);
    // Each program is compiled only if the one before it succeeded, so m_meshProgram being
    // non-zero at the end proves that all five exist, and error keeps the log of the one that
    // failed.
    m_composite = m_points ? compile(kScreenVs, kCompositeFs, error) : 0;
    m_fill = m_composite ? compile(kScreenVs, kFillFs, error) : 0;
    m_bg = m_fill ? compile(kScreenVs, kBackgroundFs, error) : 0;
    m_meshProgram = m_bg ? compile(kMeshVs, kMeshFs, error) : 0;
    if (!m_meshProgram)
        return false;
    m_uMeshMvp = gl->glGetUniformLocation(m_meshProgram, "uMvp");
    m_uMeshNormal = gl->glGetUniformLocation(m_meshProgram, "uNormalToEye");
    m_uMeshOverride = gl->glGetUniformLocation(m_meshProgram, "uOverride");
    m_uMeshUseOverride = gl->glGetUniformLocation(m_meshProgram, "uUseOverride");
    m_uMeshTexture = gl->glGetUniformLocation(m_meshProgram, "uTexture");
    m_uMeshUseTexture = gl->glGetUniformLocation(m_meshProgram, "uUseTexture");
    m_uMvp = gl->glGetUniformLocation(m_points, "uMvp");
    m_uSize = gl->glGetUniformLocation(m_points, "uSize");
    m_uOverride = gl->glGetUniformLocation(m_points, "uOverride");
    m_uUseOverride = gl->glGetUniformLocation(m_points, "uUseOverride");
    m_uTop = gl->glGetUniformLocation(m_bg, "uTop");
    m_uBottom = gl->glGetUniformLocation(m_bg, "uBottom");
    // Sampler units are program state and need setting only once. Every pass using these two
    // programs must therefore bind colour to unit 0 and depth to unit 1.
    for (GLuint p : {m_composite, m_fill}) {
        gl->glUseProgram(p);
        gl->glUniform1i(gl->glGetUniformLocation(p, "uColor"), 0);
        gl->glUniform1i(gl->glGetUniformLocation(p, "uDepth"), 1);
    }
    // The core profile refuses to draw without a bound vertex array, even when the shader reads no
    // attributes as in the screen passes.
    gl->glGenVertexArrays(1, &m_emptyVao);
    // Describes Point3dC to the GL: three floats from byte 0, then four colour bytes from byte 12,
    // normalised to 0..1. The vertex array remembers the buffer's name, so later glBufferData
    // calls on the same buffer need no new setup.
    auto makeVao = [&](GLuint &vao, GLuint &vbo) {
        gl->glGenVertexArrays(1, &vao);
        gl->glGenBuffers(1, &vbo);
        gl->glBindVertexArray(vao);
        gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
        gl->glEnableVertexAttribArray(0);
        gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point3dC), nullptr);
        gl->glEnableVertexAttribArray(1);
        gl->glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Point3dC),
                                  reinterpret_cast<void *>(12));
        gl->glBindVertexArray(0);
    };
    makeVao(m_poolVao, m_poolVbo);
    makeVao(m_lineVao, m_lineVbo);
    gl->glEnable(GL_PROGRAM_POINT_SIZE);
    GLint tex = 0, rb = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    gl->glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    // Targets are textures, but the frame's side is held to the smaller of the texture and
    // renderbuffer limits, and to at least 1.
    m_maxSize = std::max(1, std::min(tex, rb));
    return true;
}

void GlRenderer::setPoolPoints(uint64_t points)
{
    // Slots for `points` (a few at least); the caller keeps it to what the
    // scene can draw, as the driver may fill the whole buffer when made.
    size_t slotTotal = size_t(std::max<uint64_t>(4, (points + kMaxNodeCapacity - 1) / kMaxNodeCapacity));
    // The division rounds up: one point more than four full nodes gives 5 slots, while a single
    // point still gets the minimum of 4. An unchanged count keeps the buffer and the nodes already
    // in it.
    if (slotTotal == m_slots.size())
        return;
    // Reallocating the buffer below discards its contents, so each record pointing into it has to
    // go too; otherwise slotFor would report nodes whose points are no longer there.
    m_slots.assign(slotTotal, Slot{});
    m_resident.clear();
    m_drawn.clear();
    m_drawnPoints = 0;
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_poolVbo);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(slotTotal * kMaxNodeCapacity * sizeof(Point3dC)), nullptr,
                     GL_DYNAMIC_DRAW);
}

// Must run with the context that owns the objects current. Clearing gl at the end turns a second
// call into a no-op.
void GlRenderer::release()
{
    if (!gl)
        return;
    for (auto &l : m_layers) {
        freeTarget(l.content);
        freeTarget(l.result);
    }
    m_layers.clear();
    freeTarget(m_output);
    GLuint bufs[] = {m_poolVbo, m_lineVbo};
    gl->glDeleteBuffers(2, bufs);
    GLuint vaos[] = {m_poolVao, m_lineVao, m_emptyVao};
    gl->glDeleteVertexArrays(3, vaos);
    for (auto &entry : m_meshBuffers)
        freeMeshBuffers(entry.second);
    m_meshBuffers.clear();
    for (auto &entry : m_meshTextures)
        freeMeshTexture(entry.second);
    m_meshTextures.clear();
    for (GLuint p : {m_points, m_composite, m_fill, m_bg, m_meshProgram})
        gl->glDeleteProgram(p);
    gl = nullptr;
    m_funcs.reset();
}

// Makes colour and depth both as textures, because later passes sample both. The names in t are
// overwritten, so an old target must be freed first. The new framebuffer is left bound, which
// ensureTargets relies on.
void GlRenderer::makeTarget(Target &t, int w, int h)
{
    gl->glGenTextures(1, &t.color);
    gl->glBindTexture(GL_TEXTURE_2D, t.color);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps; with only level 0 present the texture would
    // count as incomplete and could not be sampled.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glGenTextures(1, &t.depth);
    gl->glBindTexture(GL_TEXTURE_2D, t.depth);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glGenFramebuffers(1, &t.fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
}

// Resetting the names to their defaults makes freeing a target twice harmless.
void GlRenderer::freeTarget(Target &t)
{
    if (t.fbo)
        gl->glDeleteFramebuffers(1, &t.fbo);
    if (t.color)
        gl->glDeleteTextures(1, &t.color);
    if (t.depth)
        gl->glDeleteTextures(1, &t.depth);
    t = Target{};
}

// Keeps the targets while size and layer count are unchanged and then repeats the earlier verdict,
// so a failed size is not tried again on each frame. After a rebuild it sets full, because the new
// textures hold none of the earlier drawing.
bool GlRenderer::ensureTargets(int w, int h, size_t layers, bool &full)
{
    if (w == m_w && h == m_h && layers == m_layers.size())
        return m_targetsOk;
    for (auto &l : m_layers) {
        freeTarget(l.content);
        freeTarget(l.result);
    }
    freeTarget(m_output);
    m_layers.assign(layers, LayerTargets{});
    for (auto &l : m_layers) {
        makeTarget(l.content, w, h);
        makeTarget(l.result, w, h);
    }
    makeTarget(m_output, w, h);
    m_w = w;
    m_h = h;
    full = true;
    // The framebuffer checked here is that of m_output, still bound from makeTarget; the loop
    // below adds those of the layers.
    m_targetsOk = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    for (auto &l : m_layers) {
        for (const Target *t : {&l.content, &l.result}) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
            m_targetsOk = m_targetsOk && gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
    }
    // Empties the GL's error queue so that errors raised by the allocations do not surface at a
    // later check. The completeness test alone decides the result.
    while (gl->glGetError() != GL_NO_ERROR) {
    }
    return m_targetsOk;
}

// Leaves the target bound, and callers draw into it straight afterwards. The depth mask has to be
// on, as glClear obeys it; depth 1.0 then marks every pixel as empty for the fill and composite
// shaders.
void GlRenderer::clearTarget(const Target &t)
{
    gl->glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    gl->glDepthMask(GL_TRUE);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClearDepth(1.0);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Draws a layer into the bound target by depth.
void GlRenderer::composite(const Target &src)
{
    // The caller chooses the destination by binding it beforehand, and src must not belong to that
    // framebuffer, since sampling a texture while rendering to it is undefined.
    gl->glUseProgram(m_composite);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, src.color);
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, src.depth);
    gl->glEnable(GL_DEPTH_TEST);
    // The nearer pixel wins: a source depth of 0.6 does not replace 0.4. At equal depth the layer
    // composited earlier stays.
    gl->glDepthFunc(GL_LESS);
    gl->glDepthMask(GL_TRUE);
    gl->glBindVertexArray(m_emptyVao);
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The reset matters as much as the deletion: a vao of 0 is how drawMeshes recognises buffers that
// still have to be uploaded.
void GlRenderer::freeMeshBuffers(MeshBuffers &b)
{
    GLuint bufs[] = {b.vbo, b.nbo, b.ebo};
    gl->glDeleteBuffers(3, bufs);
    gl->glDeleteVertexArrays(1, &b.vao);
    b = MeshBuffers{};
}

// Sets texture back to its default, which meshTexture tests to decide whether an upload is due.
void GlRenderer::freeMeshTexture(MeshTextureBuffers &t)
{
    gl->glDeleteTextures(1, &t.texture);
    gl->glDeleteBuffers(1, &t.uvbo);
    t = MeshTextureBuffers{};
}

// Returns the GL copy of a picture and its coordinates, uploading both the first time an id is
// seen. An upload changes the array buffer and the texture bound to unit 0, so the caller binds
// what it needs afterwards.
GlRenderer::MeshTextureBuffers &GlRenderer::meshTexture(const MeshTexture &texture)
{
    MeshTextureBuffers &t = m_meshTextures[texture.id()];
    if (t.texture)
        return t;
    gl->glGenBuffers(1, &t.uvbo);
    gl->glBindBuffer(GL_ARRAY_BUFFER, t.uvbo);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(texture.uv().size() * sizeof(MeshTexture::Uv)), texture.uv().data(),
                     GL_STATIC_DRAW);
    // A picture larger than the GL takes is scaled down to fit.
    GLint maxSide = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    QImage image = texture.image();
    // Each side is limited on its own: with a limit of 8192 a picture of 10000 by 2000 becomes
    // 8192 by 2000. Ignoring the aspect ratio does no harm, since texture coordinates are
    // fractions of each side. Smooth scaling may return another pixel format, hence the conversion
    // back.
    if (maxSide > 0 && (image.width() > maxSide || image.height() > maxSide))
        image = image.scaled(std::min(image.width(), int(maxSide)), std::min(image.height(), int(maxSide)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_RGBA8888);
    gl->glGenTextures(1, &t.texture);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, t.texture);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // The row length is counted in pixels of 4 bytes, so the image must be in a 32-bit format; any
    // padding at the end of a row is skipped.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
    // Row 0 is the picture's top: v runs from the top edge down.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constBits());
    // Row length is context state and would skew the next texture upload if left set.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glGenerateMipmap(GL_TEXTURE_2D);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

// Called by render on full passes only. Draws each mesh into its layer's content target,
// depth-tested against the points and lines already there. Every entry needs a mesh, while its
// texture may be null.
void GlRenderer::drawMeshes(const RenderScene &scene, const Camera &cam, const Mat4d &vp)
{
    // Buffers and pictures of meshes no longer drawn go; new ones are
    // uploaded once.
    std::unordered_set<uint64_t> used, usedTextures;
    for (const SceneMesh &m : scene.meshes) {
        used.insert(m.mesh->id());
        if (m.texture)
            usedTextures.insert(m.texture->id());
    }
    for (auto it = m_meshBuffers.begin(); it != m_meshBuffers.end();) {
        if (used.count(it->first)) {
            ++it;
            continue;
        }
        freeMeshBuffers(it->second);
        it = m_meshBuffers.erase(it);
    }
    for (auto it = m_meshTextures.begin(); it != m_meshTextures.end();) {
        if (usedTextures.count(it->first)) {
            ++it;
            continue;
        }
        freeMeshTexture(it->second);
        it = m_meshTextures.erase(it);
    }
    gl->glUseProgram(m_meshProgram);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LESS);
    gl->glDepthMask(GL_TRUE);
    const Mat4d view = cam.viewMatrix();
    for (const SceneMesh &m : scene.meshes) {
        MeshBuffers &b = m_meshBuffers[m.mesh->id()];
        // The map lookup creates an empty entry for a new id, so a vao of 0 means the mesh has not
        // been uploaded yet.
        if (!b.vao) {
            const MeshData &d = *m.mesh;
            gl->glGenVertexArrays(1, &b.vao);
            gl->glGenBuffers(1, &b.vbo);
            gl->glGenBuffers(1, &b.nbo);
            gl->glGenBuffers(1, &b.ebo);
            gl->glBindVertexArray(b.vao);
            gl->glBindBuffer(GL_ARRAY_BUFFER, b.vbo);
            gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.vertices().size() * sizeof(Point3dC)), d.vertices().data(),
                             GL_STATIC_DRAW);
            gl->glEnableVertexAttribArray(0);
            gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point3dC), nullptr);
            gl->glEnableVertexAttribArray(1);
            gl->glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Point3dC), reinterpret_cast<void *>(12));
            gl->glBindBuffer(GL_ARRAY_BUFFER, b.nbo);
            gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(d.normals().size() * sizeof(Vec3f)), d.normals().data(),
                             GL_STATIC_DRAW);
            gl->glEnableVertexAttribArray(2);
            gl->glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Vec3f), nullptr);
            // The element buffer binding is stored in the vertex array, so b.vao has to be bound
            // here; glDrawElements later finds the indices through it.
            gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.ebo);
            gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(d.triangles().size() * sizeof(d.triangles()[0])),
                             d.triangles().data(), GL_STATIC_DRAW);
            b.indices = GLsizei(d.triangles().size() * 3);
        }
        gl->glBindVertexArray(b.vao);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_layers[size_t(m.layer)].content.fbo);
        const Mat4f mvp = toGl(vp * m.toWorld);
        gl->glUniformMatrix4fv(m_uMeshMvp, 1, GL_FALSE, mvp.data());
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. With x
        // stretched by 2, the normal (1,1,0) becomes (0.5,1,0), whereas the plain matrix would
        // give (2,1,0). Taking the 3x3 block leaves out the translation, which must not affect
        // directions.
        const Eigen::Matrix3f toEye = (view * m.toWorld).block<3, 3>(0, 0).inverse().transpose().cast<float>();
        gl->glUniformMatrix3fv(m_uMeshNormal, 1, GL_FALSE, toEye.data());
        gl->glUniform1i(m_uMeshUseOverride, m.hasOverride ? 1 : 0);
        // Red is in the lowest byte, and the top byte is ignored. For example 0xFF0080FF gives red
        // 1.0, green 128/255 or about 0.5, and blue 0.
        const uint32_t c = m.overrideRgba;
        gl->glUniform4f(m_uMeshOverride, float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f,
                        float((c >> 16) & 255) / 255.f, 1.f);
        gl->glUniform1i(m_uMeshUseTexture, m.texture ? 1 : 0);
        if (m.texture) {
            MeshTextureBuffers &t = meshTexture(*m.texture);
            // The coordinates belong to the texture and not to the mesh, so attribute 3 is pointed
            // at them on every draw; one mesh may appear several times with different pictures.
            gl->glBindVertexArray(b.vao);
            gl->glBindBuffer(GL_ARRAY_BUFFER, t.uvbo);
            gl->glEnableVertexAttribArray(3);
            gl->glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(MeshTexture::Uv), nullptr);
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, t.texture);
            gl->glUniform1i(m_uMeshTexture, 0);
        } else {
            // The vertex array may still have attribute 3 enabled from an earlier textured draw,
            // perhaps naming a coordinate buffer that has since been deleted.
            gl->glDisableVertexAttribArray(3);
        }
        gl->glDrawElements(GL_TRIANGLES, b.indices, GL_UNSIGNED_INT, nullptr);
    }
    gl->glBindVertexArray(0);
}

// Returns -1 when the node has no slot in the pool.
int GlRenderer::slotFor(uint64_t cloud, uint32_t node) const
{
    auto it = m_resident.find(cloud);
    if (it == m_resident.end())
        return -1;
    auto jt = it->second.find(node);
    return jt == it->second.end() ? -1 : jt->second;
}

// Takes the first unused slot, or else evicts the node that was used longest ago. Slots stamped
// with the current frame are passed over: at frame 9, stamps 9, 4 and 7 give up the one with 4. If
// all are in use this frame, the result is -1.
int GlRenderer::allocSlot(uint64_t frame)
{
    int best = -1;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].used)
            return int(i);
        if (m_slots[i].lastUsed < frame && (best < 0 || m_slots[i].lastUsed < m_slots[size_t(best)].lastUsed))
            best = int(i);
    }
    if (best >= 0) {
        Slot &s = m_slots[size_t(best)];
        // The evicted node must leave the lookup table, or slotFor would later hand out this slot
        // for it and the wrong points would be drawn.
        auto it = m_resident.find(s.cloud);
        if (it != m_resident.end()) {
            it->second.erase(s.node);
            if (it->second.empty())
                m_resident.erase(it);
        }
        s.used = false;
    }
    return best;
}

// Produces one frame. With full set the layers start empty; otherwise new nodes are added to what
// earlier calls left there. When the result says failed or aborted, out has not been written.
GlRenderer::Result GlRenderer::render(const RenderScene &scene, const Camera &cam, const NodeSelection &sel,
                                      bool full, uint64_t uploadBudget, const std::atomic<bool> &abort,
                                      QImage &out)
{
    Result res;
    const int w = scene.width, h = scene.height;
    // The frame number stamps the slots, which is how allocSlot tells nodes needed now from those
    // it may replace.
    ++m_frame;
    // Each layer needs two colour and two depth textures of the frame's size.
    constexpr int64_t kMaxPixels = 8192ll * 8192ll;
    // The limits are tested first, so oversized targets are never allocated. The area is computed
    // in 64 bits: 16384 by 4096 is exactly 67108864 pixels and passes if the sides are allowed.
    // ensureTargets may turn full on.
    if (w > m_maxSize || h > m_maxSize || int64_t(w) * h > kMaxPixels ||
        !ensureTargets(w, h, scene.layers.size(), full)) {
        res.failed = true;
        return res;
    }
    gl->glViewport(0, 0, w, h);
    if (full) {
        for (auto &l : m_layers)
            clearTarget(l.content);
        // The record of drawn nodes describes the pixels in the layers, so the two have to be
        // cleared together; otherwise the nodes would be skipped as already drawn.
        m_drawn.clear();
        m_drawnPoints = 0;
        m_layersHoldContent = false;
    }

    // Residency: keep what is chosen, upload what is missing in priority order.
    // Everything chosen that is there already is kept first, so that the
    // uploads below only ever replace nodes this frame does not draw.
    for (const NodeRef &r : sel.nodes) {
        int slot = slotFor(scene.pointSets[r.set].cloud->id(), r.node);
        if (slot >= 0)
            m_slots[size_t(slot)].lastUsed = m_frame;
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, m_poolVbo);
    for (const NodeRef &r : sel.nodes) {
        const ScenePointSet &s = scene.pointSets[r.set];
        const uint64_t cid = s.cloud->id();
        int slot = slotFor(cid, r.node);
        if (slot >= 0)
            continue;
        const LodNode &n = s.cloud->nodes()[r.node];
        // The first missing node is uploaded even if it exceeds the budget, so each frame makes
        // progress. With a budget of 100 and nodes of 80, 30 and 20 points, 80 goes in, 30 would
        // make 110 and waits, and 20 still fits.
        if (res.uploaded > 0 && res.uploaded + n.count > uploadBudget) {
            res.complete = false;
            continue;
        }
        slot = allocSlot(m_frame);
        // Every slot holds a node of this frame, so the selection is larger than the pool and this
        // node stays undrawn.
        if (slot < 0) {
            res.complete = false;
            continue;
        }
        // Slot k starts at point k * kMaxNodeCapacity. A node must not hold more points than that,
        // or it would run into the next slot.
        gl->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(size_t(slot) * kMaxNodeCapacity * sizeof(Point3dC)),
                            GLsizeiptr(n.count * sizeof(Point3dC)), s.cloud->points().data() + n.first);
        // Stamping the slot with this frame keeps a later upload in the same loop from evicting
        // it.
        m_slots[size_t(slot)] = Slot{cid, r.node, n.count, m_frame, true};
        m_resident[cid][r.node] = slot;
        res.uploaded += n.count;
    }

    // Points, grouped by point set.
    std::vector<std::vector<uint32_t>> bySet(scene.pointSets.size());
    // Grouping lets the matrix, size and colour be set once per point set, while nodes keep their
    // order of priority within it.
    for (const NodeRef &r : sel.nodes)
        bySet[r.set].push_back(r.node);
    const Mat4d vp = scene.viewProjection(cam);
    // Waits for the uploads to finish so that their time is not counted as drawing.
    gl->glFinish();
    QElapsedTimer drawTimer;
    drawTimer.start();
    gl->glUseProgram(m_points);
    gl->glBindVertexArray(m_poolVao);
    gl->glEnable(GL_DEPTH_TEST);
    gl->glDepthFunc(GL_LESS);
    gl->glDepthMask(GL_TRUE);
    int boundLayer = -1;
    size_t draws = 0;
    for (uint32_t si = 0; si < bySet.size(); ++si) {
        if (bySet[si].empty())
            continue;
        const ScenePointSet &s = scene.pointSets[si];
        if (s.layer != boundLayer) {
            gl->glBindFramebuffer(GL_FRAMEBUFFER, m_layers[size_t(s.layer)].content.fbo);
            boundLayer = s.layer;
        }
        const Mat4f mvp = toGl(vp * s.toWorld);
        gl->glUniformMatrix4fv(m_uMvp, 1, GL_FALSE, mvp.data());
        // A set without a positive size of its own takes the scene's.
        gl->glUniform1f(m_uSize, s.pointSize > 0 ? s.pointSize : scene.pointSize);
        gl->glUniform1i(m_uUseOverride, s.hasOverride ? 1 : 0);
        const uint32_t c = s.overrideRgba;
        gl->glUniform4f(m_uOverride, float(c & 255) / 255.f, float((c >> 8) & 255) / 255.f,
                        float((c >> 16) & 255) / 255.f, 1.f);
        const uint64_t cid = s.cloud->id();
        for (uint32_t node : bySet[si]) {
            // The set's index fills the upper half and the node the lower: set 2, node 5 gives
            // 0x200000005. The index is used and not the cloud's id, so the same cloud placed
            // twice is drawn twice.
            const uint64_t key = (uint64_t(si) << 32) | node;
            if (m_drawn.count(key))
                continue;
            int slot = slotFor(cid, node);
            if (slot < 0)
                continue;
            // The flag is read before every 32nd draw, so an abort is noticed soon without a check
            // for each node.
            if ((++draws & 31) == 0 && abort.load()) {
                res.aborted = true;
                return res;
            }
            gl->glDrawArrays(GL_POINTS, GLint(size_t(slot) * kMaxNodeCapacity), GLsizei(m_slots[size_t(slot)].count));
            m_drawn.insert(key);
            m_drawnPoints += m_slots[size_t(slot)].count;
            res.newly += m_slots[size_t(slot)].count;
        }
    }
    // Draw calls only queue work; waiting here makes drawMs cover its execution.
    gl->glFinish();
    res.drawMs = double(drawTimer.nsecsElapsed()) / 1e6;
    res.drawn = m_drawnPoints;
    if (res.newly > 0)
        m_layersHoldContent = true;
    if (abort.load()) {
        res.aborted = true;
        return res;
    }

    // Lines, relative to the eye so that far coordinates keep their precision.
    if (full && !scene.lines.empty()) {
        // Moving the eye into the matrix and out of the points gives the same position, since vp *
        // translation(eye) * (p - eye) equals vp * p. With the eye at x = 500000.25, a point at
        // 500001.5 becomes 1.25, whereas floats near 500000 are 0.03125 apart.
        const Vec3d eye = cam.getCamPos();
        gl->glUseProgram(m_points);
        gl->glUniform1f(m_uSize, 1.f);
        gl->glUniform1i(m_uUseOverride, 1);
        gl->glBindVertexArray(m_lineVao);
        gl->glBindBuffer(GL_ARRAY_BUFFER, m_lineVbo);
        const Mat4f mvp = toGl(vp * translation(eye));
        gl->glUniformMatrix4fv(m_uMvp, 1, GL_FALSE, mvp.data());
        for (const SceneLines &l : scene.lines) {
            std::vector<Point3dC> v;
            v.reserve(l.world.size());
            for (const Vec3d &p : l.world) {
                Vec3d r = p - eye;
                // The colour is left at 0 because the override colour is switched on for all
                // lines.
                v.push_back({float(r.x()), float(r.y()), float(r.z()), 0});
            }
            if (v.empty())
                continue;
            gl->glBindFramebuffer(GL_FRAMEBUFFER, m_layers[size_t(l.layer)].content.fbo);
            gl->glUniform4f(m_uOverride, float(l.color.redF()), float(l.color.greenF()), float(l.color.blueF()), 1.f);
            gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(Point3dC)), v.data(), GL_STREAM_DRAW);
            // Points are taken in pairs, each pair a separate segment, so a polyline must repeat
            // its inner points.
            gl->glDrawArrays(GL_LINES, 0, GLsizei(v.size()));
            m_layersHoldContent = true;
        }
    }

    // Like the lines, meshes stay in the content targets, so later calls that only add nodes need
    // not draw them again.
    if (full && !scene.meshes.empty()) {
        drawMeshes(scene, cam, vp);
        m_layersHoldContent = true;
    }

    // Passes: each layer's result, then the frame.
    std::vector<int> state(m_layers.size(), 0); // 0 todo, 1 busy, 2 done
    std::vector<const Target *> result(m_layers.size(), nullptr);
    // Returns the target with a layer's finished pixels: its content, the gap-filled copy, or the
    // merge with two other layers. Merges resolve their inputs by recursion, and finished results
    // are kept, so a layer shared by several merges is computed once. An index outside the layers
    // gives null, which the merge skips.
    std::function<const Target *(int)> resolve = [&](int li) -> const Target * {
        if (li < 0 || size_t(li) >= m_layers.size() || state[size_t(li)] == 1)
            return nullptr; // a cycle of merges draws nothing
        if (state[size_t(li)] == 2)
            return result[size_t(li)];
        state[size_t(li)] = 1;
        const SceneLayer &L = scene.layers[size_t(li)];
        LayerTargets &T = m_layers[size_t(li)];
        const Target *r = &T.content;
        if (L.kind == SceneLayer::FillGaps && L.fillEnabled) {
            // Clearing also binds the result target for the draw below. The content is only read,
            // so nodes added by later calls meet real points and not filled-in pixels.
            clearTarget(T.result);
            gl->glUseProgram(m_fill);
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, T.content.color);
            gl->glActiveTexture(GL_TEXTURE1);
            gl->glBindTexture(GL_TEXTURE_2D, T.content.depth);
            gl->glEnable(GL_DEPTH_TEST);
            // The test stays enabled because disabling it would also stop depth writes; GL_ALWAYS
            // lets through every pixel the shader keeps.
            gl->glDepthFunc(GL_ALWAYS);
            gl->glBindVertexArray(m_emptyVao);
            gl->glDrawArrays(GL_TRIANGLES, 0, 3);
            r = &T.result;
        } else if (L.kind == SceneLayer::Merge) {
            // The inputs come first, as resolving them binds their own targets; clearTarget then
            // binds this layer's result for the composites that follow.
            const Target *a = resolve(L.first), *b = resolve(L.second);
            clearTarget(T.result);
            composite(T.content);
            if (a)
                composite(*a);
            if (b)
                composite(*b);
            r = &T.result;
        }
        state[size_t(li)] = 2;
        result[size_t(li)] = r;
        return r;
    };
    // Layers that hold nothing (a new view whose points are still on their
    // way) leave every pass's pixels empty: the frame is the background alone.
    // In software OpenGL the passes over a whole window, and making their
    // programs' code at their first use, took longer than building the
    // octree of a million points beside them.
    if (m_layersHoldContent)
        for (size_t i = 0; i < m_layers.size(); ++i)
            resolve(int(i));

    clearTarget(m_output);
    // With the depth test off nothing is written to depth, so the background stays at 1.0 and any
    // layer pixel passes in front of it.
    gl->glDisable(GL_DEPTH_TEST);
    gl->glUseProgram(m_bg);
    gl->glUniform4f(m_uTop, float(scene.bgTop.redF()), float(scene.bgTop.greenF()), float(scene.bgTop.blueF()), 1.f);
    gl->glUniform4f(m_uBottom, float(scene.bgBottom.redF()), float(scene.bgBottom.greenF()),
                    float(scene.bgBottom.blueF()), 1.f);
    gl->glBindVertexArray(m_emptyVao);
    gl->glDrawArrays(GL_TRIANGLES, 0, 3);
    if (m_layersHoldContent) {
        // Layer 0 is shown in any case, the others only when they ask for copyToBack; depth
        // decides between them, not their order.
        composite(*result[0]);
        for (size_t i = 1; i < m_layers.size(); ++i)
            if (scene.layers[i].copyToBack && result[i])
                composite(*result[i]);
    }

    QImage img(w, h, QImage::Format_RGBA8888);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_output.fbo);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
    // glReadPixels delivers the bottom row first, while a QImage starts at the top, so the picture
    // is flipped vertically.
    out = img.mirrored(false, true);
    // The frame is complete only if each chosen node is in the layers, whether drawn now or by an
    // earlier call.
    for (const NodeRef &r : sel.nodes) {
        if (!m_drawn.count((uint64_t(r.set) << 32) | r.node)) {
            res.complete = false;
            break;
        }
    }
    return res;
}

// Measures how long drawing all the points in one call takes, bypassing the node pool, and returns
// the median in milliseconds, or -1 for no points or an unusable size. Drawing goes into the first
// layer's content target, which loses its pixels.
double GlRenderer::rawDraw(const std::vector<Point3dC> &pts, const Mat4d &mvpD, int repeats, int w, int h)
{
    bool full = false;
    // Asking for the present number of layers lets existing targets of the same size be reused; at
    // least one is needed to draw into.
    if (w > m_maxSize || h > m_maxSize ||
        !ensureTargets(std::max(1, w), std::max(1, h), std::max<size_t>(1, m_layers.size()), full) || pts.empty())
        return -1;
    const uint64_t points = pts.size();
    GLuint vao = 0, vbo = 0;
    gl->glGenVertexArrays(1, &vao);
    gl->glGenBuffers(1, &vbo);
    gl->glBindVertexArray(vao);
    gl->glBindBuffer(GL_ARRAY_BUFFER, vbo);
    gl->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(pts.size() * sizeof(Point3dC)), pts.data(), GL_STATIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Point3dC), nullptr);
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Point3dC), reinterpret_cast<void *>(12));
    gl->glUseProgram(m_points);
    const Mat4f mvp = toGl(mvpD);
    gl->glUniformMatrix4fv(m_uMvp, 1, GL_FALSE, mvp.data());
    gl->glUniform1f(m_uSize, 1.f);
    gl->glUniform1i(m_uUseOverride, 0);
    gl->glViewport(0, 0, m_w, m_h);
    std::vector<double> times;
    // One extra round is run and left out of the times: repeats of 4 means five draws and four
    // samples, and 0 still gives one sample.
    for (int i = 0; i < std::max(1, repeats) + 1; ++i) {
        clearTarget(m_layers[0].content);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_LESS);
        gl->glBindVertexArray(vao);
        // The clear must have finished before the timer starts, or it would count as part of the
        // draw.
        gl->glFinish();
        QElapsedTimer t;
        t.start();
        gl->glDrawArrays(GL_POINTS, 0, GLsizei(points));
        gl->glFinish();
        if (i > 0) // the first draw warms caches up
            times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    gl->glDeleteBuffers(1, &vbo);
    gl->glDeleteVertexArrays(1, &vao);
    m_drawn.clear(); // the layer was overwritten
    m_drawnPoints = 0;
    m_layersHoldContent = true;
    std::sort(times.begin(), times.end());
    // With an even number of samples this is the upper of the two middle ones, such as the third
    // smallest of four. A single slow run hardly moves it, unlike a mean.
    return times[times.size() / 2];
}

} // namespace Zy3dv4m8p0i23502t0
