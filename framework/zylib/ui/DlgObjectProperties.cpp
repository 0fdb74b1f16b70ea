/*
 * Moves an object's name and attribute texts through a list of rows: load() fills the rows from
 * the object, fillTable() shows them, store() takes the edited texts back, and apply() tests and
 * then writes those that differ. The rows are the state shared by these steps, and a change is
 * simply a row whose text differs from its original. The dialog hosts the page in a property
 * sheet; its setValues() runs store() before apply(), since apply() looks at the rows and not at
 * the table.
 */
#include "DlgObjectProperties.h"

#include <zylib/model/AllocMain.h>
#include <zylib/model/Attribute.h>
#include <zylib/model/ModelContext.h>
#include <zylib/model/Models.h>
#include <zylib/ui/MessageBox.h>

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableWidget>

namespace Zyv4m8p0i23502t0 {

ZY_IMPLEMENT_ABSTRACT_CLASS(DlgObjectAttributesPage, PropBase, u"DlgObjectAttributesPage")
ZY_IMPLEMENT_ABSTRACT_CLASS(DlgObjectProperties, DlgBase, u"DlgObjectProperties")

namespace {

// Used by the page's methods; inside DlgObjectProperties, a Q_OBJECT class, the member tr() hides
// this function.
QString tr(const char *text)
{
    return QCoreApplication::translate("DlgObjectProperties", text);
}

} // namespace

// ---- the attributes page

DlgObjectAttributesPage::DlgObjectAttributesPage(PropertySheet *sheet)
    : PropBase(sheet, DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

void DlgObjectAttributesPage::load()
{
    m_rows.clear();
    Object *obj = getObject();
    if (obj) {
        AllocMain lock(true, Models::instance()->theContext(obj));
        // Number 0 marks the name row; the loop below starts above AttrNotice, so no attribute can
        // take that number. A locked object shows its name read-only.
        m_rows.push_back(Row{0, String(tr("Name")), obj->getName(), obj->getName(), obj->hasObjFlag(Object::Locked)});
        // Attributes 1 and 2 carry actions and notices, not values.
        for (int n = Object::AttrNotice + 1; n < obj->attributeNumberEnd(); ++n) {
            Attribute *a = obj->getAttribute(n);
            const String name = obj->attributeName(n);
            if (!a || name.isEmpty() || a->hasFlag(Attribute::Hidden))
                continue;
            const String text = a->getValueString();
            m_rows.push_back(Row{n, name, text, text, a->hasFlag(Attribute::ReadOnly)});
        }
    }
    fillTable();
}

void DlgObjectAttributesPage::fillTable()
{
    // load() may run before the page has its controls. The rows are kept then, and OnInitDialog()
    // calls this again once the table exists.
    auto *table = item<QTableWidget>(IdTable);
    if (!table)
        return;
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({tr("Attribute"), tr("Value")});
    table->setRowCount(int(m_rows.size()));
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = m_rows[size_t(i)];
        auto *name = new QTableWidgetItem(r.name.toQString());
        name->setFlags(Qt::ItemIsEnabled);
        auto *value = new QTableWidgetItem(r.text.toQString());
        value->setFlags(r.readOnly ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        // The table owns its items and deletes the previous ones when these replace them, so
        // filling it repeatedly is fine.
        table->setItem(i, 0, name);
        table->setItem(i, 1, value);
    }
    table->horizontalHeader()->setStretchLastSection(true);
}

void DlgObjectAttributesPage::store()
{
    auto *table = item<QTableWidget>(IdTable);
    if (!table)
        return;
    // Read-only rows are skipped, so their text stays equal to the original and apply() passes
    // over them. Without a table the rows keep the texts they were loaded with.
    for (int i = 0; i < int(m_rows.size()) && i < table->rowCount(); ++i)
        if (QTableWidgetItem *value = table->item(i, 1); value && !m_rows[size_t(i)].readOnly)
            m_rows[size_t(i)].text = String(value->text());
}

bool DlgObjectAttributesPage::isModified() const
{
    for (const Row &r : m_rows)
        if (r.text != r.original)
            return true;
    return false;
}

std::vector<String> DlgObjectAttributesPage::apply()
{
    std::vector<String> refused;
    Object *obj = getObject();
    if (!obj || !isModified())
        return refused;
    AllocMain lock(true, Models::instance()->theContext(obj));
    // Every changed text is tried first; nothing is written while one is refused.
    for (const Row &r : m_rows) {
        if (r.text == r.original)
            continue;
        if (r.number == 0) {
            // The name is judged trimmed, as it is written below: " Pump " is tested and stored as
            // "Pump". The lock flag is asked again here because the row holds only its state at
            // load time.
            const String name = r.text.trim();
            Object *parent = obj->getParent();
            if (name.isEmpty() || obj->hasObjFlag(Object::Locked) || (parent && !parent->isNameUnique(name, obj)))
                refused.push_back(r.name);
            continue;
        }
        Attribute *a = obj->getAttribute(r.number);
        // The text is assigned to a duplicate, so the object's own attribute is untouched by the
        // test. A result of 0 means the text was taken; an attribute that is gone or cannot be
        // duplicated counts as refused.
        SmartPtr<Attribute> trial(a ? a->duplicate(0, true) : nullptr);
        if (!a || a->hasFlag(Attribute::ReadOnly) || !trial || trial->assignQuietly(r.text) != 0)
            refused.push_back(r.name);
    }
    if (!refused.empty())
        return refused;
    bool changed = false;
    for (Row &r : m_rows) {
        if (r.text == r.original)
            continue;
        if (r.number == 0)
            changed |= obj->setName(r.text.trim());
        else if (Attribute *a = obj->getAttribute(r.number))
            changed |= a->assignFrom(r.text) == 0;
        // The new text becomes the baseline, so isModified() no longer reports this row and a
        // second apply() does not write it again.
        r.original = r.text;
    }
    if (changed) {
        // The views that show the object (its shape in a 3-D view, its row)
        // follow through the model-change markers.
        obj->noteModelChange();
        if (SmartPtr<ModelContext> ctx = Models::instance()->theContext(obj))
            ctx->setModified();
    }
    return refused;
}

bool DlgObjectAttributesPage::OnInitDialog()
{
    PropBase::OnInitDialog();
    fillTable();
    return true;
}

// ---- the dialog

DlgObjectProperties::DlgObjectProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module,
                                         int sizePercent)
    : DlgBase(parent, tmpl, module, sizePercent),
      m_sheet(String(u"DlgObjectPropertySheet"), this, 0),
      m_attributes(&m_sheet)
{
    m_sheet.AddPage(&m_attributes);
}

DlgObjectProperties::DlgObjectProperties(QWidget *parent)
    : DlgObjectProperties(parent, DlgTemplate{Class()->getName(), 0}, Class()->getModule())
{
}

DlgObjectProperties::~DlgObjectProperties()
{
    // Destroys the sheet's window while the page still exists: this body runs before the members
    // go, and m_attributes is destroyed ahead of m_sheet because it is declared after it.
    m_sheet.DestroyWindow();
}

void DlgObjectProperties::setObject(Object *object)
{
    DlgBase::setObject(object);
    // The page keeps its own object pointer, which load() reads, so it has to be set before load()
    // is called.
    m_attributes.setObject(object);
    m_attributes.load();
}

bool DlgObjectProperties::OnInitDialog()
{
    DlgBase::OnInitDialog();
    if (Object *obj = getObject()) {
        AllocMain lock(true, Models::instance()->theContext(obj));
        setWindowTitle(tr("Properties of %1").arg(obj->getDisplayName().toQString()));
    }
    if (m_sheet.Create(this)) {
        QTabWidget *tabs = m_sheet.tabWidget();
        // The template's placeholder control only lends its geometry to the tabs; without it they
        // keep the place they were created with.
        if (QWidget *place = control(IdPageArea))
            tabs->setGeometry(place->geometry());
        tabs->show();
    }
    return true;
}

void DlgObjectProperties::setValues()
{
    m_attributes.store();
    const std::vector<String> refused = m_attributes.apply();
    if (refused.empty())
        return;
    QStringList names;
    for (const String &n : refused)
        names << n.toQString();
    // Flags the exchange as failed before the user is told. The rows keep the edited texts, so
    // they still count as modified and the next attempt tests them again.
    markExchangeFailed();
    SyncMessageBoxUserInform(String(tr("These values were not accepted, nothing was changed: %1").arg(names.join(u", "))),
                             MB_OK | MB_ICONEXCLAMATION);
}

} // namespace Zyv4m8p0i23502t0
