#include "ListBox.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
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
        [this, stale](
            const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
            const bool text = roles.isEmpty() || roles.contains(Qt::DisplayRole)
                || roles.contains(Qt::EditRole);
            if (topLeft.column() == 0 && text)
                stale();
            // A column as wide as its contents follows them.
            for (int column = topLeft.column(); text && column <= bottomRight.column(); ++column) {
                if (share(column) <= 0.0 && !isColumnHidden(column)) {
                    widthsDue();
                    break;
                }
            }
        });
    connect(rows, &QAbstractItemModel::rowsInserted, this, &ListBox::widthsDue);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &ListBox::widthsDue);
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

double ListBox::share(int column) const
{
    return column < m_shares.size() ? m_shares.at(column) : 0.0;
}

void ListBox::applyColumnWidths()
{
    m_widthsDue = false;
    // The shown columns of no share take the width of their contents; those of a share split
    // what is left in their proportions, so that every shown column is in sight.
    const int available = viewport()->width();
    QList<int> fitted;
    QList<int> shared;
    double shares = 0.0;
    int contents = 0;
    for (int column = 0; column < columnCount(); ++column) {
        const bool shown = m_shown.value(column, share(column) > 0.0);
        setColumnHidden(column, !shown);
        if (!shown)
            continue;
        if (share(column) > 0.0) {
            shared.append(column);
            shares += share(column);
        } else {
            fitted.append(column);
            contents += std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
        }
    }
    // Too little room for every column's contents: each gives up its part of the lack, so
    // that the columns of a share keep the header's narrowest section in their proportions.
    int leastShared = 0;
    for (const int column : std::as_const(shared))
        leastShared = std::max(leastShared,
            static_cast<int>(std::ceil(header()->minimumSectionSize() * shares / share(column))));
    const double scale = contents > std::max(0, available - leastShared)
        ? double(std::max(0, available - leastShared)) / contents
        : 1.0;
    int left = available;
    for (const int column : std::as_const(fitted)) {
        const int wanted = std::max(sizeHintForColumn(column), header()->sectionSizeHint(column));
        const int width = static_cast<int>(wanted * scale);
        setColumnWidth(column, width);
        left -= width;
    }
    for (const int column : std::as_const(shared))
        setColumnWidth(column, static_cast<int>(std::max(0, left) * share(column) / shares));
}

void ListBox::widthsDue()
{
    // Once for all the changes of one pass of the event loop.
    if (m_widthsDue)
        return;
    m_widthsDue = true;
    QMetaObject::invokeMethod(this, &ListBox::applyColumnWidths, Qt::QueuedConnection);
}

void ListBox::setColumnShown(int column, bool shown)
{
    m_shown.insert(column, shown);
    applyColumnWidths();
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
