// The main window at rest: nothing ticks and nothing is drawn while it waits, and a watch
// redraws only what its cycles change.
#include "ScriptedGeoSource.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/CaretRest.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Counts the timer, paint and update-request events of the whole application, by receiver and
// by each of its ancestors.
class EventTally : public QObject {
public:
    EventTally() { qApp->installEventFilter(this); }
    ~EventTally() override { qApp->removeEventFilter(this); }
    Q_DISABLE_COPY_MOVE(EventTally)

    int count(QEvent::Type type) const { return m_counts.value({ type, nullptr }); }
    // Events of receiver and of the objects inside it.
    int count(QEvent::Type type, const QObject* within) const
    {
        return m_counts.value({ type, within });
    }
    int animationTimers() const { return m_animationTimers; }
    QList<QRect> paintedRects(const QObject* receiver) const { return m_painted.values(receiver); }

    // "QTimer in RouteWatch: 3, QProgressBar TraceBusy in TraceStatusLine: 60", for a message.
    QString describe(QEvent::Type type) const
    {
        QStringList parts;
        for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
            if (it.key().first == type)
                parts.append(QStringLiteral("%1: %2").arg(it.key().second).arg(it.value()));
        return parts.join(QStringLiteral(", "));
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Timer && type != QEvent::Paint && type != QEvent::UpdateRequest)
            return false;
        // Qt's pixmap cache trims itself once, half a minute after it last took a picture,
        // and then stops: housekeeping of the toolkit's, not a tick.
        if (type == QEvent::Timer && receiver->inherits("QPMCache"))
            return false;
        ++m_counts[{ type, nullptr }];
        for (const QObject* within = receiver; within; within = within->parent())
            ++m_counts[{ type, within }];
        ++m_names[{ type, nameOf(receiver) }];
        if (type == QEvent::Timer && receiver->inherits("QAnimationDriver"))
            ++m_animationTimers;
        if (type == QEvent::Paint)
            m_painted.insert(receiver, static_cast<QPaintEvent*>(event)->rect());
        return false;
    }

private:
    static QString nameOf(const QObject* receiver)
    {
        QString name = QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty())
            name += QLatin1Char(' ') + receiver->objectName();
        if (receiver->parent())
            name += QStringLiteral(" in ")
                + QString::fromLatin1(receiver->parent()->metaObject()->className());
        return name;
    }

    QHash<std::pair<QEvent::Type, const QObject*>, int> m_counts;
    QMultiHash<const QObject*, QRect> m_painted;
    QMap<std::pair<QEvent::Type, QString>, int> m_names;
    int m_animationTimers = 0;
};

// Six hops a moment apart, as the real tool prints them; the second loses a probe in every
// other cycle, so that its loss changes from cycle to cycle.
const QByteArray kSixHops
    = "n=$(cat \"$0.n\" 2>/dev/null || echo 0); echo $((n + 1)) > \"$0.n\"\n"
      "if [ $((n % 2)) -eq 1 ]; then two='2 ms  *'; else two='2 ms  2 ms'; fi\n"
      "echo 'traceroute to x (198.51.100.7), 30 hops max'\n"
      "printf ' 1  203.0.113.1  1 ms  1 ms\\n'; sleep 0.05\n"
      "printf \" 2  203.0.113.2  $two\\n\"; sleep 0.05\n"
      "printf ' 3  198.51.100.3  3 ms  3 ms\\n'; sleep 0.05\n"
      "printf ' 4  198.51.100.4  4 ms  4 ms\\n'; sleep 0.05\n"
      "printf ' 5  198.51.100.5  5 ms  5 ms\\n'; sleep 0.05\n"
      "printf ' 6  198.51.100.7  6 ms  6 ms\\n'";

} // namespace

class TestWindow1Idle : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Window1> window;
    ScriptedGeoSource* source = nullptr;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        window = std::make_unique<Window1>();
        source = new ScriptedGeoSource(ScriptedGeoSource::Answers::AtOnce);
        window->setCaida(source);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        home.reset();
    }

    // A window that waits wakes for nothing: no timer and no repaint in ten seconds, once the
    // address field's caret has come to rest. A key sets the caret blinking again.
    void idle_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing traced") << QString();
        QTest::newRow("after a trace") << QStringLiteral("trace");
        QTest::newRow("after a watch and Reset") << QStringLiteral("watch");
    }

    void idle()
    {
        QFETCH(QString, before);
        StandInTraceroute tool(kSixHops);
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        window->EditField1->setText(QStringLiteral("x"));
        if (before == QStringLiteral("trace")) {
            QSignalSpy finished(&window->route(), &RouteModel::finished);
            QTest::keyClick(window->EditField1, Qt::Key_Return);
            QVERIFY(finished.wait(10000));
            QCOMPARE(window->ListBox1->ListCount(), 6);
        } else if (before == QStringLiteral("watch")) {
            QTest::keyClick(
                window->EditField1, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_VERIFY_WITH_TIMEOUT(window->route().cycle() >= 2, 10000);
            window->buttons_Action(1);
            QVERIFY(!window->isWatching());
        }
        QVERIFY(!window->statusLine().isBusy());
        QVERIFY(window->EditField1->hasFocus());
        QTest::qWait(CaretRest::kRestAfterMs + 1000);
        {
            EventTally tally;
            QTest::qWait(10000);
            QVERIFY2(tally.count(QEvent::Timer) == 0, qPrintable(tally.describe(QEvent::Timer)));
            QVERIFY2(tally.count(QEvent::Paint) == 0, qPrintable(tally.describe(QEvent::Paint)));
            QVERIFY2(tally.count(QEvent::UpdateRequest) == 0,
                qPrintable(tally.describe(QEvent::UpdateRequest)));
        }
        EventTally tally;
        QTest::keyClick(window->EditField1, Qt::Key_End);
        QTRY_VERIFY2(tally.count(QEvent::Timer, window->EditField1) >= 2,
            qPrintable(tally.describe(QEvent::Timer)));
    }

    // A watch keeps its mark still and redraws what its cycles change: a row when its hop
    // changes, never the whole list, and the map at most once a cycle, only when its loss
    // rings change.
    void watch_data()
    {
        QTest::addColumn<bool>("ringByLoss");
        QTest::newRow("no rings") << false;
        QTest::newRow("rings by loss") << true;
    }

    void watch()
    {
        QFETCH(bool, ringByLoss);
        window->setRingByLoss(ringByLoss);
        StandInTraceroute tool(kSixHops);
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        window->EditField1->setText(QStringLiteral("x"));
        QTest::keyClick(
            window->EditField1, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window->isWatching());
        // The first cycle lists the hops and locates them; the later ones only update them.
        QTRY_VERIFY_WITH_TIMEOUT(window->route().cycle() >= 2, 10000);
        QCOMPARE(window->ListBox1->ListCount(), 6);
        QAbstractItemModel* rows = window->ListBox1->model();
        QSignalSpy cellsChanged(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
        QSignalSpy relaid(rows, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy cycleEnds(&window->route(), &RouteModel::traceCompleted);
        EventTally tally;
        QTRY_VERIFY_WITH_TIMEOUT(cycleEnds.size() >= 4, 20000);
        const int cycles = int(cycleEnds.size());
        QVERIFY(window->statusLine().isBusy());
        QVERIFY2(window->statusLine().text().startsWith(QStringLiteral("Watching x: cycle ")),
            qPrintable(window->statusLine().text()));

        // Nothing moves on its own while the watch runs.
        QVERIFY2(tally.animationTimers() == 0, qPrintable(tally.describe(QEvent::Timer)));
        QVERIFY2(
            tally.count(QEvent::Timer) <= 6 * cycles, qPrintable(tally.describe(QEvent::Timer)));
        for (const char* indicator : { "TraceBusy", "WatchMark" }) {
            const auto* shown = window->statusLine().findChild<QWidget*>(indicator);
            QVERIFY(shown);
            QVERIFY2(tally.count(QEvent::Paint, shown) <= cycles + 1,
                qPrintable(tally.describe(QEvent::Paint)));
        }

        // Each change is a cell of one row; the rows stay as they are.
        QVERIFY(!cellsChanged.isEmpty());
        for (const QList<QVariant>& change : std::as_const(cellsChanged)) {
            const auto from = change.at(0).value<QModelIndex>();
            const auto to = change.at(1).value<QModelIndex>();
            QCOMPARE(to, from);
        }
        QCOMPARE(reset.size() + relaid.size() + inserted.size() + removed.size(), 0);
        QWidget* list = window->ListBox1->viewport();
        for (const QRect& painted : tally.paintedRects(list))
            QVERIFY2(painted.height() < list->height(),
                qPrintable(QStringLiteral("%1 of %2").arg(painted.height()).arg(list->height())));

        const int mapPaints = tally.count(QEvent::Paint, window->Canvas1);
        QVERIFY2(mapPaints <= (ringByLoss ? cycles : 0), qPrintable(QString::number(mapPaints)));
        window->buttons_Action(1);
        QVERIFY(!window->statusLine().isBusy());
    }
};

QTEST_MAIN(TestWindow1Idle)

#include "tst_window1_idle.moc"
