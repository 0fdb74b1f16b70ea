#pragma once
// The raw-data viewer's view: a framework viewer (type 7, role 10) whose
// window is a scroll area. It takes at most one raw line a second from the
// first scanner channel into the document and draws it either over the
// point index (distance and phase distances) or as a polar plot of one
// mirror turn; shows current or sampled values in panes 3 to 6 of the host's
// status bar; feeds the sample accumulator from a window of points around
// the sample index (double click chooses it, Shift-wheel widens it); pans by
// dragging and zooms with the wheel.
//
// Threads: the channel's notification copies the line under the document's
// mutex and queues the rest (scan-object rebuild, repaint, status texts,
// accumulation) to the user-interface thread. The notifier is detached
// before the view goes.
#include "PlugDoc.h"
#include "PlugViewGeometry.h"
#include "PlugViewSample.h"

#include <zylib/ui/BaseViewer.h>
#include <zylib/model/Observer.h>

#include <QPointer>
#include <QString>

#include <array>
#include <memory>
#include <mutex>

class OpChannel;
class QPainter;
class QPrinter;

namespace Zyv4m8p0i23502t0 {

class CPlugView;
class PlugViewWindow;
class Scan2DataDistCalib;

// Observes the channel's notice attribute for the view.
class NotifyPlugView : public Observer {
    ZYLIB_CLASS(NotifyPlugView)
public:
    explicit NotifyPlugView(CPlugView *view = nullptr) : m_view(view) {}
    int changedNotify(Observer *changed, Observer *source) override;
    // No notification reaches the view once this returns.
    void detach();
    // The attribute it observes (kept so it can be left).
    void observe(Observer *attribute);

private:
    std::mutex m_mutex;
    CPlugView *m_view;
    SmartPtr<BaseNode> m_container;
    Observer *m_attribute = nullptr;
};

class CPlugView : public BaseViewer, public SampleLog {
    ZYLIB_CLASS(CPlugView)
public:
    using Sample = PlugViewSample;
    using Five = PlugViewSample::Five;
    enum ViewMode { Intersect = 1, Distance = 2, Dist1 = 4, Dist2 = 8, Dist3 = 16, Dist4 = 32, Dist5 = 64,
                    Grey = 128 };
    enum BarDisplay { CurrentValues = 1, SampleValues = 2 };
    static constexpr int ViewerType = 7, ViewerRole = 10;
    // The view's own command ids (the popup's items).
    enum CommandId { ID_VIEW_INTERSECT = 32800, ID_VIEW_DIST = 32801, ID_VIEW_GREY = 32802, ID_VIEW_DIST1 = 32803,
                     ID_VIEW_DIST2 = 32804, ID_VIEW_DIST3 = 32805, ID_VIEW_DIST4 = 32869, ID_VIEW_DIST5 = 32870,
                     ID_MEASUREMENTLOG = 32811, ID_BAR_DISPLAY_MODE = 32812, ID_START_SAMPLE = 32813,
                     ID_LOG_SAMPLE = 32822, ID_SCANLINELOG = 32828 };
    // Status-bar panes the view writes.
    static constexpr int FirstPane = 3, LastPane = 6;

    explicit CPlugView(std::shared_ptr<CPlugDoc> document = nullptr);
    ~CPlugView() override;

    CPlugDoc *getDocument() const { return m_doc.get(); }
    std::shared_ptr<CPlugDoc> document() const { return m_doc; }

    // ---- channel
    // Puts the first scanner channel into raw-data mode: "PrepareDataOn ()",
    // the modes (-1 keeps the document's, 0 motor off, m motor m), "DataOn ()";
    // then observes the channel's raw lines. Nothing without a channel.
    void connectChannel(int mode);
    bool isConnected() const { return bool(m_notifier); }
    // The window goes: the notifier is detached, the testing state ends and
    // "DataOff ()" is sent (once).
    void disconnectChannel();
    // Notification side (any thread): takes the channel's line when a second
    // has passed since the last one; true when taken.
    bool onRawScanLine(OpChannel *channel, LineThrottle::Clock::time_point now = LineThrottle::Clock::now());
    // User-interface side of a taken line: rebuilds the mirror table on a new
    // point count, repaints, refreshes the status texts.
    void applyScanLine();

    // ---- display state
    int getViewMode() const { return m_viewMode; }
    void setViewMode(int bits) { m_viewMode = bits; }
    // The view-mode commands: toggles the bit (Intersect re-centres), repaints.
    void toggleViewMode(int bit);
    int getBarDisplayMode() const { return m_barDisplay; }
    void setBarDisplayMode(int mode);
    int getPhases() const;
    const PlotGeometry &geometry() const { return m_geo; }
    double getZoom() const { return m_geo.zoom; }
    double zoomStep() const { return m_zoomStep; }
    // Zoom about the window centre.
    void setZoom(double v);
    void updateScrollSizes();
    void scrollToCentre();
    void recenter();
    QPoint centre() const { return QPoint(m_centreX, m_centreY); }
    const PlugViewScan *scanObject() const { return m_scan.get(); }

    // ---- input (window coordinates)
    long long indexAtPoint(QPoint window) const;
    void wheel(QPoint window, int delta, Qt::KeyboardModifiers modifiers);
    void doubleClick(QPoint window);
    void mouseMove(QPoint window, bool leftDown);
    void leftButtonDown(QPoint window);
    void leftButtonUp();
    bool isDragging() const { return m_dragging; }
    // The popup "DataViewPopup" at a global position.
    void showPopup(QPoint global);
    // The view's own command handlers; false for another id.
    bool onCommand(int id) override;
    // Enable and mark state of an own command: -1 unknown id.
    int commandEnabled(int id) const;
    bool commandChecked(int id) const;
    QString commandText(int id) const;

    // ---- drawing
    // Draws the plot in canvas coordinates.
    void draw(QPainter &painter) const;
    // The plot as the window shows it at the scroll position.
    QImage renderImage(QSize size, QPoint scroll) const;
    // Prints the visible part of the plot on a landscape page; false when
    // the printer could not start.
    bool print(QPrinter &printer) const;

    // ---- status texts
    void updateStatusTexts();
    QString paneText(int pane) const;

    // ---- sample
    void resetSample() { m_acc.resetSample(); }
    int getSampleIndex() const { return m_acc.getSampleIndex(); }
    void setSampleIndex(int index) { m_acc.setSampleIndex(index); }
    int getSampleWidth() const { return m_acc.getSampleWidth(); }
    void setSampleWidth(int width) { m_acc.setSampleWidth(width); }
    // Metres; 0 outside the line.
    double getDistanceAtIndex(long long index) const;
    double getDistanceAtCurrentIndex() const { return getDistanceAtIndex(getSampleIndex()); }
    Sample getSample() const { return m_acc.getSample(); }
    double getSampleDistance() const { return m_acc.getSampleDistance(); }
    double getSampleReflection() const { return m_acc.getSampleReflection(); }
    int getSampleCnt() const { return m_acc.getSampleCnt(); }
    int getRequestedSampleCnt() const { return m_acc.getRequestedSampleCnt(); }
    void setRequestedSampleCnt(int count) { m_acc.setRequestedSampleCnt(count); }
    void setEnableSampleChecks(bool on) { m_acc.setEnableSampleChecks(on); }
    int getSampleMask() const { return m_acc.getSampleMask(); }
    void setSampleMask(int mask) { m_acc.setSampleMask(mask); }
    int getNewestReflection() const { return m_acc.getNewestReflection(); }
    SampleAccumulator &accumulator() { return m_acc; }
    // The accumulation pass over the document's line.
    void accumulateSample();

    // ---- sample log (the log file itself belongs to the sample-log dialog's side)
    bool isLogging() const override { return m_logging; }
    void setLogging(bool on) override { m_logging = on; }
    void openSampleLog() override {}
    void endSampleLog() override {}
    void abortSampleLog() override {}
    void writeSampleRow(const RawScanLinePt &) override {}

    // ---- viewer
    QPointF mouseToViewCoord(const QPoint &point) const override;
    String getViewerName() const override;
    PlugViewWindow *window() const;
    // The phase count and range definition a taken line brings (set on the
    // notification path; also for a view fed without a channel).
    void setRangeDefinition(int phases, const Five &f1, const Five &f2, const Five &a, const Five &b);
    // 5 when the current scanner parameters say so (1/28, low four bits 2), else 3.
    void setPhases(int phases);
    // Copies of the range definition the view works with.
    Five frequencies1() const;
    Five factorsA() const;
    Five factorsB() const;

protected:
    QWidget *createViewerWindow(QWidget *parent) override;

private:
    friend class PlugViewWindow;
    QPoint scrollPosition() const;
    QSize clientSize() const;
    void invalidate();
    void onResize(QSize size);
    void setPaneText(int pane, const QString &text);
    void drawIndexGrid(QPainter &p, const RawScanLine &line) const;
    void drawIndexCurve(QPainter &p, const RawScanLine &line, int bit) const;
    void drawPolarGrid(QPainter &p, const RawScanLine &line) const;
    void drawPolarCurve(QPainter &p, const RawScanLine &line, int bit) const;

    std::shared_ptr<CPlugDoc> m_doc;
    PlotGeometry m_geo;
    double m_zoomStep;
    int m_centreX = 0, m_centreY = 0;
    QSize m_client;
    bool m_scrolled = false;
    int m_viewMode = Intersect | Distance;
    int m_barDisplay = CurrentValues;
    std::atomic<int> m_phases {3};
    // range definition copied at each taken line (notification thread)
    mutable std::mutex m_rangeMutex;
    Five m_f1 {}, m_f2 {}, m_a {}, m_b {};
    std::uint64_t m_lastPoints = 0;
    std::unique_ptr<PlugViewScan> m_scan;
    SmartPtr<NotifyPlugView> m_notifier;
    std::mutex m_intakeMutex;
    LineThrottle m_throttle;
    SampleAccumulator m_acc;
    bool m_logging = false;
    bool m_dragging = false;
    QPoint m_anchorPoint, m_anchorScroll, m_lastMouse;
    std::array<QString, LastPane + 1> m_paneTexts;
    bool m_disconnected = false;
    CursorShape m_handMove, m_handArrow;
};

} // namespace Zyv4m8p0i23502t0
