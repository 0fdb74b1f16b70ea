#pragma once
// The plug-in's self-tests wait as the program's own do: the event loop and
// the user-interface queue run while a condition is checked (deferred work
// such as a parameter import runs from that queue). They answer the real
// dialogs with keys sent to the dialogs' own widgets, as a user would.
#include <zylib/app/UnitTest.h>
#include <zylib/command/StateContext.h>
#include <zylib/command/UIDispatcher.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/RootObject.h>
#include <zylib/storage/PtSetObject.h>
#include <zylib/ui/DlgBase.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>

#include <QString>

#include <functional>

namespace Zyv4m8p0i23502t0::selftest {

inline bool waitUntil(const std::function<bool()> &done, int boundMs = 20000)
{
    return UnitTest::waitUntil(done, boundMs);
}

inline void press(QWidget *w, int key, const QString &text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(w, &up);
}

// Replaces an edit's text by typing.
inline void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    press(edit, Qt::Key_A, QString(), Qt::ControlModifier);
    press(edit, Qt::Key_Delete);
    for (QChar c : text)
        press(edit, 0, QString(c));
}

// The visible dialog of class Dlg, or null.
template <class Dlg>
Dlg *openDialog()
{
    for (DlgBase *d : DlgBase::instances())
        if (auto *dlg = dynamic_cast<Dlg *>(d); dlg && dlg->isVisible())
            return dlg;
    return nullptr;
}

// Runs the command `name` as its menu entry does, once it is enabled.
inline bool runCommand(const char16_t *name)
{
    Command *c = UIDispatcher::the().getCommand(String(name));
    SmartPtr<StateContext> state(new StateContext());
    return c && waitUntil([&] { return c->evaluateAndExecute(state.get()); });
}

// The names of the workspace's scans (only those with points loaded).
inline QStringList scanNames(bool loadedOnly)
{
    QStringList names;
    AllocMain lock(true, Models::instance()->context(-1));
    RootObject *root = Models::instance()->theRoot(-1);
    PtSetFolder *folder = root ? findScansFolder(*root, false) : nullptr;
    if (folder)
        for (const auto &child : folder->children())
            if (auto *scan = dynamic_cast<PtSetObject *>(child.get()); scan && (!loadedOnly || scan->getPointSet()))
                names << scan->getName().toQString();
    return names;
}
// Opens a raw-data viewer with "Scan:DataView" once the scanner is connected
// and has granted operator rights, and waits for its first line; the reason
// when it could not (the plug-in's active data view is the new one).
QString openDataViewer();
// Closes every raw-data viewer frame of the plug-in, one after the other;
// false when one did not go.
bool closeDataViewers();

} // namespace Zyv4m8p0i23502t0::selftest
