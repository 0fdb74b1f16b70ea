#pragma once
// The properties sheet of a model object: its name and the attributes it
// shows (those with a name and without the Hidden flag), each value as the
// attribute's own text. Values are edited as texts; OK checks every changed
// text on a copy of its attribute first and writes them only when all of
// them are valid, so a bad text changes nothing (the user is told which).
// Read-only attributes are shown but cannot be edited. User-interface
// thread only; the model lock is taken while the object is read and written.
#include <zylib/ui/DlgBase.h>
#include <zylib/ui/PropBase.h>

#include <vector>

namespace Zyv4m8p0i23502t0 {

class DlgObjectAttributesPage : public PropBase
{
    ZYLIB_CLASS(DlgObjectAttributesPage)
public:
    // The table: column 0 the attribute's name, column 1 its value.
    enum : int { IdTable = 1001 };
    explicit DlgObjectAttributesPage(PropertySheet *sheet);

    // One row: attribute number (0 the object's name), its name, the text it
    // had when read, the text now in the table.
    struct Row {
        int number = 0;
        String name;
        String original;
        String text;
        bool readOnly = false;
    };
    const std::vector<Row> &rows() const { return m_rows; }

    // Reads the object's name and attributes into the rows (and the table).
    void load();
    // Takes the table's texts back into the rows.
    void store();
    // Writes the changed rows into the object. Answers the names of the rows
    // whose text was refused (nothing was written then); empty on success.
    std::vector<String> apply();
    // Whether a row's text differs from what was read.
    bool isModified() const;

protected:
    bool OnInitDialog() override;

private:
    void fillTable();
    std::vector<Row> m_rows;
};

class DlgObjectProperties : public DlgBase
{
    Q_OBJECT
    ZYLIB_CLASS(DlgObjectProperties)
public:
    enum : int { IdPageArea = 36883 };
    DlgObjectProperties(QWidget *parent, const DlgTemplate &tmpl, const Module *module, int sizePercent = 100);
    // The framework's form, parent and module.
    explicit DlgObjectProperties(QWidget *parent = nullptr);
    ~DlgObjectProperties() override;

    // The object shown; set before the dialog runs.
    void setObject(Object *object) override;
    DlgObjectAttributesPage &attributesPage() { return m_attributes; }
    PropertySheet &sheet() { return m_sheet; }

protected:
    bool OnInitDialog() override;
    void setValues() override;

private:
    PropertySheet m_sheet;
    DlgObjectAttributesPage m_attributes;
};

} // namespace Zyv4m8p0i23502t0
