// The program's own check of the plane menu walked from the tree
// ("planealign" of "-unittest"; it changes the workspace, so it runs only
// when named): a plane made with "New" > "Plane" of the first folder's menu,
// then "Alignment" > "Ceiling" of the plane's own menu turns its normal down.
#include <document/AppServices.h>
#include <document/SelfCheckSupport.h>
#include <frame/AppTreeView.h>

#include <zylib/app/UnitTest.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>
#include <zylib/model/Transform.h>

#include <QCoreApplication>

using namespace Zy;

namespace {

// Returns an empty string on success, and also when skipped; otherwise the text says which step
// failed. The steps build on each other, so the first failure ends the check.
QString checkPlaneAlignment()
{
    // The whole argument must match, so a plain "-unittest" run leaves the workspace alone.
    if (!QCoreApplication::arguments().contains(QStringLiteral("-unittest,planealign"), Qt::CaseInsensitive))
        return {};
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    RootObject *root = ctx ? ctx->getRoot() : nullptr;
    QWidget *frame = appServices().getMainWnd();
    if (!root || !frame)
        return QStringLiteral("no workspace or no main window");
    frame->show();
    // The workspace's first folder (a transform) takes the plane.
    SmartPtr<Transform> folder;
    {
        // Held only for the search and released before the menus are walked, since the menu
        // commands take the model lock themselves.
        AllocMain lock(ctx.get());
        for (const auto &c : root->children())
            if (!folder)
                folder = classCast<Transform>(c.get());
    }
    if (!folder)
        return QStringLiteral("the workspace has no folder");
    const QString folderName = folder->getName().toQString();
    // Takes the lock itself and returns a counted reference, so the plane stays held after the
    // lock is gone.
    auto planeOf = [&]() -> SmartPtr<Plane> {
        AllocMain lock(ctx.get());
        for (const auto &c : folder->children())
            if (auto *p = classCast<Plane>(c.get()))
                return SmartPtr<Plane>(p);
        return nullptr;
    };
    // With a plane already there, the search below could not tell the new one from it.
    if (planeOf())
        return QStringLiteral("\"%1\" holds a plane already").arg(folderName);
    if (QString why = walkTreeRowMenu(frame, folderName, {QStringLiteral("New"), QStringLiteral("Plane")}); !why.isEmpty())
        return why;
    SmartPtr<Plane> plane;
    // The assignment inside the condition keeps the plane found by the successful poll.
    if (!UnitTest::waitUntil([&] { return bool(plane = planeOf()); }))
        return QStringLiteral("\"New\" > \"Plane\" made no plane in \"%1\"").arg(folderName);
    QString planeName;
    {
        AllocMain lock(ctx.get());
        planeName = plane->getName().toQString();
        double o[3], n[3];
        plane->inRootFrame(o, n);
        // The plane must start facing up, or "Ceiling" would have nothing to turn. The negated
        // comparison also rejects a NaN.
        if (!(n[2] > 0.99))
            return QStringLiteral("the new plane does not face up (%1, %2, %3)").arg(n[0]).arg(n[1]).arg(n[2]);
    }
    // Cleared because making the plane may have set the mark; the final test must speak for the
    // alignment alone.
    ctx->setModified(false);
    if (QString why = walkTreeRowMenu(frame, planeName, {QStringLiteral("Alignment"), QStringLiteral("Ceiling")});
        !why.isEmpty())
        return why;
    // The normal is read afresh on each poll. From (0, 0, 1), "Ceiling" gives (0, 0, -1), and -1
    // passes the -0.99 bound.
    const bool down = UnitTest::waitUntil([&] {
        AllocMain lock(ctx.get());
        double o[3], n[3];
        plane->inRootFrame(o, n);
        return n[2] < -0.99;
    });
    if (!down)
        return QStringLiteral("\"Alignment\" > \"Ceiling\" left the plane's normal as it was");
    // The face command sets this mark only when it really turned the normal.
    if (!ctx->isModified())
        return QStringLiteral("the workspace is not marked modified after the alignment");
    return {};
}

// Registers the check during static initialisation, under the name used on the command line.
UnitTest::Registration s_planeAlignment(String(u"planealign"), checkPlaneAlignment, SelfCheckRank::PlaneAlignment);

} // namespace
