#include "Window1.h"

#include "core/base/ErrorConvention.h"
#include "core/base/Text.h"
#include "core/cli/ReportFormats.h"
#include "core/geo/GeoSource.h"
#include "core/geo/OwnerDatabase.h"
#include "core/map/MapStyleTable.h"
#include "core/map/WorldMap.h"
#include "core/paint/MapStyles.h"
#include "core/paint/MapViewPainting.h"
#include "core/paint/Pictures.h"
#include "core/paint/WorldMapPainting.h"
#include "core/probe/FlowTracer.h"
#include "core/probe/HopNames.h"
#include "core/record/RouteFileReader.h"
#include "core/support/Places.h"
#include "core/trace/HopMarks.h"
#include "core/trace/RouteBranches.h"
#include "core/trace/RouteModel.h"
#include "core/trace/RouteWatch.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/AnchorLayout.h"
#include "gui/kit/ButtonBar.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/CaretRest.h"
#include "gui/kit/Help.h"
#include "gui/kit/ListBox.h"
#include "gui/kit/Sounds.h"
#include "gui/kit/SystemFonts.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/MapNavigation.h"
#include "gui/mainwindow/OpenRoutes.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/WindowLayoutStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QSoundEffect>
#include <QSplitter>

using namespace gBrindlewickGlobals;

namespace {

// A QPointer turns null when the window is deleted, so exists() and instance() do not meet a
// dangling pointer.
QPointer<Window1> g_window1;

// The order fixes the cell numbers used further down: Caida_GotLocation writes cells 2 to 6, while
// makemap and selectedPlace read 5 and 6.
const QStringList kHeadings = {
    QStringLiteral("IP Address"),
    QStringLiteral("Time"),
    QStringLiteral("City"),
    QStringLiteral("State"),
    QStringLiteral("Country"),
    QStringLiteral("Latitude"),
    QStringLiteral("Longtitude"),
};

} // namespace

namespace {

// The flows of "Trace Every Path": enough for the branches of the balancers seen in practice.
constexpr int kEveryPathFlows = 8;
// The splitter's sides at their narrowest: the list's side as wide as the address field and
// its margin, the map's wide enough for the map-style menu.
constexpr int kNarrowestList = 228;
constexpr int kNarrowestMap = 200;

} // namespace

Window1::Window1(QWidget* parent)
    : QMainWindow(parent)
    , m_route(new RouteModel(this))
    , lastip(m_route->filter.lastip)
{
    setWindowTitle(QStringLiteral("Hopscope"));
    setObjectName(QStringLiteral("Window1"));
    // The address field keeps the focus while the window waits: its caret must come to rest.
    CaretRest::install();
    createControls();
    ListBox1_Open();
    EditField1_Open();
    WindowSplitter1_Open();
    m_buttonBar->open();
    setUpKeyboard();
    m_sizeRestored = WindowLayoutStore::restore(
        { this, WindowSplitter1, PopupMenu1, ScrollBar2, ListBox1, &m_ringDoubtful, &m_ringByLoss,
            &m_traceEveryPath, &m_navigation->view(), &m_numberHops },
        Places::windowLayoutFile());
    // The pan bar to where the remembered view starts.
    m_navigation->setView(m_navigation->view());
    Open();
}

// The tracer comes from the model, a child of this window. Children are deleted after this body
// has run, so the tracer still exists here and can be closed.
Window1::~Window1()
{
    if (TraceRoute1)
        TraceRoute1->Close();
}

void Window1::saveLayout() const
{
    auto* self = const_cast<Window1*>(this);
    WindowLayoutStore::save({ self, WindowSplitter1, PopupMenu1, ScrollBar2, ListBox1,
                                &self->m_ringDoubtful, &self->m_ringByLoss, &self->m_traceEveryPath,
                                &m_navigation->view(), &self->m_numberHops },
        Places::windowLayoutFile());
}

// Creates the window on the first call, and again if it has been deleted since. With
// WA_DeleteOnClose off, closing it does not delete it, so references given out stay valid.
Window1& Window1::instance()
{
    if (!g_window1) {
        g_window1 = new Window1;
        g_window1->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    return *g_window1;
}

// Asks without creating the window, which instance() would do.
bool Window1::exists()
{
    return !g_window1.isNull();
}

void Window1::createControls()
{
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("content"));
    content->resize(780, 510);
    setCentralWidget(content);
    resize(780, 510);
    // The list's side, the bar and the map's narrowest side: narrower, the map-style menu
    // would slide under the address field.
    setMinimumSize(kNarrowestList + 14 + kNarrowestMap, 64);
    setMaximumSize(32000, 32000);
    m_layout = new AnchorLayout(content);

    // The splitter divides the list from the map controls; each side keeps its controls at
    // their distances from the side's edges.
    WindowSplitter1 = new QSplitter(Qt::Horizontal, content);
    WindowSplitter1->setObjectName(QStringLiteral("WindowSplitter1"));
    WindowSplitter1->setHandleWidth(14);
    WindowSplitter1->setChildrenCollapsible(false);
    m_layout->add(WindowSplitter1, QRect(0, 0, 780, 445), Anchors::AllEdges);

    // However the bar is dragged, the list and the map stay usable, and the map-style menu
    // stays clear of the address field below the list.
    auto* before = new QWidget(WindowSplitter1);
    before->resize(228, 445);
    before->setMinimumWidth(kNarrowestList);
    auto* after = new QWidget(WindowSplitter1);
    after->resize(538, 445);
    after->setMinimumWidth(kNarrowestMap);
    auto* beforeLayout = new AnchorLayout(before);
    auto* afterLayout = new AnchorLayout(after);

    ListBox1 = new ListBox(before);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(SystemFonts::small(ListBox1->font()));
    ListBox1->setColumnCount(7);
    ListBox1->setHeaderLabels(kHeadings);
    m_hopList = new HopListExtras(ListBox1, *m_route, this);
    m_hopList->setTraceEveryPathOption(&m_traceEveryPath);
    ListBox1->setColumnWidths(QStringLiteral("50%,0%,0%,25%,25%,0%,0%"));
    beforeLayout->add(ListBox1, QRect(0, 0, 220, 376), Anchors::AllEdges);

    Canvas1 = new Canvas(after);
    Canvas1->setObjectName(QStringLiteral("Canvas1"));
    afterLayout->add(Canvas1, QRect(8, 0, 530, 360), Anchors::AllEdges);
    connect(Canvas1, &Canvas::Paint, this, &Window1::Canvas1_Paint);

    ScrollBar2 = new QScrollBar(Qt::Horizontal, after);
    ScrollBar2->setObjectName(QStringLiteral("ScrollBar2"));
    ScrollBar2->setRange(0, 100);
    ScrollBar2->setValue(0);
    ScrollBar2->setSingleStep(1);
    ScrollBar2->setPageStep(20);
    ScrollBar2->setTracking(true);
    afterLayout->add(
        ScrollBar2, QRect(8, 360, 530, 16), Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    connect(ScrollBar2, &QScrollBar::valueChanged, this, &Window1::ScrollBar2_ValueChanged);
    m_navigation = new MapNavigation(Canvas1, ScrollBar2, this);
    connect(m_navigation, &MapNavigation::markerClicked, this, [this](int row) {
        if (QTreeWidgetItem* item = ListBox1->topLevelItem(row))
            ListBox1->setCurrentItem(item);
    });
    m_navigation->setDetails([this](int row) {
        const int hop = m_hopList->hopOfRow(row);
        return hop >= 0 && hop < m_route->hops().size()
            ? HopListExtras::details(m_route->hops().at(hop))
            : ListBox1->Cell(row, 0);
    });

    PopupMenu1 = new QComboBox(after);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setFont(SystemFonts::points(PopupMenu1->font(), 12));
    PopupMenu1->addItems(MapStyleTable::menuNames());
    PopupMenu1->setCurrentIndex(0);
    afterLayout->add(
        PopupMenu1, QRect(8, 380, 530, 20), Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    connect(PopupMenu1, &QComboBox::currentIndexChanged, this, &Window1::PopupMenu1_Change);

    EditField1 = new QLineEdit(QStringLiteral("Enter the address here."), content);
    EditField1->setObjectName(QStringLiteral("EditField1"));
    EditField1->setFont(SystemFonts::small(EditField1->font()));
    QPalette white = EditField1->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    EditField1->setPalette(white);
    m_layout->add(EditField1, QRect(0, 380, 220, 20), Anchors::LeftBottom);

    // The bar's frame follows the window's width and bottom, like the other button bars.
    m_buttonBar = new ButtonBar(content, m_layout, QRect(0, 410, 780, 100),
        Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge,
        { { { QRect(26, 422, 48, 48), QRect(0, 475, 100, 20), Anchors::LeftBottom,
                QStringLiteral(" ") },
            { QRect(606, 422, 48, 48), QRect(580, 475, 100, 20), Anchors::RightBottom,
                QStringLiteral(" ") },
            { QRect(706, 422, 48, 48), QRect(680, 475, 100, 20), Anchors::RightBottom,
                QStringLiteral(" ") } } });
    GroupBox1 = m_buttonBar->groupBox;
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    buttons = m_buttonBar->buttons;
    caption = m_buttonBar->caption;
    connect(m_buttonBar, &ButtonBar::Open, this, &Window1::buttons_Open);
    connect(m_buttonBar, &ButtonBar::RefreshWindow, this, &Window1::buttons_RefreshWindow);
    connect(m_buttonBar, &ButtonBar::Action, this, &Window1::buttons_Action);

    // The bar's empty middle tells how the trace goes.
    m_status = new TraceStatusLine(*m_route, content);
    m_layout->add(
        m_status, QRect(110, 440, 460, 20), Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);

    // A watch traces the same route again and again; its later cycles update the rows.
    m_watch = new RouteWatch(*m_route, this);
    connect(m_watch, &RouteWatch::fellBack, m_status, &TraceStatusLine::setFallback);
    connect(m_hopList, &HopListExtras::watchRequested, this, &Window1::startWatch);
    connect(m_hopList, &HopListExtras::stopWatchRequested, this, &Window1::stopWatch);

    // Routes read from files: one shown in the list, all of them on the map.
    m_openRoutes = new OpenRoutes(this);
    connect(m_openRoutes, &OpenRoutes::placesFound, Canvas1, qOverload<>(&QWidget::update));
    connect(m_hopList, &HopListExtras::openRoutesRequested, this, &Window1::chooseRouteFiles);
    connect(m_hopList, &HopListExtras::saveRouteRequested, this, &Window1::chooseSaveFile);
    connect(m_hopList, &HopListExtras::showRouteRequested, this, &Window1::showOpenRoute);
    m_hopList->setOpenRoutes(
        [this] {
            QStringList labels;
            for (int i = 0; i < m_openRoutes->count(); ++i)
                labels.append(m_openRoutes->at(i).label);
            return labels;
        },
        [this] { return m_openRoutes->shown(); });
    setAcceptDrops(true);
    m_hopList->setWatching([this] { return isWatching(); });
    Canvas1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Canvas1, &QWidget::customContextMenuRequested, this, &Window1::showMapMenu);

    // The owners come from the installed index; without it they stay empty.
    m_route->setOwnerDatabase(std::make_unique<OwnerDatabase>(OwnerDatabase::defaultIndexFile()));
    // The hops' names come as they come; nothing waits for them.
    m_route->setNames(std::make_unique<HopNames>());
    TraceRoute1 = m_route->tracer();
    TraceRoute1->Mode = Shell::Asynchronous;
    connectRoute();
}

void Window1::connectRoute()
{
    connect(m_route, &RouteModel::hopAdded, m_status, &TraceStatusLine::hopAdded);
    connect(m_route, &RouteModel::hopUpdated, m_status, &TraceStatusLine::hopAdded);
    connect(m_route, &RouteModel::hopUpdated, this, [this](int index) {
        const int row = m_hopList->rowOfHop(index);
        if (row >= 0)
            m_hopList->rowChanged(row);
    });
    // A watch's cycles change the loss rings hop by hop; the map is redrawn once a cycle, and
    // only when its rings did change.
    connect(m_route, &RouteModel::cycleEnded, this, [this] {
        if (mapRings() != m_paintedRings)
            Canvas1->update();
    });
    connect(m_route, &RouteModel::doubtsChanged, this, [this] {
        m_hopList->allRowsChanged();
        Canvas1->update();
    });
    connect(m_route, &RouteModel::hopListed, this, &Window1::showListedHop);
    connect(m_route, &RouteModel::hopNamed, this, [this](int index) {
        const int row = m_hopList->rowOfHop(index);
        if (row >= 0)
            m_hopList->rowChanged(row);
    });
    connect(m_route, &RouteModel::placeChanged, this, &Window1::showPlace);
    connect(m_route, &RouteModel::locationAnswered, this, &Window1::showLocation);
    connect(m_route, &RouteModel::traceCompleted, this, &Window1::TraceRoute1_TraceCompleted);
}

void Window1::setCaida(GeoSource* source)
{
    // The model and the window hold the same source: the model to ask it, the window to close and
    // empty it between traces. It may be null, so each use in this window tests for that.
    m_route->setSource(source);
    Caida = source;
}

void Window1::ListBox1_Open()
{
    Guarded(CatchWay::Beep, "", [&] {
        // Rows have to stay in the order they were added, since m_hopList finds hops by row number
        // and new rows are taken to be the last.
        ListBox1->setSortingEnabled(false);
        ListBox1->header()->setSortIndicatorShown(false);
        ListBox1->header()->setSectionsClickable(false);
    });
}

void Window1::EditField1_Open()
{
    // The prompt has 23 characters; a length past the end selects up to the end.
    EditField1->setSelection(0, 100);
    // With the focus, the first keystroke really replaces the prompt.
    EditField1->setFocus(Qt::OtherFocusReason);
}

void Window1::setUpKeyboard()
{
    connect(EditField1, &QLineEdit::returnPressed, this, [this] { buttons_Action(2); });
    // Ctrl+Shift+Return watches the route instead of tracing it once.
    for (const int key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* watch = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key), EditField1, nullptr,
            nullptr, Qt::WidgetShortcut);
        connect(watch, &QShortcut::activated, this, &Window1::startWatch);
    }
    // Escape stops a watch where the keys go; an open pop-up or menu takes its own Escape.
    for (QWidget* where : { static_cast<QWidget*>(EditField1), static_cast<QWidget*>(ListBox1) }) {
        auto* stop = new QShortcut(
            QKeySequence(Qt::Key_Escape), where, nullptr, nullptr, Qt::WidgetShortcut);
        connect(stop, &QShortcut::activated, this, &Window1::stopWatch);
    }
    setTabOrder(EditField1, buttons[2]);
    setTabOrder(buttons[2], buttons[1]);
    setTabOrder(buttons[1], buttons[0]);
    setTabOrder(buttons[0], ListBox1);
    setTabOrder(ListBox1, PopupMenu1);
    setTabOrder(PopupMenu1, ScrollBar2);
    ListBox1->setAccessibleName(QStringLiteral("Hops"));
    EditField1->setAccessibleName(QStringLiteral("Destination"));
    Canvas1->setAccessibleName(QStringLiteral("Route map"));
    ScrollBar2->setAccessibleName(QStringLiteral("Pan the map"));
    PopupMenu1->setAccessibleName(QStringLiteral("Map style"));
    WindowSplitter1->setAccessibleName(QStringLiteral("Divider between the hops and the map"));
    // The selected hop is ringed on the map.
    connect(ListBox1, &QTreeWidget::currentItemChanged, Canvas1, qOverload<>(&QWidget::update));
}

// The rows and m_hopList's maps go together; old maps would tie the next trace's rows to hops of
// the last one.
void Window1::clearRows()
{
    ListBox1->DeleteAllRows();
    m_hopList->rowsCleared();
}

void Window1::WindowSplitter1_Open()
{
    Guarded(CatchWay::Ignore, "", [&] {
        WindowSplitter1->setSizes({ 228, 538 });
        // With stretch factors 0 and 1 a wider window gives the extra width to the map, and the
        // list keeps its own.
        WindowSplitter1->setStretchFactor(0, 0);
        WindowSplitter1->setStretchFactor(1, 1);
    });
}

void Window1::buttons_Open(int index)
{
    Guarded(CatchWay::Report, "W1/B/A", [&] {
        gCanvasButton& button = Require(buttons[index], "button");
        // The same numbers select the action in buttons_Action, so a button moved here has to be
        // moved there too.
        switch (index) {
        case 0:
            button.Setup(Pictures::buttonhelp(), Pictures::buttonhelpmask(),
                QStringLiteral("Show Help..."),
                QStringLiteral("Show the help files for this program."), nullptr, nullptr,
                caption[0], true);
            break;
        case 1:
            button.Setup(Pictures::buttonstar(), Pictures::buttonstarmask(),
                QStringLiteral("Reset"), QString(), nullptr, nullptr, caption[1], true);
            break;
        case 2:
            button.Setup(Pictures::buttontick(), Pictures::buttontickmask(),
                QStringLiteral("Start"), QStringLiteral("Start this procedure."), nullptr, nullptr,
                caption[2], true);
            break;
        default:
            break;
        }
    });
}

// Repaints the whole window and its content, whichever button asked.
void Window1::buttons_RefreshWindow(int)
{
    update();
    if (centralWidget())
        centralWidget()->update();
}

void Window1::buttons_Action(int index)
{
    Guarded(CatchWay::Ignore, "", [&] {
        switch (index) {
        case 0:
            FS_ShowHelp(myurl);
            break;
        case 1:
            m_watch->stop();
            m_openRoutes->clear();
            clearRows();
            placecount = 0;
            if (Caida) {
                Caida->Close();
                Caida->locations.clear();
                Caida->html.clear();
            }
            TraceRoute1->data.clear();
            TraceRoute1->Close();
            if (Caida) {
                Caida->busy = false;
                Caida->currentlocation.clear();
            }
            m_route->clear();
            m_status->clear();
            // The old route goes from the map at once.
            Canvas1->update();
            break;
        case 2:
            prepareTrace();
            m_openRoutes->clear();
            if (m_traceEveryPath) {
                // Every branch of a balanced route, each along a flow of constant ports.
                FlowTracerOptions options;
                options.flows = kEveryPathFlows;
                m_route->startFlows(EditField1->text(), options);
            } else {
                TraceRoute1->Mode = Shell::Interactive;
                m_route->start(EditField1->text());
            }
            m_status->traceStarted();
            Canvas1->update();
            break;
        default:
            break;
        }
    });
}

// Shared by Start and startWatch. The watch is stopped first, then the source and the tracer are
// closed, so that nothing of the old run goes on while its rows and fields are emptied. The
// address field is left as it is.
void Window1::prepareTrace()
{
    m_watch->stop();
    if (Caida) {
        Caida->Close();
        Caida->locations.clear();
    }
    TraceRoute1->data.clear();
    TraceRoute1->Close();
    placecount = 0;
    clearRows();
    if (Caida) {
        Caida->html.clear();
        Caida->busy = false;
        Caida->currentlocation.clear();
    }
    // Every trace starts afresh: its first hop is listed even if the last trace ended there.
    lastip.clear();
    // What the model keeps of its own goes after the tracer's and the source's fields.
    m_route->clear();
}

bool Window1::isWatching() const
{
    return m_watch->isWatching();
}

void Window1::startWatch()
{
    Guarded(CatchWay::Ignore, "", [&] {
        prepareTrace();
        m_openRoutes->clear();
        TraceRoute1->Mode = Shell::Interactive;
        // The probe engine paces the watch along one flow, or every path's flows.
        FlowTracerOptions options;
        options.flows = m_traceEveryPath ? kEveryPathFlows : 1;
        m_watch->setProbeOptions(options);
        m_status->setFallback({});
        m_watch->start(EditField1->text());
        m_status->watchStarted();
        Canvas1->update();
    });
}

void Window1::stopWatch()
{
    Guarded(CatchWay::Ignore, "", [&] {
        if (!m_watch->isWatching())
            return;
        m_watch->finishNow();
        m_status->watchStopped();
        Canvas1->update();
    });
}

void Window1::TraceRoute1_GotStep(const QString& address, const QString& time)
{
    // The route model lists the hop or not; a listed one comes back as a row.
    Guarded(CatchWay::Beep, "", [&] { m_route->GotStep(address, time); });
}

void Window1::showListedHop(int index)
{
    Guarded(CatchWay::Beep, "", [&] {
        ListBox1->AddRow(m_route->hops().at(index).listedAddress);
        // AddRow puts the hop at the end, so its row is the count less one: after the fifth row,
        // row 4. This has to follow AddRow directly, as rowAdded fills the cells of a row that
        // must already exist.
        m_hopList->rowAdded(ListBox1->ListCount() - 1, index);
    });
}

// Unpacks the model's answer into the separate texts that Caida_GotLocation takes.
void Window1::showLocation(const GeoLocation& answer)
{
    Caida_GotLocation(answer.target, answer.city, answer.state, answer.country, answer.latitude,
        answer.longitude);
}

void Window1::showPlace(int index)
{
    Guarded(CatchWay::Beep, "", [&] {
        const int row = m_hopList->rowOfHop(index);
        if (row < 0)
            return;
        const GeoLocation& place = m_route->hops().at(index).location;
        setPlaceCells(row, place.city, place.state, place.country, place.latitude, place.longitude);
        m_hopList->rowChanged(row);
        Canvas1->update();
    });
}

void Window1::setPlaceCells(int row, const QString& city, const QString& state,
    const QString& country, const QString& latitude, const QString& longitude)
{
    ListBox1->SetCell(row, 2, city);
    ListBox1->SetCell(row, 3, state);
    ListBox1->SetCell(row, 4, country);
    ListBox1->SetCell(row, 5, latitude);
    ListBox1->SetCell(row, 6, longitude);
}

void Window1::Caida_GotLocation(const QString& target, const QString& city, const QString& state,
    const QString& country, const QString& latitude, const QString& longitude)
{
    Guarded(CatchWay::Beep, "", [&] {
        const int row = ListBox1->FirstRowWith(target);
        if (row >= 0) {
            setPlaceCells(row, city, state, country, latitude, longitude);
            ++placecount;
            m_hopList->rowChanged(row);
        }
        Canvas1->update();
    });
}

void Window1::TraceRoute1_TraceCompleted()
{
    // A route read from a file ends as it is loaded: no trace ended.
    if (m_loadingRoute)
        return;
    Guarded(CatchWay::Ignore, "", [&] {
        m_status->traceEnded();
        Sounds::EndGong().play();
        emit EndGongPlayed();
        // A tool that ended in failure (a host that cannot be resolved, options it refuses)
        // says why in its own words; the status line shows them, and nothing stands in the
        // way of the next address or of quitting.
        const QStringList messages = m_route->messages();
        if (m_route->exitStatus() != 0 && !messages.isEmpty())
            emit TraceFailed(messages.join(QLatin1Char('\n')));
    });
}

QList<std::pair<QString, QString>> Window1::latLongTexts() const
{
    QList<std::pair<QString, QString>> texts;
    for (int row = 0; row < ListBox1->ListCount(); ++row)
        texts.append({ ListBox1->Cell(row, 5), ListBox1->Cell(row, 6) });
    return texts;
}

QImage Window1::makemap() const
{
    return WorldMap::makemap(latLongTexts(), placecount, PopupMenu1->currentIndex(), mapimage);
}

QImage Window1::canvasPicture(const QSize& size) const
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(WorldMap::kEmptyColour);
    QPainter g(&picture);
    paintMap(g, size, false);
    return picture;
}

void Window1::Canvas1_Paint(QPainter& g)
{
    Guarded(CatchWay::Beep, "", [&] {
        g.fillRect(Canvas1->rect(), QColor(WorldMap::kEmptyColour));
        // On a high-density screen the full-size map keeps coastlines sharp, and the route
        // is drawn over it as wide as on any other screen.
        const bool sharp = g.deviceTransform().m11() >= 1.5;
        m_navigation->view().normalise(Canvas1->size());
        paintMap(g, Canvas1->size(), sharp);
        m_paintedRings = mapRings();
        const QList<MapOverlays::Outline> reaches
            = m_ringDoubtful ? HopMarks::reaches(m_route->hops()) : QList<MapOverlays::Outline> {};
        if (m_navigation->view().isHalfSizeStrip() && !sharp) {
            MapOverlays::paintOutlines(g, reaches, ScrollBar2->value());
            MapOverlays::paint(g, m_paintedRings, ScrollBar2->value());
        } else {
            MapViewPainting::paintOutlines(g, reaches, m_navigation->view(), Canvas1->size());
            MapViewPainting::paintRings(g, m_paintedRings, m_navigation->view(), Canvas1->size());
        }
        const QList<MapOverlays::Marker> markers
            = m_numberHops ? mapMarkers() : QList<MapOverlays::Marker> {};
        MapViewPainting::paintMarkers(g, markers, m_navigation->view(), Canvas1->size());
        m_navigation->setPaintedMarkers(markers);
    });
}

void Window1::paintMap(QPainter& g, QSize size, bool sharp) const
{
    const MapView& view = m_navigation->view();
    const QList<MapOverlays::Branch> branches = RouteBranches::fromRoute(*m_route);
    // The other open routes go under the shown one.
    const QList<MapOverlays::ColouredSegment>& others = m_openRoutes->otherSegments();
    // The rows are read once for the map picture and the route drawn over it.
    const QList<std::pair<QString, QString>> texts = latLongTexts();
    if (view.isHalfSizeStrip() && !sharp) {
        WorldMap::paintCanvas(g,
            WorldMap::makemap(texts, placecount, PopupMenu1->currentIndex(), mapimage),
            ScrollBar2->value());
        if (!others.isEmpty()) {
            MapOverlays::paintColouredSegments(g, others, ScrollBar2->value());
            const QList<QLine> route = GuardedValue(CatchWay::Beep, "", QList<QLine> {},
                [&] { return WorldMap::routeSegments(texts, placecount); });
            MapOverlays::paintRouteOver(g, route, ScrollBar2->value(), false);
        }
        MapOverlays::paintBranches(g, branches, ScrollBar2->value(), false);
        return;
    }
    // Zoomed, fitted or sharp: the style's full-size picture itself, scaled, and the route
    // over it as lines.
    // A missing style picture or rows short of placecount fail as makemap does: a beep, and
    // nothing new drawn.
    const int style = PopupMenu1->currentIndex();
    const QImage* background = nullptr;
    QList<QLine> route;
    const bool ready = GuardedValue(CatchWay::Beep, "", false, [&] {
        background = style == MapStyleTable::kCloud ? (mapimage.isNull() ? nullptr : &mapimage)
                                                    : MapStyles::background(style);
        route = WorldMap::routeSegments(texts, placecount);
        return true;
    });
    if (!ready)
        return;
    if (others.isEmpty()) {
        MapViewPainting::paintMap(g, background, route, view, size);
    } else {
        MapViewPainting::paintMap(g, background, {}, view, size);
        MapViewPainting::paintColouredSegments(g, others, view, size);
        MapViewPainting::paintMap(g, nullptr, route, view, size);
    }
    MapViewPainting::paintBranches(g, branches, view, size);
}

QList<MapOverlays::Marker> Window1::mapMarkers() const
{
    QList<MapOverlays::Marker> markers;
    for (int row = 0; row < ListBox1->ListCount(); ++row) {
        GeoLocation shown;
        shown.latitude = ListBox1->Cell(row, 5);
        shown.longitude = ListBox1->Cell(row, 6);
        const std::optional<Coordinates> place = shown.coordinates();
        if (!place)
            continue;
        const int hop = m_hopList->hopOfRow(row);
        const int number
            = hop >= 0 && hop < m_route->hops().size() ? m_route->hops().at(hop).number : row + 1;
        markers.append({ *place, number, row });
    }
    return markers;
}

QList<MapOverlays::Ring> Window1::mapRings() const
{
    const MapOverlays::Choice choice { m_ringByLoss, m_ringDoubtful, selectedPlace() };
    // Every hop's mark is needed only for the rings of all hops, not for the selected one.
    const QList<MapOverlays::HopMark> marks = choice.byLoss || choice.doubtful
        ? HopMarks::fromHops(m_route->hops())
        : QList<MapOverlays::HopMark> {};
    return MapOverlays::rings(marks, choice);
}

std::optional<Coordinates> Window1::selectedPlace() const
{
    const QTreeWidgetItem* item = ListBox1->currentItem();
    if (!item)
        return std::nullopt;
    // Uses the texts the row shows and leaves their conversion to GeoLocation, so the ring follows
    // the coordinates that makemap reads for the same row.
    GeoLocation shown;
    shown.latitude = item->text(5);
    shown.longitude = item->text(6);
    return shown.coordinates();
}

// The flag goes into the saved layout with the others, and the repaint applies it at once. It also
// makes later hop updates redraw the map.
void Window1::setRingByLoss(bool on)
{
    m_ringByLoss = on;
    Canvas1->update();
}

void Window1::setRingDoubtful(bool on)
{
    m_ringDoubtful = on;
    Canvas1->update();
}

void Window1::setFitMap(bool on)
{
    MapView view = m_navigation->view();
    view.fit = on;
    view.normalise(Canvas1->size());
    m_navigation->setView(view);
}

bool Window1::fitsMap() const
{
    return m_navigation->view().fit;
}

void Window1::setNumberHops(bool on)
{
    m_numberHops = on;
    Canvas1->update();
}

void Window1::showMapMenu(const QPoint& at)
{
    QMenu menu;
    QAction* ring = menu.addAction(QStringLiteral("Ring Doubtful Hops"));
    ring->setCheckable(true);
    ring->setChecked(m_ringDoubtful);
    connect(ring, &QAction::toggled, this, &Window1::setRingDoubtful);
    QAction* byLoss = menu.addAction(QStringLiteral("Colour Rings by Loss"));
    byLoss->setCheckable(true);
    byLoss->setChecked(m_ringByLoss);
    connect(byLoss, &QAction::toggled, this, &Window1::setRingByLoss);
    menu.addSeparator();
    QAction* fit = menu.addAction(QStringLiteral("Fit Map to Window"));
    fit->setCheckable(true);
    fit->setChecked(fitsMap());
    connect(fit, &QAction::toggled, this, &Window1::setFitMap);
    QAction* numbers = menu.addAction(QStringLiteral("Number the Hops"));
    numbers->setCheckable(true);
    numbers->setChecked(m_numberHops);
    connect(numbers, &QAction::toggled, this, &Window1::setNumberHops);
    menu.exec(Canvas1->mapToGlobal(at));
}

void Window1::PopupMenu1_Change()
{
    // Nothing to pass on: the paint that follows reads the new style from the menu itself.
    Guarded(CatchWay::Beep, "", [&] { Canvas1->update(); });
}

void Window1::ScrollBar2_ValueChanged()
{
    Canvas1->update();
}

void Window1::Open()
{
    Guarded(CatchWay::Beep, "", [&] {
        const QString folder = Places::applicationFolder();
        map = folder + QStringLiteral("/livemap.jpg");
        // A live map left in the folder is dealt with before the picture is composed. If composing
        // gives no result, mapimage keeps the value it had.
        WorldMap::removeStaleLiveMap(folder);
        if (auto cloud = WorldMap::composeCloudMap(
                folder + QStringLiteral("/stockmap.jpg"), MapStyles::mapcolour()))
            mapimage = *cloud;
    });
}

void Window1::FileClose_Action()
{
    Guarded(CatchWay::Report, "W1/MH/FC", [&] {
        // Saved before the quit, while the controls still have their sizes and choices.
        saveLayout();
        QCoreApplication::quit();
    });
}

// Closing this window ends the whole application, even with other windows open. The layout is
// saved here as well, because the title bar's close button does not pass through FileClose_Action.
void Window1::closeEvent(QCloseEvent* event)
{
    Guarded(CatchWay::Beep, "", [&] {
        saveLayout();
        event->accept();
        QCoreApplication::quit();
    });
}

void Window1::setOtherRoutesSource(GeoSource* source)
{
    m_openRoutes->setSource(source);
}

void Window1::openRouteFiles(const QStringList& files)
{
    Guarded(CatchWay::Beep, "", [&] {
        QList<RouteRecord> routes;
        // The results that could not be read, and the files that gave no route at all.
        QStringList problems;
        QStringList unopened;
        // Each file's problems say its name when there are several files.
        const bool nameFiles = files.size() > 1;
        for (const QString& name : files) {
            const QString shownName = QFileInfo(name).fileName();
            const QString prefix = nameFiles ? shownName + QStringLiteral(": ") : QString();
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) {
                unopened.append(
                    QStringLiteral("cannot open %1: %2").arg(shownName, file.errorString()));
                continue;
            }
            Expected<RouteFile> read = RouteFileReader::read(file);
            if (!read) {
                unopened.append(QStringLiteral("%1: %2").arg(shownName, Text::Plain(read.error())));
                continue;
            }
            for (const QString& problem : std::as_const(read.value().problems))
                problems.append(prefix + Text::Plain(problem));
            routes.append(std::move(read.value().routes));
        }
        if (routes.isEmpty()) {
            m_status->showMessage(
                QStringLiteral("No route opened: %1")
                    .arg(unopened.isEmpty() ? QStringLiteral("no file given")
                                            : unopened.join(QStringLiteral("; "))));
            return;
        }
        m_openRoutes->open(std::move(routes));
        m_openProblems = problems;
        m_unopenedFiles = unopened;
        showOpenRoute(0);
        m_openProblems.clear();
        m_unopenedFiles.clear();
    });
}

QString Window1::openRoutesText() const
{
    const int count = m_openRoutes->count();
    QString text
        = count == 1 ? QStringLiteral("1 route open") : QStringLiteral("%1 routes open").arg(count);
    if (m_openRoutes->shown() >= 0)
        text += QStringLiteral(", showing ") + m_openRoutes->at(m_openRoutes->shown()).label;
    if (!m_openProblems.isEmpty())
        text += (m_openProblems.size() == 1 ? QStringLiteral("; 1 result could not be read: ")
                                            : QStringLiteral("; %1 results could not be read: ")
                                                  .arg(m_openProblems.size()))
            + m_openProblems.join(QStringLiteral("; "));
    if (!m_unopenedFiles.isEmpty())
        text += QStringLiteral("; not opened: ") + m_unopenedFiles.join(QStringLiteral("; "));
    return text;
}

void Window1::showOpenRoute(int index)
{
    Guarded(CatchWay::Beep, "", [&] {
        if (index < 0 || index >= m_openRoutes->count())
            return;
        // As Start does before a trace: the tracer, the source, the rows and the model afresh.
        prepareTrace();
        m_openRoutes->setShown(index);
        m_loadingRoute = true;
        m_route->load(m_openRoutes->at(index).record);
        m_loadingRoute = false;
        m_status->showMessage(openRoutesText());
        Canvas1->update();
    });
    m_loadingRoute = false;
}

void Window1::chooseRouteFiles()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Open Routes"),
        QString(), QStringLiteral("Routes (*.json *.jsonl *.ndjson);;All files (*)"));
    if (!files.isEmpty())
        openRouteFiles(files);
}

bool Window1::saveRoute(const QString& file)
{
    return GuardedValue(CatchWay::Beep, "", false, [&] {
        if (m_route->hops().isEmpty()) {
            m_status->showMessage(QStringLiteral("No route to save"));
            return false;
        }
        QSaveFile out(file);
        const QByteArray json = ReportFormats::json(*m_route);
        if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
            m_status->showMessage(QStringLiteral("Cannot save the route to %1: %2")
                                      .arg(QFileInfo(file).fileName(), out.errorString()));
            return false;
        }
        m_status->showMessage(
            QStringLiteral("Saved the route to %1").arg(QFileInfo(file).fileName()));
        return true;
    });
}

void Window1::chooseSaveFile()
{
    if (m_route->hops().isEmpty()) {
        m_status->showMessage(QStringLiteral("No route to save"));
        return;
    }
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save Route"), QString(),
        QStringLiteral("Routes (*.json);;All files (*)"));
    if (!file.isEmpty())
        saveRoute(file);
}

namespace {

// The local files among the dropped URLs, in their order.
QStringList droppedFiles(const QMimeData* data)
{
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    return files;
}

} // namespace

void Window1::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Window1::dropEvent(QDropEvent* event)
{
    const QStringList files = droppedFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    openRouteFiles(files);
}
