#pragma once
// What a canvas view shows: cameras, scan points, geometry, the models and
// the references, and the distance range of points and documentation
// objects. One per view; the view is its host and observes it, so a change
// made by the visibility settings redraws the view. Read and changed under
// the model lock; a view's workspace entry may hold it as a field.
#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>

#include <map>

namespace Zyv4m8p0i23502t0 {

class CanvasViewer;
class Object;

class VisibilityManager : public AttrContainer {
    ZYLIB_CLASS(VisibilityManager)
public:
    enum AttrNumber {
        AttrCamerasVisible = 1, AttrScanPointsVisible = 2, AttrGeometryVisible = 3, AttrModelsVisible = 4,
        AttrReferencesVisible = 5, AttrMinDist = 6, AttrMaxDist = 7, AttrDocObjectMaxDist = 8
    };
    VisibilityManager();

    // The view the manager belongs to (null once it let go).
    CanvasViewer *getHost() const { return m_host; }
    void setHost(CanvasViewer *host) { m_host = host; }
    // Detaches the manager from its view.
    void rmHost() { m_host = nullptr; }

    bool getCamerasVisible() const { return flag(AttrCamerasVisible); }
    void setCamerasVisible(bool on) { setFlag(AttrCamerasVisible, on); }
    bool getScanPointsVisible() const { return flag(AttrScanPointsVisible); }
    void setScanPointsVisible(bool on) { setFlag(AttrScanPointsVisible, on); }
    bool getGeometryVisible() const { return flag(AttrGeometryVisible); }
    void setGeometryVisible(bool on) { setFlag(AttrGeometryVisible, on); }
    bool getModelsVisible() const { return flag(AttrModelsVisible); }
    void setModelsVisible(bool on) { setFlag(AttrModelsVisible, on); }
    bool getReferencesVisible() const { return flag(AttrReferencesVisible); }
    void setReferencesVisible(bool on) { setFlag(AttrReferencesVisible, on); }

    // Distances in metres; a maximum of 0 means no limit. Answer false (and
    // change nothing) for a negative value or a minimum above the maximum.
    double getMinDist() const { return number(AttrMinDist); }
    double getMaxDist() const { return number(AttrMaxDist); }
    bool setDistRange(double minDist, double maxDist);
    double getDocObjectMaxDist() const { return number(AttrDocObjectMaxDist); }
    bool setDocObjectMaxDist(double d);

    // Layers (LayerManager ids): whether the view shows a layer's objects,
    // and whether it shows their names. Every layer is shown until told
    // otherwise; layer 0 (no layer) always is.
    void setLayerVisible(int layer, bool on);
    bool isLayerVisible(int layer) const;
    void setLayerNamesVisible(int layer, bool on);
    bool areLayerNamesVisible(int layer) const;
    // The same for an object, by the layer its workspace's manager gives it.
    bool isObjectLayerVisible(const Object *obj) const;
    bool areObjectLayerNamesVisible(const Object *obj) const;

protected:
    void initAttributes() override;

private:
    bool flag(int n) const;
    void setFlag(int n, bool on);
    double number(int n) const;
    int layerOf(const Object *obj) const;
    CanvasViewer *m_host = nullptr;
    struct LayerShown {
        bool objects = true;
        bool names = true;
    };
    std::map<int, LayerShown> m_layers;
};

} // namespace Zyv4m8p0i23502t0
