/*
 * A tree widget used as a flat list, with column widths recomputed from shares at each resize. It
 * also keeps an index from case-folded first cell to row for FirstRowWith(). AddRow() extends that
 * index directly, while other changes to rows or first cells mark it stale through the model's
 * signals, and the next lookup rebuilds it.
 */
#include "ListBox.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <stdexcept>

ListBox::ListBox(QWidget* parent)
    : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // A change of the rows other than AddRow's makes the index of first cells stale.
    const auto stale = [this] {
        if (!m_adding)
            m_firstRowsStale = true;
    };
    QAbstractItemModel* rows = model();
    connect(rows, &QAbstractItemModel::rowsInserted, this, stale);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, stale);
    connect(rows, &QAbstractItemModel::rowsMoved, this, stale);
    connect(rows, &QAbstractItemModel::modelReset, this, stale);
    connect(rows, &QAbstractItemModel::layoutChanged, this, stale);
    connect(rows, &QAbstractItemModel::dataChanged, this,
        [stale](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
            // An empty role list means that anything may have changed, so it counts as a text
            // change.
            const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole)
                || roles.contains(Qt::EditRole);
            if (topLeft.column() == 0 && text)
                stale();
        });
}

void ListBox::setColumnWidths(const QString& widths)
{
    m_shares.clear();
    for (const QString& part : widths.split(QLatin1Char(','))) {
        QString share = part.trimmed();
        share.remove(QLatin1Char('%'));
        // Text that is not a number converts to 0, which hides the column by default.
        m_shares.append(share.toDouble() / 100.0);
    }
    applyColumnWidths();
}

void ListBox::applyColumnWidths()
{
    const int available = viewport()->width();
    for (int column = 0; column < columnCount(); ++column) {
        const double share = column < m_shares.size() ? m_shares.at(column) : 0.0;
        // A choice made through setColumnShown() wins over the share. With a viewport 400 wide,
        // "50%,0%,25%" gives 200, hidden and 100.
        const bool shown = m_shown.value(column, share > 0.0);
        setColumnHidden(column, !shown);
        if (shown && share > 0.0)
            setColumnWidth(column, static_cast<int>(available * share));
    }
}

void ListBox::setColumnShown(int column, bool shown)
{
    const bool wasHidden = isColumnHidden(column);
    m_shown.insert(column, shown);
    applyColumnWidths();
    // A column without a share gets no width from applyColumnWidths(). It is sized only when it
    // goes from hidden to shown, so repeated calls leave its width alone.
    if (shown && wasHidden && (column >= m_shares.size() || m_shares.at(column) <= 0.0))
        resizeColumnToContents(column);
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    applyColumnWidths();
}

void ListBox::AddRow(const QString& firstCell)
{
    // Creating the item and setting its text both raise model signals; the flag stops them from
    // marking the index stale.
    m_adding = true;
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, firstCell);
    m_adding = false;
    // The new item is the last row. A stale index is left alone, since the next lookup rebuilds it
    // whole.
    if (!m_firstRowsStale)
        addFirstRow(firstCell, topLevelItemCount() - 1);
}

int ListBox::ListCount() const
{
    return topLevelItemCount();
}

void ListBox::DeleteAllRows()
{
    // clear() itself marks the index stale through the model's signals, so the flag is reset after
    // it; an empty index is right for an empty list.
    clear();
    m_firstRows.clear();
    m_firstRowsStale = false;
}

QString ListBox::Cell(int row, int column) const
{
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        throw std::out_of_range("no such cell in the list");
    return item->text(column);
}

void ListBox::SetCell(int row, int column, const QString& text)
{
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount())
        throw std::out_of_range("no such cell in the list");
    // Changing column 0 marks the index stale through dataChanged; other columns leave it valid.
    item->setText(column, text);
}

void ListBox::addFirstRow(const QString& text, int row) const
{
    const QString key = text.toCaseFolded();
    // Rows arrive in ascending order, so keeping the existing entry keeps the first: "Paris" in
    // row 2 and "PARIS" in row 5 give 2.
    if (!m_firstRows.contains(key))
        m_firstRows.insert(key, row);
}

int ListBox::FirstRowWith(const QString& text) const
{
    // Rebuilding only on lookup lets many changes in a row cost a single pass.
    if (m_firstRowsStale) {
        m_firstRows.clear();
        for (int row = 0; row < topLevelItemCount(); ++row)
            addFirstRow(topLevelItem(row)->text(0), row);
        m_firstRowsStale = false;
    }
    return m_firstRows.value(text.toCaseFolded(), -1);
}
