#pragma once

#include <QHash>
#include <QString>
#include <QTreeWidget>

// A list box with a heading row and columns whose widths are shares of the list's width;
// a column of width 0% is there and holds data but is not shown.
class ListBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ListBox)

    // For instance "50%,0%,0%,25%,25%,0%,0%".
    void setColumnWidths(const QString& widths);
    // Shows or hides a column whatever its share. A column of 0% that is shown is as wide as
    // its contents, and the columns of a share split the rest in their proportions: every
    // shown column is in sight without scrolling.
    void setColumnShown(int column, bool shown);
    bool isColumnShown(int column) const { return !isColumnHidden(column); }

    void AddRow(const QString& firstCell);
    int ListCount() const;
    void DeleteAllRows();
    // Throws std::out_of_range for a cell that is not there.
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString& text);
    // The first row whose first cell is text, ignoring case; -1 when there is none. Found
    // at once, however long the list.
    int FirstRowWith(const QString& text) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    double share(int column) const;
    void applyColumnWidths();
    void widthsDue();
    void addFirstRow(const QString& text, int row) const;

    QList<double> m_shares;
    // Columns the user showed or hid, over their shares.
    QHash<int, bool> m_shown;
    // The first row of each first-cell text (case-folded); rebuilt after a first cell changes.
    mutable QHash<QString, int> m_firstRows;
    mutable bool m_firstRowsStale = false;
    bool m_adding = false;
    bool m_widthsDue = false;
};
