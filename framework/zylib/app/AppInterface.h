#pragma once
// What the framework and the plug-ins know of the application: its name and
// user-interface modes, its settings (records and numbered attributes kept
// in the registry), its start-up hooks, the views it creates and its status
// bar. The program derives its application object from AppObject, which
// derives from this class; every operation has a framework default.

#include <zylib/model/Attr.h>
#include <zylib/model/AttrContainer.h>
#include <zylib/app/ExportSettings.h>

#include <QSet>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QWidget;

namespace Zyv4m8p0i23502t0 {

class BaseViewer;
class FlexDownload;
class ModelContext;
class Object;
class Picture;
class PtSelectionBase;
class PtSelectionFormula;
class PtSetObject;
class RootObject;
class SDCardManager;
struct StorageRecord;
class TaskBase;
class ViewParam;

using StringSet = QSet<QString>;

// The limits of the XYZ import.
struct ImportSettings
{
    // Increase the grid to compensate angular inhomogeneities (stored as
    // "HomogenizeImport").
    bool homogenize = false;
    // Rows, columns and maximum reflection as given (true), or deduced from
    // the import file (false).
    bool explicitLimits = false;
    int rows = 0;
    int columns = 0;
    int maxReflection = 0;
    // Carried through the options dialog unchanged.
    std::int64_t further1 = 0;
    std::int64_t further2 = 0;
    bool furtherFlag = false;
};

// The view options the viewers read (the options dialog's View page). The
// unnamed fields are carried through unedited.
struct ViewPropSettings
{
    int first = 0;
    bool markDistanceAtStart = false;
    bool markInvalidPoints = false;
    bool colorCodedDistances = true;
    std::uint8_t fifth = 0;
    double minDistance = 0.0;  // metres
    double maxDistance = 10.0; // metres
    bool considerReflection = true;
    double planeDistanceRange = 0.05; // metres, +/-
    std::uint8_t tenth = 0;
    bool showOverlappingAreas = true; // in the planar view
};

// The per-machine settings: read at start, never written by the program.
struct MachineSettings
{
    bool leadingFlag = false;
    bool createDefaultLink = false;
    String defaultModelFolder;
    String defaultScanFolder;
    int adminModeAllowed = 0;
};
using DefaultFolderSettings = MachineSettings;

// The filter applied to a scan when it is first loaded (the options'
// "Default Filter" page).
struct DefaultFilterSettings
{
    bool applyOnFirstLoad = true;
    int reflectanceThreshold = 300;
    double distanceThreshold = 0.02; // metres
    double allocationThreshold = 0.5; // fraction, 0 to 1
    int gridSize = 3; // pixels
};

struct ThirdSettings
{
    int value88 = 0;
    int value116 = 0;
    int third = 0;
};

class AppInterface : public AttrContainer
{
    ZYLIB_CLASS(AppInterface)
public:
    // Numbers of the application's attributes the program reads and sets.
    enum AttrNumber {
        AttrMaxScanSize = 24, AttrAutoMaxScanSize = 25, AttrLoadScanColor = 26, AttrSaveModifiedScanPoints = 27,
        AttrColorizeAllScanPoints = 29,
        AttrExport73 = 73, AttrExport74 = 74, AttrExport75 = 75, AttrExport76 = 76, AttrExport77 = 77,
        AttrExport78 = 78, AttrExport79 = 79, AttrExport80 = 80, AttrExport81 = 81, AttrExport82 = 82,
        AttrExport83 = 83, Attr88 = 88, AttrViewMinDistance = 93, AttrViewMaxDistance = 94,
        AttrViewPlaneDistanceRange = 95,
        AttrShowOverlappingAreas = 97, Attr116 = 116, AttrExport117 = 117, AttrUIModes = 142,
        Attr147 = 147, Attr148 = 148, Attr149 = 149, Attr150 = 150, Attr151 = 151,
        AttrTabbedDocuments = 156, AttrNavDefaultSpeed = 186, AttrNavAcceleratedSpeed = 187,
        AttrNavSnapToZAxis = 188, AttrNavInvertMouseWheel = 189, AttrUseProjectSelector = 196,
        AttrAutoSDTransfer = 198, AttrCount = 199,
        // options pages: folders, units, language, special
        AttrTreeShowViewsFolder = 91, AttrDisplayLengthUnit = 113, AttrSmallSizesUnit = 114, AttrAngleUnit = 115,
        AttrLanguage = 140, AttrTranslationSwitches = 141, AttrGuiAnimations = 143,
        AttrMarkOnlyFilteredOutPoints = 152, AttrOrbiloFolderFromExport = 191, AttrOrbiloFolder = 192,
        AttrSnapshotsFolder = 194, AttrProjectLocations = 195, AttrShowHiddenObjects = 199
    };

    AppInterface();
    ~AppInterface() override;

    // The application object of the process (installed by AppObject), or null.
    static AppInterface *the();

    void setAppType(int type) { m_appType = type; }
    int getAppType() const { return m_appType; }

    void init(int createType = 0, const AttrContainer *templ = nullptr) override;
    void initTimers();

    virtual const char16_t *getAppName() const;
    virtual void getAppSpecificUIModes(StringSet &modes) const;
    // The active UI modes (attribute 142; names separated by ";" in its text).
    StringSet getUIModes() const;
    // Stores the set into attribute 142 (sorted, so equal sets give equal
    // texts); its observers are told.
    void setUIModes(const StringSet &modes);
    static StringSet parseUIModes(const String &text);
    static String formatUIModes(const StringSet &modes);

    // ---- start-up and settings (0: success)
    virtual int preInit();
    // After the plug-ins were loaded, before their own post-initialisation:
    // checks that the framework is complete (this interface installed, the
    // user-interface thread known, argv holding `argc` texts and a null end
    // mark) and logs the plug-ins. 0, RC_NOT_LOADED or RC_MISSING_ARGUMENT.
    virtual int postInit(int argc, const char16_t *const *argv);
    virtual void createDefaultInstances();
    // Makes a symbolic link to `scansFolder` in the folder of `workspacePath`,
    // named like the scans folder. 0 when made or already there; else
    // RC_MISSING_ARGUMENT, RC_READ_FAILED (no scans folder) or RC_WRITE_FAILED
    // (no workspace folder, the name is taken, the link cannot be made).
    virtual int createShortcutToScansFolder(const String &workspacePath, const String &scansFolder);
    virtual int readSettings();
    virtual int writeSettings();

    // ---- start options handed over by the program
    void setTaskModel(bool on) { m_taskModel = on; }
    bool getTaskModel() const { return m_taskModel; }
    void setIgnoreModelVersion(bool on) { m_ignoreModelVersion = on; }
    bool getIgnoreModelVersion() const { return m_ignoreModelVersion; }
    void setStandAloneWebPublishing(bool on) { m_standAloneWeb = on; }
    bool getStandAloneWebPublishing() const { return m_standAloneWeb; }

    // ---- settings records
    ExportSettings &getExportSettings() { return m_exportSettings; }
    void setExportSettings(const ExportSettings &s) { m_exportSettings = s; }
    ExportObjectsSettings &getExportObjectsSettings() { return m_exportObjects; }
    ExportObjectsSettings &getExportScanpointsOfMarkerSettings() { return m_exportMarkerPoints; }
    virtual DefaultFolderSettings &getDefaultFolderSettings() { return m_defaultFolders; }
    // The per-machine values (CreateDefaultLink, DefaultModelFolder,
    // DefaultScanFolder, AdminModeAllowed) as read at start.
    virtual const MachineSettings &getMachineSettings() const { return m_defaultFolders; }
    virtual ImportSettings &getImportSettings() { return m_importSettings; }
    // Copies the record's fields in; no observer is told.
    virtual void setImportSettings(const ImportSettings &s);
    ViewPropSettings &getViewPropSettings() { return m_viewProp; }
    const ViewPropSettings &getViewPropSettings() const { return m_viewProp; }
    void setViewPropSettings(const ViewPropSettings &s) { m_viewProp = s; }
    // A maximum number of scan points per scan that this machine's memory
    // holds comfortably (the options' "Auto adjustment").
    virtual int evaluateMaxScanSizeSuggestion() const;
    // The default filter; set copies the record in.
    const DefaultFilterSettings &getDefaultFilterSettings() const { return m_defaultFilter; }
    virtual void setDefaultFilterSettings(const DefaultFilterSettings &s) { m_defaultFilter = s; }
    // The project locations (attribute 195) changed or may have: the
    // statistics over them are gathered again. The framework keeps none.
    virtual void refreshProjectStats() {}
    virtual ThirdSettings &getThirdSettings() { return m_thirdSettings; }
    virtual void setThirdSettings(const ThirdSettings &s);

    // Mirrored fields after the third record.
    bool mirror147 = false;
    int mirror148 = 0;
    double mirror149 = 0, mirror150 = 0;
    int mirror151 = 0;

    // ---- attributes by number: 0, false or the empty text when missing
    int intAttr(int number) const;
    double doubleAttr(int number) const;
    String textAttr(int number) const;
    void setAttrValue(int number, int v);
    void setAttrValue(int number, double v);
    void setAttrValue(int number, const String &v);
    TextList textListAttr(int number) const;
    void setAttrValue(int number, const TextList &v);

    // ---- windows (framework defaults: none)
    virtual int addStatusCtrl(QWidget *control, int width, const String &tooltip, int position);
    virtual QWidget *getStatusBar();
    virtual int getStatusBarIndex(int n);
    virtual BaseViewer *getActiveMDIViewer();
    // Open a scan's 2-D view or a picture's view, bringing one that shows it
    // to the front (the framework's reaction to the open actions 15 and 50
    // on scans and pictures). The framework default opens nothing.
    virtual BaseViewer *openView2d(const SmartPtr<PtSetObject> &scan);
    virtual BaseViewer *openViewImg(const SmartPtr<Picture> &picture);
    // Shows a task of the task manager in a view of its own; answers the
    // view, or null when none could be made. A task accepted for showing
    // (JobManager::ShowJob) reaches it on the user-interface thread.
    virtual BaseViewer *createTaskView(const SmartPtr<TaskBase> &task);
    // ---- the 2-D point selection of a workspace
    // Makes `selection` the current context's 2-D point selection, combined
    // with the one before by the context's selection mode (0 new, 1 unite,
    // 2 subtract, 3 intersect; a selection of another scan starts anew), and
    // shows it in the 2-D views and quick views instead of the one before.
    // Takes the model lock itself. 0, or 26 without a selection or a context.
    virtual int select(const SmartPtr<PtSelectionBase> &selection);
    // Makes the selection `formula` gives the current context's 2-D point
    // selection in place of the one before (whatever the selection mode),
    // shown as select shows it. 0, or 26 without a selection or a context.
    virtual int selectFormula(const SmartPtr<PtSelectionFormula> &formula);
    // Leaves the current context without a 2-D point selection; the views
    // stop showing the one before. 0, or 26 without a context.
    static int clearPointSelection();
    // A context's current 2-D point selection (null: none).
    static SmartPtr<PtSelectionBase> currentPointSelection(ModelContext *context);
    // The main window's title follows the workspace (name, modified mark);
    // callable from any thread. The framework default has no window.
    virtual void updateAppTitle() {}
    // The administration mode (the options' "Adminstration Mode" page).
    virtual bool isAdminMode() const { return m_adminMode; }
    virtual void setAdminMode(bool on) { m_adminMode = on; }

    // ---- the open workspace (framework defaults: there is none). Result
    // codes: 0 done, 3 a nested model lock is held, 26 no workspace or no
    // main window.
    // Open a file as the workspace, or start a new workspace in the scanner
    // administration; any thread (the work is done on the user-interface
    // thread).
    virtual int openModelFile(const String &path);
    virtual int openScannerAdminView();
    // Hands the application a scanner folder for the scanner's remote user
    // interface (the framework default does nothing).
    virtual void attachScannerGuiFolder(const String &folder) { (void)folder; }
    // Web publishing: a web context asks for a file its movie fetches (the
    // framework default does nothing; the request stays unmarked).
    virtual void startFlexDownload(const SmartPtr<ModelContext> &ctx, const SmartPtr<FlexDownload> &request)
    {
        (void)ctx;
        (void)request;
    }
    // The path or URL the next web view loads (EMPTY: its default movie).
    // Read and set under the all-contexts lock.
    virtual String getFlexPath() const;
    virtual void setFlexPath(const String &path);
    // The user-interface language the web movies are told ("en" unless set).
    virtual String getLanguage() const;
    virtual void setLanguage(const String &language);
    // Queues File > New.
    virtual int postFileNew();
    virtual int closeWorkspace();
    virtual int saveWorkspace();
    // Opens a file of any model format as the workspace or into it.
    virtual void openOrImportFile(const String &path);
    // Writes a recovery copy of the open workspace; 0 also without one.
    virtual int saveRecoverCopy();
    // The export dialogs; `result` gets the chosen format.
    virtual int exportScanData(String &path, int *result, int a, int b, int c);
    virtual int exportScanpointsOfMarkers(String &path, int *result);
    virtual int exportObjects(String &path, int *result);
    // The text that presets the export dialog's file name (NIL without a
    // workspace).
    virtual const String &getWorkspaceExportPath();
    virtual void setWorkspaceExportPath(const String &path);
    // Asks the user for the folder of a scan project that is not where it
    // was stored; true with `path` set when one was chosen.
    virtual bool locateScanProject(Object *project, String &path);
    // The program's "FrontEnd" entry of a workspace file (see ModelStorage).
    virtual int readFrontEnd(const StorageRecord &record, RootObject *root);
    virtual int writeFrontEnd(const StorageRecord &record);
    // Reopens a 2-D scan view recorded in a workspace with its placement.
    // The default opens the view without placing it.
    virtual BaseViewer *restoreView2d(const SmartPtr<PtSetObject> &scan, ViewParam *param);

    // ---- views across threads (any thread; windows are touched on the
    // user-interface thread only)
    // Close the views of a scan or picture that goes away (null: all 2-D
    // views, all picture views). 26 without a workspace.
    virtual int removeViews2d(const SmartPtr<PtSetObject> &scan);
    virtual int removeViewsImg(const SmartPtr<Picture> &picture);
    // Repaint the 2-D views of a scan or picture (null: all of them), or
    // the listed viewers that are still registered.
    virtual int invalidateViews2d(const SmartPtr<PtSetObject> &scan);
    virtual int invalidateViewsImg(const SmartPtr<Picture> &picture);
    virtual int invalidateViewers(const std::vector<BaseViewer *> &viewers);
    virtual int updateTitle();
    virtual int setStatusText(const String &text);

    // ---- scan media
    // The manager of detected SD cards; null when the program made none.
    virtual SDCardManager *getSDCardManager() { return m_sdCardManager.get(); }
    void setSDCardManager(std::unique_ptr<SDCardManager> manager);

protected:
    void initAttributes() override;

private:
    int m_appType = 0;
    bool m_taskModel = true;
    bool m_ignoreModelVersion = false;
    bool m_standAloneWeb = false;
    bool m_adminMode = false;
    mutable std::mutex m_webMutex; // m_flexPath, m_language
    String m_flexPath = String::EMPTY;
    String m_language = String(u"en");
    ExportSettings m_exportSettings;
    ExportObjectsSettings m_exportObjects;
    ExportObjectsSettings m_exportMarkerPoints;
    ImportSettings m_importSettings;
    ViewPropSettings m_viewProp;
    DefaultFolderSettings m_defaultFolders;
    ThirdSettings m_thirdSettings;
    DefaultFilterSettings m_defaultFilter;
    std::unique_ptr<SDCardManager> m_sdCardManager;
};

} // namespace Zyv4m8p0i23502t0
