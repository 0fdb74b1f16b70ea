/*
 * Fills a list with the object paths of the model's planes and keeps the path of the row selected
 * at OK. planePaths collects the paths under a lock, OnInitDialog shows them and picks the
 * starting row, and OnOK copies the selected text into m_result.
 */
#include "DlgPlanes.h"

#include <zybase/Visitor.h>
#include <zylib/model/AllocMain.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/model/Plane.h>
#include <zylib/model/RootObject.h>

#include <QListWidget>

using namespace Zy;

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgPlanes, DlgBase, u"DlgPlanes")

DlgPlanes::DlgPlanes(const String &currentPath, QWidget *parent, const DlgTemplate &tmpl, const Module *module)
    : DlgBase(parent, tmpl, module), m_result(currentPath)
{
}

QStringList DlgPlanes::planePaths()
{
    QStringList paths;
    SmartPtr<ModelContext> ctx = Models::instance()->context();
    if (!ctx)
        return paths;
    // Held until return, so it covers both the walk and the reading of the paths. Being declared
    // after ctx, it is released before ctx.
    AllocMain lock(true, ctx);
    RootObject *root = ctx->getRoot();
    if (!root)
        return paths;
    CollectingVisitorTemplate<const Plane, const Object> planes;
    static_cast<const Object *>(root)->structureVisitor(planes, true);
    for (const Plane *p : planes.collected())
        paths << p->inqObjPath().toQString();
    return paths;
}

bool DlgPlanes::OnInitDialog()
{
    DlgBase::OnInitDialog();
    auto *list = item<QListWidget>(IdList);
    if (!list)
        return false;
    list->addItems(planePaths());
    int chosen = 0;
    if (!m_result.isEmpty()) {
        const QString start = m_result.toQString();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().startsWith(start, Qt::CaseInsensitive)) {
                chosen = i;
                break;
            }
    }
    list->setCurrentRow(chosen);
    list->setFocus();
    return false;
}

void DlgPlanes::OnOK()
{
    if (auto *list = item<QListWidget>(IdList)) {
        const int row = list->currentRow();
        // A list can have a current row that is not selected; m_result then stays as it was.
        if (row >= 0 && row < list->count() && list->item(row)->isSelected())
            m_result = String(list->item(row)->text());
    }
    DlgBase::OnOK();
}
