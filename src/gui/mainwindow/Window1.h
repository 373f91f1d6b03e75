#pragma once

#include <array>
#include <optional>

#include "core/geo/GeoLocation.h"
#include "core/map/MapOverlays.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

class AnchorLayout;
class ButtonBar;
class HopListExtras;
class TraceStatusLine;
class Canvas;
class GeoSource;
class ListBox;
class MapNavigation;
class OpenRoutes;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QScrollBar;
class QSplitter;
class RouteModel;
class RouteWatch;
class TraceRoute;
class gCanvasButton;

// The main window: the hop list, the address field, the map with its style and pan
// controls, and the Help, Reset and Start buttons. Closing it quits the application.
// The trace itself lives in its route model; the window shows it.
class Window1 : public QMainWindow {
    Q_OBJECT
    // First: lastip below refers into it.
    RouteModel* m_route = nullptr;

public:
    explicit Window1(QWidget* parent = nullptr);
    ~Window1() override;
    Q_DISABLE_COPY_MOVE(Window1)

    // The one shared main window, created on first use.
    static Window1& instance();
    static bool exists();

    // Makes source the window's geolocation source (its route model owns it).
    void setCaida(GeoSource* source);
    const RouteModel& route() const { return *m_route; }
    // Traces the address in the field again and again until Reset or Start.
    void startWatch();
    // Ends the watch at once, keeping its rows and figures (Escape, "Stop Watching").
    void stopWatch();
    bool isWatching() const;
    HopListExtras& hopList() const { return *m_hopList; }
    TraceStatusLine& statusLine() const { return *m_status; }
    // Keeps the window's layout (size, splitter, style, pan, columns) for the next start.
    void saveLayout() const;
    // Whether the window took its size and place from the layout kept by the last run.
    bool sizeRestored() const { return m_sizeRestored; }
    // The map's option to ring the hops whose places the speed-of-light check doubts.
    void setRingDoubtful(bool on);
    bool ringsDoubtful() const { return m_ringDoubtful; }
    // The map's option to ring every located hop in a colour from green (no loss) to red.
    void setRingByLoss(bool on);
    bool ringsByLoss() const { return m_ringByLoss; }
    // "Fit Map to Window" in the map's menu: the map fills the canvas's height.
    void setFitMap(bool on);
    bool fitsMap() const;
    // "Number the Hops" in the map's menu: a numbered marker on each located hop.
    void setNumberHops(bool on);
    bool numbersHops() const { return m_numberHops; }
    // The map's zoom and pan under the mouse and keys.
    MapNavigation& mapNavigation() const { return *m_navigation; }
    // "Trace Every Path" in the list's menu: Start runs the probe engine along several flows.
    void setTraceEveryPath(bool on) { m_traceEveryPath = on; }
    bool tracesEveryPath() const { return m_traceEveryPath; }

    // Where the places of the open routes not shown come from (owned from now on): a source
    // of their own, so that the shown route's lookups never wait behind theirs.
    void setOtherRoutesSource(GeoSource* source);
    // Reads the routes of every file and keeps them all, showing the first as a trace fills
    // the list; what could not be read is said on the status line. When no file holds a
    // route, the status line says why and nothing else changes.
    void openRouteFiles(const QStringList& files);
    // "Open Routes..." in the list's menu: a dialog for one or more files.
    void chooseRouteFiles();
    // Writes the shown route as its JSON record to file; when it cannot, the status line says
    // why. Whether it was written.
    bool saveRoute(const QString& file);
    // "Save Route..." in the list's menu and Ctrl+S in the list: a dialog for the file.
    void chooseSaveFile();
    // The routes opened from files; a trace or Reset closes them.
    const OpenRoutes& openRoutes() const { return *m_openRoutes; }
    // Shows the open route of that index in the list, on the map in yellow over the others.
    void showOpenRoute(int index);

    int placecount = 0;
    QString map;
    QImage mapimage;
    // The route model's filter keeps it.
    QString& lastip;

    ListBox* ListBox1 = nullptr;
    QLineEdit* EditField1 = nullptr;
    QSplitter* WindowSplitter1 = nullptr;
    Canvas* Canvas1 = nullptr;
    QScrollBar* ScrollBar2 = nullptr;
    QComboBox* PopupMenu1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    std::array<gCanvasButton*, 3> buttons = {};
    std::array<QLabel*, 3> caption = {};
    TraceRoute* TraceRoute1 = nullptr;
    GeoSource* Caida = nullptr;

    void buttons_Action(int index);
    void TraceRoute1_GotStep(const QString& address, const QString& time);
    void TraceRoute1_TraceCompleted();
    void Caida_GotLocation(const QString& target, const QString& city, const QString& state,
        const QString& country, const QString& latitude, const QString& longitude);
    // The File menu's Close while this window is in front: quits.
    Q_INVOKABLE void FileClose_Action();

    // The 1440 x 720 map picture for the current rows, count, style and cloud picture;
    // a null picture when it fails.
    QImage makemap() const;
    // What the map canvas shows, drawn into a picture of the given size.
    QImage canvasPicture(const QSize& size) const;

signals:
    // The end sound was asked for.
    void EndGongPlayed();
    // The trace tool ended with a message of its own instead of a route.
    void TraceFailed(const QString& message);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Files of routes dropped onto the window open as "Open Routes..." opens them.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void Open();
    void ListBox1_Open();
    void EditField1_Open();
    void WindowSplitter1_Open();
    void buttons_Open(int index);
    void buttons_RefreshWindow(int index);
    void Canvas1_Paint(QPainter& g);
    void PopupMenu1_Change();
    void ScrollBar2_ValueChanged();
    void showListedHop(int index);
    // A hop's place changed after its answer (its name gave it): its row and the map follow.
    void showPlace(int index);
    // The place's five cells of the row, as a location answer and a changed place fill them.
    void setPlaceCells(int row, const QString& city, const QString& state, const QString& country,
        const QString& latitude, const QString& longitude);
    void showLocation(const GeoLocation& answer);
    void setUpKeyboard();
    void prepareTrace();
    void clearRows();
    // Wires the route model's signals to the list, the status line and the map.
    void connectRoute();
    // The rings over the map for the current hops and options.
    QList<MapOverlays::Ring> mapRings() const;
    // The place of the selected row, as its latitude and longitude cells give it.
    std::optional<Coordinates> selectedPlace() const;
    void showMapMenu(const QPoint& at);
    // The map canvas as its view shows it, on g of that size.
    void paintMap(QPainter& g, QSize size, bool sharp) const;
    // The lat/long texts of every row, as the map reads them.
    QList<std::pair<QString, QString>> latLongTexts() const;
    // A numbered marker for each row with a place.
    QList<MapOverlays::Marker> mapMarkers() const;

    AnchorLayout* m_layout = nullptr;
    ButtonBar* m_buttonBar = nullptr;
    HopListExtras* m_hopList = nullptr;
    TraceStatusLine* m_status = nullptr;
    RouteWatch* m_watch = nullptr;
    // What the map's last repaint ringed.
    QList<MapOverlays::Ring> m_paintedRings;
    bool m_ringDoubtful = false;
    bool m_ringByLoss = false;
    MapNavigation* m_navigation = nullptr;
    bool m_numberHops = false;
    // Start traces every path with the probe engine ("Trace Every Path" in the list's menu).
    bool m_traceEveryPath = false;
    bool m_sizeRestored = false;
    OpenRoutes* m_openRoutes = nullptr;
    // A route from a file is being loaded: its end is no trace's (no gong).
    bool m_loadingRoute = false;
    // What opening the routes could not read, and the files that gave none, said with the
    // first route shown.
    QStringList m_openProblems;
    QStringList m_unopenedFiles;
    // The status line's words for the open routes and the one shown.
    QString openRoutesText() const;
};
