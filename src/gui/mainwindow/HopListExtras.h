#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class ListBox;
class QMenu;
class QPoint;
class RouteModel;
struct Hop;

// What the hop list offers beyond its seven columns: the Hop, Times, Loss, AS and Name columns
// (hidden until shown from the heading's menu), a tooltip with each hop's details, copying rows as
// text (Ctrl+C and the list's menu) with Ctrl+A to select them all, Watch and Stop Watching in
// the menu, and the routes of files: Open Routes..., Save Route... (and Ctrl+S) and, with
// several open, Show Route to choose the one the list shows.
class HopListExtras : public QObject {
    Q_OBJECT
public:
    // Columns after the seven of the hop list.
    enum Column : int {
        HopColumn = 7,
        TimesColumn = 8,
        LossColumn = 9,
        AsColumn = 10,
        NameColumn = 11,
        ColumnCount = 12
    };

    HopListExtras(ListBox* list, const RouteModel& route, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(HopListExtras)

    // The row just added shows hop index of the route.
    void rowAdded(int row, int hopIndex);
    // The row's hop has changed (its location came).
    void rowChanged(int row);
    void allRowsChanged();
    // The rows were emptied.
    void rowsCleared()
    {
        m_rowHops.clear();
        m_hopRows.clear();
    }
    // The route's hop shown in row, or -1 for a row of no hop.
    int hopOfRow(int row) const;
    // The row that shows the route's hop, or -1.
    int rowOfHop(int hopIndex) const { return m_hopRows.value(hopIndex, -1); }

    // The selected rows (every row when none is selected) as tab-separated text, a header
    // line of the shown columns' headings first.
    QString rowsAsText() const;
    void copyRows() const;

    // A hop's details as its tooltip shows them.
    static QString details(const Hop& hop);
    // The Hop column's text: the number, and how many other addresses answered there on the
    // other paths ("3 +1").
    static QString numberText(const Hop& hop);

    // The option that "Trace Every Path" in the list's menu shows and sets.
    void setTraceEveryPathOption(bool* option) { m_traceEveryPath = option; }
    // Whether a watch runs, for "Stop Watching" in the list's menu.
    void setWatching(std::function<bool()> watching) { m_watching = std::move(watching); }
    // The open routes' labels, for "Show Route", and the index of the one shown.
    void setOpenRoutes(std::function<QStringList()> labels, std::function<int()> shown)
    {
        m_routeLabels = std::move(labels);
        m_shownRoute = std::move(shown);
    }
    // The list's context menu, as a right-click opens it.
    void fillListMenu(QMenu& menu);

signals:
    // "Watch" was chosen in the list's menu.
    void watchRequested();
    // "Stop Watching" was chosen in the list's menu.
    void stopWatchRequested();
    // "Open Routes..." was chosen in the list's menu.
    void openRoutesRequested();
    // "Save Route..." was chosen in the list's menu, or Ctrl+S pressed in the list.
    void saveRouteRequested();
    // A route of "Show Route" was chosen: the index of the open routes.
    void showRouteRequested(int index);

private:
    void showHeaderMenu(const QPoint& at);
    void showListMenu(const QPoint& at);

    ListBox* m_list;
    const RouteModel& m_route;
    bool* m_traceEveryPath = nullptr;
    std::function<bool()> m_watching;
    std::function<QStringList()> m_routeLabels;
    std::function<int()> m_shownRoute;
    QList<int> m_rowHops;
    QHash<int, int> m_hopRows;
};
