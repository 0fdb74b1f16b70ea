#include "ScanAppChannelHost.h"
#include "../recording/InclinometerCalibProgress.h"
#include "../recording/InclinometerMeasure.h"
#include "../recording/GPSData.h"
#include "ZyScanAppInterf_common.h"
#include <ZyScanAppInterf_requests.h>

#include <zybase/Log.h>
#include <zybase/Module.h>
#include <zylib/app/AppInterface.h>
#include <zylib/exec/DelayedAppInterfaceOperations.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/MainThreadIdContainer.h>
#include <zylib/model/AttrStrings.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Object.h>
#include <zylib/scan/Scan2DataDistCalib.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/storage/ScanDataInterf.h>
#include <QWidget>
#include <zylib/model/RootObject.h>
#include <zylib/ui/BaseViewer.h>
#include <zylib/ui/CanvasViewer.h>
#include <zylib/ui/DlgBaseBlock.h>
#include <zylib/ui/ScanPicture.h>

#include <ScanWriteInterfaceManager.h>
#include <zylib/ui/MessageBox.h>
#include <zylib/ui/PromptFilename.h>
#include <zylib/ui/StatusText.h>

#include <QDir>
#include <QFileInfo>

#include <filesystem>

#include "PTPDeviceStatus.h"
#include <zylib/model/Transform.h>
#include <zylib/model/Visitors.h>
#include <zylib/scan/Scan2DataWriteInterf.h>
#include <zylib/storage/Picture.h>

#include <QDir>
#include <QImage>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Zyv4m8p0i23502t0 {

namespace {
constexpr const char *kSource = "ZyOpChannel_common";
thread_local std::vector<std::unique_ptr<AllocMain>> t_locks;

ScanAppInterf *app() { return ScanAppInterf::the(); }
AppSettings *settings() { return app() ? app()->getSettings() : nullptr; }

// The measure record is filled before anybody is told (see storeQuietly).
template <typename A, typename T>
void storeSilently(A *a, const T &v)
{
    if (a)
        a->storeQuietly(v);
}
} // namespace

ScanAppChannelHost::ScanAppChannelHost() = default;

ScanAppChannelHost::~ScanAppChannelHost()
{
    endScanMark();
}

void ScanAppChannelHost::lockModel()
{
    t_locks.push_back(std::make_unique<AllocMain>(true, Models::instance()->context(-1)));
}

void ScanAppChannelHost::unlockModel()
{
    if (!t_locks.empty())
        t_locks.pop_back();
}

int ScanAppChannelHost::getOperationState() const
{
    return app() ? app()->getOperationState() : ScanAppInterf::StateDisconnected;
}

void ScanAppChannelHost::updateOperationState(int event)
{
    if (app())
        app()->updateOperationState(event);
}

void ScanAppChannelHost::updateConnectionState()
{
    // The connection state shows in the status bar: it changes on the
    // user-interface thread only.
    if (MainThreadIdContainer::isMainThread()) {
        if (app())
            app()->updateConnectionState();
        return;
    }
    DelayedAppInterfaceOperations::the().delayOperation(makeFunctor([] {
        if (ScanAppInterf *a = ScanAppInterf::the())
            a->updateConnectionState();
    }), false, kSource, __LINE__);
}

void ScanAppChannelHost::resetConnectionData()
{
    if (app())
        app()->resetConnectionData();
}

void ScanAppChannelHost::beginScan()
{
    if (app())
        app()->beginScan();
}

void ScanAppChannelHost::setOperatorMode(bool on)
{
    if (app())
        app()->setOperatorMode(on);
}

std::string ScanAppChannelHost::getRemoteHost() const
{
    return settings() ? settings()->textValue(AppSettings::TokRemoteHost).toUtf8() : std::string("localhost");
}

std::string ScanAppChannelHost::getRemotePath() const
{
    return settings() ? settings()->textValue(AppSettings::TokRemotePath).toUtf8() : std::string();
}

void ScanAppChannelHost::setRemotePath(const std::string &path)
{
    if (!settings())
        return;
    settings()->setText(AppSettings::TokRemotePath, String(path));
    // The settings file is written without the model lock the channel holds
    // here: writing it waits for the disk, and the user-interface thread
    // would wait for the lock meanwhile.
    ReleaseAllocMain unlocked;
    app()->writeSettings();
}

int ScanAppChannelHost::getScanModeValue() const
{
    return settings() ? settings()->intValue(AppSettings::TokScanMode) : 0;
}

int ScanAppChannelHost::getParameterSendCount() const
{
    return app() ? app()->getParameterSendCount() : 0;
}

void ScanAppChannelHost::incrementParameterSendCount()
{
    if (app())
        app()->incrementParameterSendCount();
}

std::optional<ScannerParamText> ScanAppChannelHost::getScannerParam() const
{
    ScannerParam *p = app() ? app()->getScannerParam() : nullptr;
    if (!p)
        return std::nullopt;
    return p->values();
}

void ScanAppChannelHost::setScannerParam(const ScannerParamText &values)
{
    if (!app())
        return;
    SmartPtr<ScannerParam> fresh(new ScannerParam());
    fresh->init(0, nullptr);
    fresh->setValues(values);
    {
        std::lock_guard g(m_mutex);
        m_previous = app()->getScannerParam();
    }
    app()->setScannerParam(fresh.get());
}

void ScanAppChannelHost::updateScannerParam(const ScannerParamText &values)
{
    if (ScannerParam *p = app() ? app()->getScannerParam() : nullptr)
        p->setValues(values);
}

void ScanAppChannelHost::setScannerParamAttr(int token, const RecordValue &value)
{
    if (ScannerParam *p = app() ? app()->getScannerParam() : nullptr) {
        ScannerParamText v = p->values();
        v.set(0, token, value);
        p->setValues(v);
    }
}

void ScanAppChannelHost::signalScannerParam(int reasonKey, bool previousObject)
{
    SmartPtr<ScannerParam> target;
    if (previousObject) {
        std::lock_guard g(m_mutex);
        target = m_previous;
    } else if (app()) {
        target = app()->getScannerParam();
    }
    if (target)
        if (StringAttr *notice = target->noticeAttr())
            notice->setValue(AttrStrings::key(reasonKey));
}

bool ScanAppChannelHost::isScannerParamLocalStorage() const
{
    // bit 0 of value 23: the scanner stores its scans itself (the bit a
    // "LocalScanStart" sets when the set did not say so yet)
    const auto p = getScannerParam();
    const RecordValue *v = p ? p->get(0, LocalStorageToken) : nullptr;
    return v && (v->toInt() & 1) != 0;
}

void ScanAppChannelHost::setCompensationDataFrom(const ScannerParamText &p)
{
    if (!app())
        return;
    // The parameters carry the scanner's compensation as .kvc text; a set
    // without one (or with an unreadable one) gives an empty data set.
    SmartPtr<Scan2DataDistCalib> data(new Scan2DataDistCalib());
    if (const RecordValue *text = p.get(0, ScannerParam::CalibToken); text && text->isText())
        if (const int code = data->readData(text->toText()); code != 0 && code != Scan2DataDistCalib::ReadUnnamed)
            data = new Scan2DataDistCalib();
    app()->setCompensationData(data.get());
}

std::optional<std::string> ScanAppChannelHost::getCompensationDataText() const
{
    const SmartPtr<Scan2DataDistCalib> data = app() ? app()->getCompensationData() : nullptr;
    if (!data)
        return std::nullopt;
    return data->text();
}

void ScanAppChannelHost::backupParameter()
{
    // With "ParamBackupPath" set, every set the scanner sends or accepts is
    // kept in that file (a folder takes it as "ScannerParam.txt"); a failed
    // write is reported and changes nothing else.
    if (!app() || app()->getParamBackupPath().isEmpty())
        return;
    QString path = app()->getParamBackupPath().toQString();
    if (QFileInfo(path).isDir())
        path = QDir(path).filePath(QStringLiteral("ScannerParam.txt"));
    app()->writeScannerParamFile(String(path));
}

std::optional<std::string> ScanAppChannelHost::promptScanDirectory()
{
    // The user's folder prompt (on the user-interface thread; the channel
    // waits for it and takes a cancel as the end of the set-up).
    constexpr unsigned IDS_SCAN_DIRECTORY = 16498;
    PromptFilename prompt(String::fromResource(IDS_SCAN_DIRECTORY, getResourceModule()), String(), PromptFilename::Folder);
    // where the last scans went, else the user's home (never the folder the
    // program happened to be started in)
    std::string preset = getRemotePath();
    std::error_code ec;
    if (preset.empty() || !std::filesystem::is_directory(preset, ec))
        preset = QDir::homePath().toStdString();
    prompt.setPresetPath(String::fromUtf8(preset));
    if (prompt.prompt() != 1 || prompt.getFileName().isEmpty())
        return std::nullopt;
    return prompt.getFileName().toUtf8();
}

void ScanAppChannelHost::setInclinometerMeasure(const InclinometerReading &r)
{
    InclinometerMeasure *m = app() ? app()->getInclinometerMeasure() : nullptr;
    if (!m)
        return;
    storeSilently(m->attr<Vec3Attr>(InclinometerMeasure::TokZAxis), Vec3r(r.zAxis[0], r.zAxis[1], r.zAxis[2]));
    storeSilently(m->attr<Vec3Attr>(InclinometerMeasure::TokNormal), Vec3r(r.normal[0], r.normal[1], r.normal[2]));
    storeSilently(m->attr<DoubleAttr>(InclinometerMeasure::TokInclXAngle), r.inclXAngle);
    storeSilently(m->attr<DoubleAttr>(InclinometerMeasure::TokInclYAngle), r.inclYAngle);
    storeSilently(m->attr<DoubleAttr>(InclinometerMeasure::TokHorScannerAngle), r.horScannerAngle);
    if (auto *e = m->attr<StringAttr>(InclinometerMeasure::TokEvent))
        e->setValue(AttrStrings::key(ReasonChanged));
}

void ScanAppChannelHost::setInclinometerCalibProgress(double value, double x, double y, double z)
{
    InclinometerCalibProgress *p = app() ? app()->getInclinometerCalibProgress() : nullptr;
    if (!p)
        return;
    p->setProgress(value);
    p->setMeasurement(x, y, z);
    if (auto *e = p->attr<StringAttr>(InclinometerCalibProgress::TokEvent))
        e->setValue(AttrStrings::key(ReasonCalibProgress));
}

bool ScanAppChannelHost::hasGPSMeasureHost() const
{
    // Made on first use (under the model lock the caller holds).
    return app() && app()->getGPSMeasureHost();
}

void ScanAppChannelHost::setGPSData(const GpsFix &fix)
{
    Object *host = app() ? app()->getGPSMeasureHost() : nullptr;
    GPSData *gps = app() ? app()->getGPSData() : nullptr;
    if (!host || !gps)
        return;
    gps->setData(fix, fix.sentence);
    if (StringAttr *notice = host->noticeAttr())
        notice->setValue(AttrStrings::key(ReasonChanged));
}

void ScanAppChannelHost::readModuleStatus(const ModuleStatusText &status)
{
    ScannerModuleStatus *m = app() ? app()->getModuleStatus() : nullptr;
    if (!m)
        return;
    storeSilently(m->attr<IntListAttr>(ScannerModuleStatus::TokStatus), IntList(status.status));
    storeSilently(m->attr<IntListAttr>(ScannerModuleStatus::TokParameterStatus), IntList(status.parameterStatus));
    TextList revisions;
    for (const std::string &r : status.revision)
        revisions.push_back(String(r));
    storeSilently(m->attr<TextListAttr>(ScannerModuleStatus::TokRevision), revisions);
}

void ScanAppChannelHost::touchModuleStatus()
{
    if (ScannerModuleStatus *m = app() ? app()->getModuleStatus() : nullptr)
        if (Attribute *a = m->getAttribute(ScannerModuleStatus::TokStatus))
            a->touch();
}

std::optional<NetworkProfilesText> ScanAppChannelHost::getNetworkProfiles() const
{
    return app() ? app()->getNetworkProfiles() : std::nullopt;
}

void ScanAppChannelHost::setNetworkProfiles(const NetworkProfilesText &n, bool merged)
{
    if (!app())
        return;
    app()->setNetworkProfiles(n);
    // The profiles of the host already shown update its dialog; another
    // host's replace them without a notice.
    app()->signalNetworkProfiles(merged);
}

void ScanAppChannelHost::endScan()
{
    if (app())
        app()->endScan();
}

void ScanAppChannelHost::showStatusText(const std::string &text)
{
    StatusText::show(String(text));
}

void ScanAppChannelHost::informUser(const std::string &text, bool error)
{
    Log::write(error ? Log::Warning : Log::Info, kSource, __LINE__, QString::fromStdString(text));
    // While dialogs are blocked the log line is all.
    if (DlgBaseBlock::isBlocked())
        return;
    // The box belongs to the user-interface thread and comes from its queue:
    // the caller goes on, also on that thread (a channel that ends there,
    // under the model lock, while the connection is switched off).
    const unsigned type = MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION);
    auto show = [t = String(text), type] { SyncMessageBox(t, String(u"ZyScanPlugin"), type); };
    DelayedAppInterfaceOperations::the().delayOperation(makeFunctor(show), false, kSource, __LINE__);
}

void ScanAppChannelHost::reportException(const ChannelExceptionPtr &e)
{
    // The same way to the user as the errors raised inside a channel.
    ChannelConnector::the().reportException(e);
}

// ---------------------------------------------------------------- scan recording

SmartPtr<Scan2DataDistCalib> ScanAppChannelHost::getDistCalib() const
{
    return app() ? app()->getCompensationData() : nullptr;
}

int ScanAppChannelHost::ensureScanDirectory()
{
    return app() ? app()->ensureScanDirectory(std::nullopt, true) : 0;
}

void ScanAppChannelHost::sendScannerParam()
{
    if (!app())
        return;
    // The folder was just chosen: the scanner takes the parameters with a
    // use instruction that asks for no second prompt.
    ScannerParamText instruction;
    instruction.set(0, ScanAppRequests::PromptToken, 0);
    app()->sendParameter(std::nullopt, instruction);
}

void ScanAppChannelHost::setCurrentScan(Scan2DataWriteInterfExt *writer)
{
    if (app())
        app()->setCurrentScan(writer);
}

SmartPtr<Scan2DataR> ScanAppChannelHost::createScanData()
{
    return app() ? app()->createScanData() : ScanChannelHost::createScanData();
}

void ScanAppChannelHost::insertScanObject(Scan2DataR *data)
{
    RootObject *root = app() ? app()->getModelRoot() : nullptr;
    if (!root || !data)
        return;
    // room for the new scan: the scans loaded earliest go
    app()->unloadOldScans();
    SmartPtr<ModelContext> ctx = Models::instance()->theContext(root);
    AllocMain lock(true, ctx);
    // The new object marks the workspace modified; a scan that is dropped
    // in the end gives the mark back as it was here, when nothing else
    // changed the workspace meanwhile (the watch starts before a scans
    // folder is made: that change stays).
    SmartPtr<PtSetObject> obj(new PtSetObject(data->getName()));
    endScanMark();
    if (ctx)
        m_scanMark = ScanMark{obj.get(), ctx->getID(), ctx.get(), ctx->isModified(), ctx->watchMarksApart(obj.get())};
    PtSetFolder *folder = findScansFolder(*root, true);
    if (!folder)
        return;
    obj->getScanDataInterf()->setPointSet(data);
    folder->addChild(obj.get(), Object::MakeNameUnique);
}

std::uint64_t ScanAppChannelHost::endScanMark()
{
    if (!m_scanMark)
        return 1;
    const ScanMark mark = std::move(*m_scanMark);
    m_scanMark.reset();
    const SmartPtr<ModelContext> ctx = Models::instance() ? Models::instance()->context(mark.contextId) : nullptr;
    return ctx && ctx.get() == mark.context ? ctx->endMarkWatch(mark.watch) : 1;
}

bool ScanAppChannelHost::giveBackMarkAfterScan(const Scan2DataR *scan, bool scanDone)
{
    // (the scan's container is its object while that lives)
    const PtSetObject *obj = scan ? scan->getContainer() : nullptr;
    if (!obj || !m_scanMark || m_scanMark->object != obj)
        return false;
    const bool gone = !obj->getParent();
    // A scan the user is asked about may still leave: the watch goes on.
    if (!gone && !scanDone)
        return false;
    const bool wasModified = m_scanMark->wasModified;
    const int contextId = m_scanMark->contextId;
    if (endScanMark() != 0 || !gone || wasModified)
        return false;
    if (const SmartPtr<ModelContext> ctx = Models::instance()->context(contextId))
        ctx->setModified(false);
    return true;
}

void ScanAppChannelHost::renameScanObject(Scan2DataR *data, const std::string &name)
{
    if (PtSetObject *obj = data ? data->getContainer() : nullptr)
        obj->setName(String::fromUtf8(name), 1);
}

void ScanAppChannelHost::removeScanObject(Scan2DataR *data)
{
    ScanAppInterf::removeScanObject(data);
    // Every road that drops the scan being recorded ends here or asks after
    // the drop; the dropped scan is not held on to meanwhile.
    if (giveBackMarkAfterScan(data, true))
        updateAppTitle();
}

void ScanAppChannelHost::showScanInViewer(Scan2DataR *data)
{
    if (!app() || !data)
        return;
    // "View scans while recording": a 2-D view of the new scan, made on the
    // user-interface thread; the recording draws into it as lines arrive.
    if (!(getScanModeValue() & 2))
        return;
    SmartPtr<Scan2DataR> scan(data);
    DelayedAppInterfaceOperations::the().delayOperation(makeFunctor([scan] {
        ScanAppInterf *a = ScanAppInterf::the();
        AppInterface *host = AppInterface::the();
        SmartPtr<PtSetObject> obj(scan->getContainer());
        if (!a || !host || !obj)
            return;
        a->showScanInViewer(scan.get(), host->openView2d(obj));
    }), false, kSource, __LINE__);
}

std::vector<SmartPtr<ScanPicture>> ScanAppChannelHost::scanPictures(Scan2DataR *data) const
{
    return ScanPicture::picturesOf(data);
}

void ScanAppChannelHost::scanFileWritten(const std::string &path)
{
    if (app())
        app()->scanFileWritten(path);
}

bool ScanAppChannelHost::completeCurrentScan()
{
    return app() && app()->completeCurrentScan();
}

// ---------------------------------------------------------------- camera

bool ScanAppChannelHost::askCameraRetry()
{
    return app() && app()->askCameraRetry();
}

bool ScanAppChannelHost::askTripodPosition(bool parking)
{
    return app() && app()->askTripodPosition(parking);
}

void ScanAppChannelHost::doCameraRun()
{
    if (app())
        app()->doCameraRun();
}

void ScanAppChannelHost::doScanStop()
{
    if (app())
        app()->doScanStop();
}

void ScanAppChannelHost::setCameraQueryPending()
{
    if (app())
        app()->setCameraQueryPending(true);
}

std::string ScanAppChannelHost::pictureFolder()
{
    return QDir::tempPath().toStdString();
}

std::string ScanAppChannelHost::writeNumberedPicture(const std::string &folder, const std::string &bytes)
{
    constexpr int MaxNumber = 100000;
    for (int n = 0; n < MaxNumber; ++n) {
        const std::string path = folder + "/ScanPic" + std::to_string(n) + ".jpg";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            Log::write(Log::Warning, kSource, __LINE__,
                       QStringLiteral("camera picture: %1 cannot be created: %2")
                           .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(errno))));
            return {};
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += size_t(w);
        }
        const bool closed = ::close(fd) == 0;
        if (done != bytes.size() || !closed) {
            // half a picture is no picture: the file goes
            ::unlink(path.c_str());
            Log::write(Log::Warning, kSource, __LINE__,
                       QStringLiteral("camera picture: %1 could not be written").arg(QString::fromStdString(path)));
            return {};
        }
        return path;
    }
    return {};
}

ScanChannelHost::PictureStore ScanAppChannelHost::storeCameraPicture(const std::string &description,
                                                                      const std::string &bytes)
{
    if (!app())
        return PictureStore::Dropped;
    // 1. the scan being recorded
    if (SmartPtr<BaseNode> current = app()->getCurrentScan()) {
        if (auto *writer = classCast<Scan2DataWriteInterf>(current.get())) {
            HostLock lock(this);
            if (writer->addPicture(description, bytes) == 0)
                return PictureStore::Scan;
            Log::write(Log::Warning, kSource, __LINE__,
                       QStringLiteral("camera picture: the scan file did not take it: %1")
                           .arg(QString::fromStdString(writer->errorText())));
        }
    }
    // 2. the workspace's "Pictures"
    if (RootObject *root = app()->getModelRoot()) {
        const QImage image = QImage::fromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size()));
        if (!image.isNull()) {
            AllocMain lock(true, Models::instance()->theContext(root));
            const String folderName(u"Pictures");
            FindObject find(folderName, nullptr, 1);
            root->structureVisitor(find);
            Object *folder = find.getResult();
            if (!folder) {
                SmartPtr<Transform> made(new Transform(folderName));
                made->init(0, nullptr);
                root->addChild(made.get(), Object::AddFront | Object::NotifyParent);
                folder = made.get();
            }
            // The description's first line names the picture.
            std::string name = description.substr(0, description.find_first_of("\r\n"));
            if (name.size() > 64)
                name.resize(64);
            SmartPtr<Picture> picture(new Picture(name.empty() ? String(u"Picture") : String::fromUtf8(name)));
            picture->init(0, nullptr);
            picture->setImage(image);
            folder->addChild(picture.get(), Object::MakeNameUnique | Object::NotifyParent);
            return PictureStore::Workspace;
        }
        Log::write(Log::Warning, kSource, __LINE__,
                   QStringLiteral("camera picture: not an image the workspace can show; kept as a file"));
    }
    // 3. a new numbered file
    const std::string path = writeNumberedPicture(pictureFolder(), bytes);
    if (path.empty())
        return PictureStore::Dropped;
    showStatusText("Camera picture saved as " + path);
    return PictureStore::File;
}

int ScanAppChannelHost::readCameraStatus(const std::string &text, std::string *why)
{
    PTPDeviceStatus *status = app() ? app()->ensureDigitalCameraStatus(nullptr) : nullptr;
    if (!status)
        return 0;
    if (const int code = status->readFrom(text, why))
        return code;
    if (StringAttr *notice = status->noticeAttr())
        notice->setValue(AttrStrings::key(ReasonChanged));
    return 0;
}

bool ScanAppChannelHost::askDiscardIncompleteScan()
{
    return app() && app()->askDiscardIncompleteScan();
}

void ScanAppChannelHost::updateAppTitle()
{
    if (app())
        app()->updateAppTitle();
}

std::string ScanAppChannelHost::resolveScanFolder(const std::string &folder)
{
    return app() ? app()->resolveScanFilePath(String::fromUtf8(folder)).toUtf8() : folder;
}

void ScanAppChannelHost::unloadScansBeyondLimit(const Scan2DataR *shown)
{
    if (app())
        app()->unloadScansBeyondLimit(shown);
}

} // namespace Zyv4m8p0i23502t0
