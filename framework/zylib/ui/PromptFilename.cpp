/*
 * Finds a path by trying its sources in a fixed order: the installed responder, the environment's
 * reply, a cancel when nobody could answer, and last a Qt file dialog. Paths from setAnswer(), the
 * environment and the dialog pass through finish(), so one place completes the names and stores
 * the result. A caller on another thread hands a copy of its object to the user-interface thread,
 * waits, and takes the chosen paths back. Objects share only the responder, which a mutex guards.
 */
#include "PromptFilename.h"
#include "DlgBaseBlock.h"

#include <zybase/Log.h>
#include <zylib/model/AllocMain.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <zybase/QueuedCall.h>

namespace Zyv4m8p0i23502t0 {

namespace {

// Guards g_responder, and is held only to copy or swap it. A responder runs with the mutex free,
// so it may itself install another one or prompt again without a deadlock.
std::mutex g_mutex;
PromptFilename::Responder g_responder;

// Unset, empty and anything that begins with '0' count as off: "1" is on, while "0" and "01" are
// off.
bool envSet(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v && *v != '0';
}

} // namespace

PromptFilename::PromptFilename(const String &title, const String &defaultName, int mode, QWidget *parent)
    : m_title(title), m_default(defaultName), m_mode(mode), m_parent(parent)
{
}

void PromptFilename::setFilter(const String &filters)
{
    m_filterText = filters;
}

std::vector<std::pair<String, String>> PromptFilename::filters() const
{
    std::vector<std::pair<String, String>> out;
    const QStringList parts = m_filterText.toQString().split(QLatin1Char('\n'));
    // The step of two with the i + 1 test drops a last name that has no pattern: "A\n*.a\nB" gives
    // the single pair A, *.a.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].trimmed().isEmpty() && !parts[i + 1].trimmed().isEmpty())
            out.emplace_back(String(parts[i]), String(parts[i + 1].trimmed()));
    return out;
}

PromptFilename::Responder PromptFilename::setPromptResponder(Responder r)
{
    std::lock_guard lock(g_mutex);
    // After the swap r holds the former responder, so the caller can put it back later.
    std::swap(g_responder, r);
    return r;
}

void PromptFilename::setAnswer(const std::vector<String> &files, int filterIndex)
{
    finish(files, filterIndex);
}

// An index of 0 or less means the source named no filter, and the current choice stays.
void PromptFilename::finish(std::vector<String> files, int filterIndex)
{
    if (filterIndex > 0)
        m_filterIndex = filterIndex;
    // A saved name without an extension gets the default one.
    if (m_mode == Save && !m_defExt.isEmpty())
        for (String &f : files) {
            const QFileInfo info(f.toQString());
            // With the default "kvw", "report" becomes "report.kvw" and "report.txt" stays as it
            // is; an empty name stays empty.
            if (!f.isEmpty() && info.suffix().isEmpty()) {
                QString ext = m_defExt.toQString();
                if (!ext.startsWith(QLatin1Char('.')))
                    ext.prepend(QLatin1Char('.'));
                f = String(f.toQString() + ext);
            }
        }
    m_files = std::move(files);
}

int PromptFilename::prompt()
{
    Log::write(Log::Warning, "PromptFilename", __LINE__,
               QStringLiteral("PromptFilename \"%1\" (%2)").arg(m_title.toQString()).arg(m_mode));
    // Dropping the former answer first leaves no old path after a cancel, and lets the test below
    // tell whether the responder gave files.
    m_files.clear();
    Responder responder;
    {
        std::lock_guard lock(g_mutex);
        responder = g_responder;
    }
    if (responder) {
        const int r = responder(*this);
        // An answer of 1 without files counts as a cancel.
        return r == 1 && !m_files.empty() ? 1 : 2;
    }
    if (const char *reply = std::getenv("ZY_PROMPTFILENAME_REPLY"); reply && *reply) {
        finish({String(QString::fromLocal8Bit(reply))}, 0);
        return 1;
    }
    // Nobody would answer: unattended runs and blocked dialogs cancel.
    if (DlgBaseBlock::isBlocked() || envSet("ZY_MESSAGEBOX_AUTOREPLY") ||
        !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 2;
    // Tested only here, so a responder or the environment answers on the calling thread without a
    // wait.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return promptOnUserInterfaceThread();

    QFileDialog dlg(m_parent, m_title.toQString());
    QStringList nameFilters;
    for (const auto &f : filters()) {
        // "Name (*.a)" already names its patterns; otherwise they are added
        // in Qt's form, with ";" turned into blanks.
        QString name = f.first.toQString();
        const QString patterns = f.second.toQString().replace(QLatin1Char(';'), QLatin1Char(' '));
        // The pair's own pattern replaces everything from the first parenthesis: "Plots (all)"
        // with "*.a;*.b" becomes "Plots (*.a *.b)".
        if (!name.contains(QLatin1Char('(')))
            name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        else
            name = name.left(name.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") + patterns +
                   QLatin1Char(')');
        nameFilters << name;
    }
    if (m_mode == Folder) {
        dlg.setFileMode(QFileDialog::Directory);
        dlg.setOption(QFileDialog::ShowDirsOnly, true);
    } else if (m_mode == Save) {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        if (m_options & NoOverwritePrompt)
            dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dlg.setFileMode((m_options & AllowMultiple) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    if (!nameFilters.isEmpty()) {
        // The choice the user is offered, in the order shown.
        Log::write(Log::Warning, "PromptFilename", __LINE__,
                   QStringLiteral("PromptFilename \"%1\" offers: %2")
                       .arg(m_title.toQString(), nameFilters.join(QStringLiteral(" | "))));
        dlg.setNameFilters(nameFilters);
        // The index counts from 1, so 2 selects nameFilters[1]; one out of range leaves the
        // dialog's own selection.
        if (m_filterIndex >= 1 && m_filterIndex <= nameFilters.size())
            dlg.selectNameFilter(nameFilters[m_filterIndex - 1]);
    }
    if (!m_defExt.isEmpty())
        dlg.setDefaultSuffix(m_defExt.toQString());
    if (!m_preset.isEmpty())
        dlg.setDirectory(m_preset.toQString());
    if (!m_default.isEmpty())
        dlg.selectFile(m_default.toQString());
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return 2;
    std::vector<String> files;
    for (const QString &f : dlg.selectedFiles())
        files.emplace_back(f);
    // What the user chose, as the dialog gives it.
    Log::write(Log::Warning, "PromptFilename", __LINE__,
               QStringLiteral("PromptFilename \"%1\" answered: %2")
                   .arg(m_title.toQString(), dlg.selectedFiles().join(QStringLiteral(" | "))));
    // indexOf() gives -1 for no match, which becomes 0 here and makes finish() keep the index.
    finish(std::move(files), int(nameFilters.indexOf(dlg.selectedNameFilter())) + 1);
    return 1;
}

int PromptFilename::promptOnUserInterfaceThread()
{
    // The dialog belongs to the user-interface thread; this thread waits
    // with its model locks released, and gives up (cancel) when dialogs
    // become blocked or the user interface ends.
    struct Pending {
        explicit Pending(const PromptFilename &p) : copy(p) {}
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false, abandoned = false;
        int answer = 2;
        PromptFilename copy;
    };
    // The waiting thread and the queued call both own this, so either may end first; the dialog
    // works on the copy and never touches the caller's object.
    auto pending = std::make_shared<Pending>(*this);
    // The dialog can outlast the caller's wait, so the copy keeps no pointer to a widget that may
    // be gone by then.
    pending->copy.m_parent = nullptr;
    ReleaseAllocMain released;
    Zy::invokeQueued(
        QCoreApplication::instance(),
        [pending] {
            {
                std::lock_guard lock(pending->mutex);
                // A call that comes up after the caller gave up shows no dialog.
                if (pending->abandoned)
                    return;
            }
            // Runs with the mutex free; otherwise the waiting thread could not wake to test its
            // conditions while the dialog is open.
            const int answer = pending->copy.prompt();
            std::lock_guard lock(pending->mutex);
            pending->answer = answer;
            pending->done = true;
            pending->cv.notify_all();
        });
    std::unique_lock lock(pending->mutex);
    while (!pending->done) {
        if (DlgBaseBlock::isBlocked() || !QCoreApplication::instance() || QCoreApplication::closingDown()) {
            pending->abandoned = true;
            return 2;
        }
        // Blocking dialogs or closing the program does not signal cv, so the wait ends every 200
        // ms to look again.
        pending->cv.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (pending->answer == 1) {
        m_files = pending->copy.m_files;
        m_filterIndex = pending->copy.m_filterIndex;
    }
    return pending->answer;
}

} // namespace Zyv4m8p0i23502t0
