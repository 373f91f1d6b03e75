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
}

void ListBox::setColumnWidths(const QString& widths)
{
    m_shares.clear();
    for (const QString& part : widths.split(QLatin1Char(','))) {
        QString share = part.trimmed();
        share.remove(QLatin1Char('%'));
        m_shares.append(share.toDouble() / 100.0);
    }
    applyColumnWidths();
}

void ListBox::applyColumnWidths()
{
    const int available = viewport()->width();
    for (int column = 0; column < columnCount(); ++column) {
        const double share = column < m_shares.size() ? m_shares.at(column) : 0.0;
        setColumnHidden(column, share <= 0.0);
        if (share > 0.0)
            setColumnWidth(column, static_cast<int>(available * share));
    }
}

void ListBox::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    applyColumnWidths();
}

void ListBox::AddRow(const QString& firstCell)
{
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, firstCell);
}

int ListBox::ListCount() const
{
    return topLevelItemCount();
}

void ListBox::DeleteAllRows()
{
    clear();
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
    item->setText(column, text);
}
