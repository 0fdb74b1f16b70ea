// The program's own check of its look ("look" of "-unittest"): with every UI
// mode on, each button of every toolbar the main window assembled (its own
// and the plug-ins') shows a picture of its own: none missing, none drawn as
// the missing-picture mark, none sharing its picture with another command of
// the same toolbar, each drawn afresh at twice the size (sharp on 2x screens);
// no menu item shows the missing-picture mark or ends in two dots. With
// ZY_SCREENSHOT_DIR set it keeps a picture of the main window with the 2-D
// and 3-D toolbars shown.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/MainFrm.h>

#include <zybase/Module.h>
#include <zylib/app/UnitTest.h>
#include <zylib/command/ResourceAssembler.h>
#include <zylib/model/AllocMain.h>

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <map>

using namespace Zy;

namespace {

QImage pictureOf(const QIcon &icon, int side)
{
    return icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
}

void collectMenuItems(const QList<QAction *> &actions, QList<QAction *> &out)
{
    for (QAction *a : actions) {
        if (a->isSeparator())
            continue;
        if (QMenu *sub = a->menu())
            collectMenuItems(sub->actions(), out);
        else
            out << a;
    }
}

QString nameOf(const QAction *a)
{
    return QStringLiteral("\"%1\" (%2)").arg(a->text().remove(QLatin1Char('&'))).arg(a->data().toInt());
}

// Empty when everything holds, else the faults, one per line.
QString checkLook()
{
    auto *frame = qobject_cast<CMainFrame *>(appServices().getMainWnd());
    if (!frame)
        return QStringLiteral("no main window");
    // Every mode of every module on, so every toolbar and menu variant stands.
    StringSet modes;
    for (const Module *m = Module::head(); m; m = m->next())
        for (const QString &mode : ResourceAssembler::knownUIModes(m))
            modes.insert(mode);
    StringSet before;
    {
        AllocMainAll lock(true);
        before = appServices().getUIModes();
        appServices().setUIModes(modes);
    }
    // The modes go back as they were, for the checks that run after.
    struct Restore
    {
        StringSet modes;
        ~Restore()
        {
            AllocMainAll lock(true);
            appServices().setUIModes(modes);
        }
    } restore{before};
    const bool assembled = UnitTest::waitUntil([&] {
        return frame->findToolBar(QStringLiteral("ToolBar#Measurement")) && frame->findToolBar(QStringLiteral("ToolBar3d"));
    });
    if (!assembled)
        return QStringLiteral("the toolbars of every mode were not assembled");

    QStringList faults;
    int buttons = 0;
    QStringList names;
    for (QToolBar *tb : frame->toolBars()) {
        names << tb->objectName();
        std::map<int, QImage> seen; // command id -> its picture on this toolbar
        for (QAction *a : tb->actions()) {
            if (a->isSeparator() || a->data().toInt() <= 0)
                continue;
            // A control standing in the button's place (the zoom and view
            // point lists) shows no picture.
            if (!qobject_cast<QToolButton *>(tb->widgetForAction(a)))
                continue;
            ++buttons;
            const int id = a->data().toInt();
            const QString where = QStringLiteral("toolbar %1, button %2").arg(tb->objectName(), nameOf(a));
            if (a->icon().isNull()) {
                faults << where + QStringLiteral(": no picture");
                continue;
            }
            if (ResourceAssembler::hasMissingIcon(a)) {
                faults << where + QStringLiteral(": its picture file is missing");
                continue;
            }
            const QImage picture = pictureOf(a->icon(), 24);
            const QImage twice = pictureOf(a->icon(), 48);
            // Drawn afresh at 48 pixels, not the 24-pixel picture blown up.
            if (twice.size() != QSize(48, 48) || twice == picture.scaled(48, 48))
                faults << where + QStringLiteral(": not drawn at twice the size");
            for (const auto &[other, image] : seen)
                if (other != id && image == picture)
                    faults << where + QStringLiteral(": same picture as command %1").arg(other);
            seen.emplace(id, picture);
        }
    }
    // What was looked at, for the caller's record.
    std::printf("look: %d buttons on the toolbars %s\n", buttons, qPrintable(names.join(QStringLiteral(", "))));
    std::fflush(stdout);
    if (buttons < 40)
        faults << QStringLiteral("only %1 toolbar buttons were assembled").arg(buttons);

    QList<QAction *> items;
    collectMenuItems(frame->menuBar()->actions(), items);
    for (QAction *a : items) {
        if (ResourceAssembler::hasMissingIcon(a))
            faults << QStringLiteral("menu item %1: its picture file is missing").arg(nameOf(a));
        // An item that opens a dialog ends in an ellipsis of three dots.
        const QString text = a->text();
        if (text.endsWith(QLatin1String("..")) && !text.endsWith(QLatin1String("...")))
            faults << QStringLiteral("menu item %1: two dots where an ellipsis belongs").arg(nameOf(a));
    }

    if (const QString dir = qEnvironmentVariable("ZY_SCREENSHOT_DIR"); !dir.isEmpty()) {
        for (const char *name : {"ToolBar2d", "ToolBar3d"})
            if (QToolBar *tb = frame->findToolBar(QString::fromLatin1(name)))
                tb->show();
        UnitTest::waitUntil([&] { return frame->findToolBar(QStringLiteral("ToolBar3d"))->isVisible(); });
        frame->grab().save(dir + QStringLiteral("/zyplova-toolbars.png"));
        // The toolbars alone, each on a row of its own so that every
        // mode's buttons show.
        for (QToolBar *tb : frame->toolBars())
            if (!tb->isHidden())
                frame->insertToolBarBreak(tb);
        if (QLayout *layout = frame->layout())
            layout->activate();
        QCoreApplication::processEvents();
        // Every toolbar row above the document area.
        const int bottom = frame->centralWidget() ? frame->centralWidget()->geometry().top() : frame->height() / 3;
        const QRect bars(0, 0, frame->width(), bottom);
        frame->grab(bars).save(dir + QStringLiteral("/zyplova-toolbars-every-mode.png"));
    }
    return faults.join(QLatin1Char('\n'));
}

UnitTest::Registration s_look(String(u"look"), checkLook, SelfCheckRank::Look);

} // namespace
