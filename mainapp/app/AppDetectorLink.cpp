// The application object's side of the SD-card detector: registration at
// start-up, unregistration at exit, and what a notice does.
#include "App.h"

#include <document/AppDoc.h>
#include <app/DetectorLink.h>
#include <document/ScanFolderPaths.h>

#include <zybase/File.h>
#include <zybase/Log.h>
#include <zylib/exec/SDCardManager.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MessageBox.h>

#include <QDir>

using namespace Zy;

namespace {

// A path that yields no Directory, a missing folder and an empty one all answer false, so callers
// need no check of their own.
bool holdsFiles(const String &folder)
{
    SmartPtr<Directory> dir = Directory::fromString(folder);
    return dir && dir->exists() && !dir->isEmpty();
}

} // namespace

bool CAppApp::startDetectorLink(const QString &programFolder)
{
    // Zero makes dispatchDetectorMessage drop whatever arrives before registration has succeeded.
    // The window must exist first, because its id and title are what gets registered.
    m_detectorId = 0;
    m_sdCardWnd = std::make_unique<SDCardDetectionInterfaceWnd>(
        [](const QByteArray &block) { theApp().dispatchDetectorMessage(block); });
    if (!m_sdCardWnd->create()) {
        Log::write(Log::Warning, "App", __LINE__,
                   QStringLiteral("SD-card notices cannot be received: %1").arg(m_sdCardWnd->errorString()));
        m_sdCardWnd.reset();
        return false;
    }
    // If this answers 0, the window stays allocated although the start reports false;
    // stopDetectorLink then frees it without unregistering.
    m_detectorId = DetectorLink::registerWithDetector(m_sdCardWnd->id(), m_sdCardWnd->title(), programFolder);
    return m_detectorId != 0;
}

void CAppApp::stopDetectorLink()
{
    if (!m_sdCardWnd)
        return;
    // Unregister while the window still exists: the call needs its id and title, which are gone
    // after the reset.
    if (m_detectorId != 0)
        DetectorLink::unregisterFromDetector(m_sdCardWnd->id(), m_sdCardWnd->title());
    m_detectorId = 0;
    m_sdCardWnd.reset();
}

void CAppApp::dispatchDetectorMessage(const QByteArray &block)
{
    const std::optional<DetectorBlock::Message> m = DetectorBlock::decode(block);
    // Nothing is taken before a detector accepted the registration, and
    // only from that detector.
    if (!m || m_detectorId == 0 || m->sender != m_detectorId)
        return;
    SDCardManager *manager = getSDCardManager();
    const String folder(m->text);
    switch (m->kind) {
    case DetectorBlock::CardFirst:
        if (manager)
            manager->cardArrived(folder);
        break;
    case DetectorBlock::CardSecond:
        if (manager)
            manager->cardRemoved(folder);
        break;
    case DetectorBlock::CardData: {
        bool automatic = false;
        {
            // The lock covers just the attribute read, so it is not held while the question below
            // waits for the user.
            AllocMain lock(true, Models::instance()->context());
            automatic = intAttr(AttrAutoSDTransfer) != 0;
        }
        if (!automatic || !manager)
            break;
        const ScanFolderPaths paths(folder);
        // One filled folder of the two is enough to go on; with both empty or missing the user is
        // not asked.
        if (!holdsFiles(paths.getAutoBackupFolder()) && !holdsFiles(paths.getScansFolder()))
            break;
        const String question = programString(
            6636, u"Dorv SD-Card detected, do you want to start an automatic data transfer?");
        if (SyncMessageBoxUserDecide(question, MB_YESNO) != IDYES)
            break;
        // A destination already set is kept. Otherwise the default scan folder is used, or, if
        // that is empty, "Scans" under the home directory, such as /home/u/Scans. This must
        // precede transferFolder.
        if (manager->getDestination().isEmpty()) {
            const String scans = getDefaultFolderSettings().defaultScanFolder;
            manager->setDestination(scans.isEmpty() ? QDir::homePath() + QStringLiteral("/Scans")
                                                    : scans.toQString());
        }
        manager->transferFolder(Directory::fromString(folder));
        break;
    }
    default: break;
    }
}
