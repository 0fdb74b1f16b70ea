#pragma once
// The framework's choice among several objects under the cursor: one row per
// object (its name) and, optionally, a last row for a point selection. The
// caller sets the title ("Context of Object", "Select Object") and runs it
// modally; on OK getSelectedIndex is the chosen row.
//
// A runner can stand in for the user (tests, automation): it is asked
// instead of showing the dialog and answers what DoModal would.
#include <zylib/ui/DlgBase.h>

#include <functional>

namespace Zyv4m8p0i23502t0 {

class DlgSelectionList : public DlgBase {
    Q_OBJECT
    ZYLIB_CLASS(DlgSelectionList)
public:
    enum : int { IdList = 1000 };
    // The form of the framework's resources (parent: the main window).
    explicit DlgSelectionList(QWidget *parent = nullptr);

    // Rows for the objects, in order.
    void addSelList(const std::vector<Object *> &objects);
    // A row for a point selection, after the objects.
    void addSelection(const String &text = String(u"Point Selection"));
    int numRows() const { return int(m_rows.size()); }
    const std::vector<String> &rows() const { return m_rows; }
    // The chosen row (0 when the user just confirmed), -1 when none.
    int getSelectedIndex() const { return m_selected; }
    void setSelectedIndex(int row) { m_selected = row; }

    // 1 (OK) or 2 (cancel); the runner answers when one is set.
    int DoModal() override;
    using Runner = std::function<int(DlgSelectionList &)>;
    // Sets the runner (empty: the user); answers the previous one.
    static Runner setRunner(Runner runner);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::vector<String> m_rows;
    int m_selected = 0;
};

} // namespace Zyv4m8p0i23502t0
