/*
 * Lays out up to 2 x 2 panes with one vertical QSplitter that holds a horizontal QSplitter for
 * each row. The cell table says which pane belongs where, and rebuildRow makes a row's splitter
 * match it. The ideal sizes come from the setters or from a dragged divider, and applySizes turns
 * them into pixel sizes after each such change, on resize and on show. The inner splitters carry a
 * property so that isInner can tell them from panes.
 */
#include "AppSplitterWnd.h"

#include <QResizeEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {
const char *const kInner = "zySplitterInner";
}

CAppSplitterWnd::CAppSplitterWnd(int rows, int cols, QWidget *parent)
    : QWidget(parent), m_rows(std::clamp(rows, 1, 2)), m_cols(std::clamp(cols, 1, 2))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_outer = new QSplitter(Qt::Vertical, this);
    m_outer->setProperty(kInner, true);
    m_outer->setChildrenCollapsible(false);
    layout->addWidget(m_outer);
    for (int r = 0; r < m_rows; ++r) {
        auto *row = new QSplitter(Qt::Horizontal, m_outer);
        row->setProperty(kInner, true);
        row->setChildrenCollapsible(false);
        m_outer->addWidget(row);
        m_rowSplitters.push_back(row);
        // A dragged divider moves the column in every row.
        connect(row, &QSplitter::splitterMoved, this, [this, row] {
            // A move reported while applySizes is setting sizes must not be stored as a new ideal.
            if (m_applying)
                return;
            const QList<int> sizes = row->sizes();
            for (int c = 0; c < m_cols && c < sizes.size(); ++c)
                m_colIdeal[size_t(c)] = sizes[c];
            applySizes();
        });
    }
    // The row heights live in this one splitter, so a drag is just recorded; there is no second
    // splitter to bring into line as there is for columns.
    connect(m_outer, &QSplitter::splitterMoved, this, [this] {
        if (m_applying)
            return;
        const QList<int> sizes = m_outer->sizes();
        for (int r = 0; r < m_rows && r < sizes.size(); ++r)
            m_rowIdeal[size_t(r)] = sizes[r];
    });
    m_cells.resize(size_t(m_rows * m_cols));
    m_colIdeal.assign(size_t(m_cols), 0);
    m_rowIdeal.assign(size_t(m_rows), 0);
}

bool CAppSplitterWnd::isInner(const QWidget *w)
{
    return w && w->property(kInner).toBool();
}

int CAppSplitterWnd::gap() const
{
    return m_outer->handleWidth();
}

QWidget *CAppSplitterWnd::pane(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return nullptr;
    // Row-major index: in a 2 x 2 grid, row 1, column 0 is cell 1 * 2 + 0 = 2.
    return m_cells[size_t(row * m_cols + col)];
}

bool CAppSplitterWnd::cellOf(const QWidget *w, int &row, int &col) const
{
    for (int i = 0; w && i < int(m_cells.size()); ++i) {
        if (m_cells[size_t(i)] == w) {
            row = i / m_cols;
            col = i % m_cols;
            return true;
        }
    }
    return false;
}

void CAppSplitterWnd::setPane(int row, int col, QWidget *w)
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !w)
        return;
    // Cells whose pane has moved elsewhere are free.
    for (QPointer<QWidget> &c : m_cells) {
        QWidget *p = c ? c->parentWidget() : nullptr;
        // A pane still counts as ours when its parent is this window (put aside) or one of the row
        // splitters.
        if (c && p != this && std::find(m_rowSplitters.begin(), m_rowSplitters.end(), p) == m_rowSplitters.end())
            c = nullptr;
    }
    QPointer<QWidget> &cell = m_cells[size_t(row * m_cols + col)];
    // Already shown in this cell. A pane whose parent is this window was put aside, so it goes on
    // and is inserted again.
    if (cell == w && w->parentWidget() != this)
        return;
    int oldRow = -1, oldCol = -1;
    const bool moved = cellOf(w, oldRow, oldCol);
    // Emptied before the target cell is read, so a pane set again into its own cell is not hidden
    // as its own predecessor.
    if (moved)
        m_cells[size_t(oldRow * m_cols + oldCol)] = nullptr;
    if (QWidget *old = cell.data()) {
        cell = nullptr;
        old->hide();
        old->setParent(this);
    }
    cell = w;
    if (moved && oldRow != row)
        rebuildRow(oldRow);
    rebuildRow(row);
    w->show();
    applySizes();
}

void CAppSplitterWnd::rebuildRow(int row)
{
    QSplitter *s = m_rowSplitters[size_t(row)];
    int index = 0;
    for (int c = 0; c < m_cols; ++c)
        if (QWidget *w = m_cells[size_t(row * m_cols + c)])
            s->insertWidget(index++, w);
    // What is left in the row splitter past the cells is no longer a pane of it.
    for (int i = s->count() - 1; i >= index; --i) {
        QWidget *stray = s->widget(i);
        stray->hide();
        stray->setParent(this);
    }
}

void CAppSplitterWnd::setColumnInfo(int col, int ideal, int min)
{
    (void)min;
    if (col >= 0 && col < m_cols)
        m_colIdeal[size_t(col)] = std::max(0, ideal);
    applySizes();
}

void CAppSplitterWnd::setRowInfo(int row, int ideal, int min)
{
    (void)min;
    if (row >= 0 && row < m_rows)
        m_rowIdeal[size_t(row)] = std::max(0, ideal);
    applySizes();
}

namespace {
// Ideal sizes for all but the last; the last takes the rest of `avail`.
QList<int> fitted(const std::vector<int> &ideal, int avail)
{
    QList<int> out;
    int used = 0;
    // With ideals {200, 0} and 500 available this gives 200 and 300; with {600, 0} the first is
    // cut to 500 and the last gets 0.
    for (size_t i = 0; i + 1 < ideal.size(); ++i) {
        const int s = std::min(ideal[i], std::max(0, avail - used));
        out << s;
        used += s;
    }
    out << std::max(0, avail - used);
    return out;
}
} // namespace

void CAppSplitterWnd::applySizes()
{
    if (m_applying)
        return;
    m_applying = true;
    const int g = gap();
    const int availW = width() - (m_cols - 1) * g;
    const int availH = height() - (m_rows - 1) * g;
    // A row that still lacks a pane is skipped, as the list has one size for each column.
    for (QSplitter *row : m_rowSplitters)
        if (row->count() == m_cols)
            row->setSizes(fitted(m_colIdeal, availW));
    if (m_outer->count() == m_rows)
        m_outer->setSizes(fitted(m_rowIdeal, availH));
    m_applying = false;
}

void CAppSplitterWnd::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    applySizes();
}

void CAppSplitterWnd::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    applySizes();
}

CAppPlaceholderWnd::CAppPlaceholderWnd(QWidget *parent) : QWidget(parent)
{
}
