#include "ExceptionReporter.h"

#include <zylib/channel/ChannelConnector.h>
#include <zylib/ui/MessageBox.h>

#include <QStringList>

using namespace Zy;

namespace ExceptionReporter {

namespace {

QString failureText(const Exception &e)
{
    const auto *read = classCast<const FileReadException>(&e);
    const auto *written = classCast<const FileWriteException>(&e);
    QString head = e.getMessage().isEmpty() ? Exception::getCodeText(e.getCode()).toQString()
                                            : e.getMessage().toQString();
    if (head.isEmpty())
        head = read      ? QStringLiteral("The file could not be read.")
            : written    ? QStringLiteral("The file could not be written.")
                         : QStringLiteral("The operation failed.");
    head += QStringLiteral(" (error %1)").arg(e.getCode());
    // The reader's own text usually names the file again: a part said by
    // another is left out.
    QStringList parts;
    for (const String &s : {e.getInfo(), e.getInfo2(), read ? read->getPath() : written ? written->getPath() : String()})
        if (!s.isEmpty() && !parts.contains(s.toQString()))
            parts << s.toQString();
    QStringList lines{head};
    for (const QString &p : parts) {
        bool saidElsewhere = head.contains(p);
        for (const QString &other : parts)
            saidElsewhere = saidElsewhere || (other != p && other.contains(p));
        if (!saidElsewhere)
            lines << p;
    }
    return lines.join(QLatin1Char('\n'));
}

// One box at a time: the same failure reported again while its box is up
// (a peer repeating a bad command) is counted, not stacked.
void show(const ExceptionList &failures)
{
    const String text = boxText(failures);
    if (!text.isEmpty())
        postMessageBoxNotice(text, MB_OK | MB_ICONERROR);
}

} // namespace

String boxText(const ExceptionList &failures)
{
    QStringList texts;
    for (const auto &e : failures)
        if (e)
            texts << failureText(*e);
    return String(texts.join(QStringLiteral("\n\n")));
}

void install()
{
    ExceptionManager::the().setReporter(show);
    // A channel's failure is one more report of the manager's: logged and
    // shown once, like any other.
    ChannelConnector::the().setExceptionReporter(
        [](const ChannelExceptionPtr &e) { ExceptionManager::the().report(ExceptionList{SmartPtr<Exception>(e.get())}); });
}

void remove()
{
    // Reports that have not had their turn yet are told before the end.
    showWaitingMessageBoxNotices();
    ChannelConnector::the().setExceptionReporter({});
    ExceptionManager::the().setReporter({});
}

} // namespace ExceptionReporter
