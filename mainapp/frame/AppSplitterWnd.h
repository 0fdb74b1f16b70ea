#pragma once
// The splitter a pane becomes when the layouter splits it: a static grid of
// rows x columns cells (at most 2 x 2), each holding one pane. Cells share
// their column widths and row heights, as in a grid; a width or height set
// through setColumnInfo/setRowInfo is the cell's ideal size, and the last
// column (row) takes what is left. Dragging a divider changes the ideals.
//
// A pane enters a cell through setPane (the pane layer does that when a
// child of the splitter gets a cell's control id); the pane that held the
// cell before stays a hidden child of the splitter until it is moved or
// destroyed.
#include <QPointer>
#include <QWidget>

#include <vector>

class QSplitter;

class CAppSplitterWnd : public QWidget
{
    Q_OBJECT
public:
    CAppSplitterWnd(int rows, int cols, QWidget *parent = nullptr);

    int rowCount() const { return m_rows; }
    int columnCount() const { return m_cols; }
    QWidget *pane(int row, int col) const;
    void setPane(int row, int col, QWidget *w);
    // The cell of `w`, or false when it holds none.
    bool cellOf(const QWidget *w, int &row, int &col) const;
    void setColumnInfo(int col, int ideal, int min);
    void setRowInfo(int row, int ideal, int min);
    // The gap between two cells.
    int gap() const;
    // True for the splitter's own inner widgets (not panes).
    static bool isInner(const QWidget *w);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void applySizes();
    void rebuildRow(int row);
    QSplitter *m_outer = nullptr;
    std::vector<QSplitter *> m_rowSplitters;
    std::vector<QPointer<QWidget>> m_cells; // row-major
    std::vector<int> m_colIdeal, m_rowIdeal;
    int m_rows, m_cols;
    bool m_applying = false;
};

// The empty window a new pane holds until a view takes its place.
class CAppPlaceholderWnd : public QWidget
{
    Q_OBJECT
public:
    explicit CAppPlaceholderWnd(QWidget *parent = nullptr);
};
