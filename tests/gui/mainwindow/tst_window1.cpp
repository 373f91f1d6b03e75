#include "ProcessTree.h"
#include "RouterChain.h"
#include "ScriptedGeoSource.h"
#include "StandInDns.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/Canvas.h"
#include "gui/kit/ListBox.h"
#include "gui/kit/gCanvasButton.h"
#include "gui/mainwindow/HopListExtras.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <unistd.h>

namespace {

QStringList rows(const Window1& window)
{
    QStringList addresses;
    for (int row = 0; row < window.ListBox1->ListCount(); ++row)
        addresses.append(window.ListBox1->Cell(row, 0));
    return addresses;
}

QRect inContent(const QWidget* control, const Window1& window)
{
    // Mapped to the central widget, so places compare alike for controls nested in the splitter or
    // a group and for those directly on the window.
    return QRect(control->mapTo(window.centralWidget(), QPoint(0, 0)), control->size());
}

bool traceroutesRunning()
{
    for (const qint64 pid : ProcessTree::descendants(::getpid()))
        if (ProcessTree::processName(pid) == QStringLiteral("traceroute"))
            return true;
    return false;
}

void clickButton(Window1& window, int index)
{
    // The middle of a button of 48 by 48. Index 0 is help, 1 is Reset and 2 is Start.
    QTest::mouseClick(window.buttons[index], Qt::LeftButton, {}, QPoint(24, 24));
}

} // namespace

class TestWindow1 : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    std::unique_ptr<Window1> window;
    // Created in init and handed to the window; nothing in this class deletes it, and tests use it
    // while the window lives.
    ScriptedGeoSource* source = nullptr;

private slots:
    void init()
    {
        // The home has to be in place before the window, whose constructor already looks into the
        // application's data folder.
        home = std::make_unique<TempHome>();
        window = std::make_unique<Window1>();
        source = new ScriptedGeoSource;
        window->setCaida(source);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        // The reverse of the order in init, so the window does not outlive the home it uses.
        window.reset();
        home.reset();
    }

    void controlsWhereTheyBelong()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Hopscope"));
        QCOMPARE(window->centralWidget()->size(), QSize(780, 510));
        QCOMPARE(inContent(window->ListBox1, *window), QRect(0, 0, 220, 376));
        QCOMPARE(inContent(window->EditField1, *window), QRect(0, 380, 220, 20));
        QCOMPARE(inContent(window->Canvas1, *window), QRect(250, 0, 530, 360));
        QCOMPARE(inContent(window->ScrollBar2, *window), QRect(250, 360, 530, 16));
        QCOMPARE(inContent(window->PopupMenu1, *window), QRect(250, 380, 530, 20));
        QCOMPARE(inContent(window->GroupBox1, *window), QRect(0, 410, 780, 100));
        const QList<QPoint> buttonPlaces = { { 26, 422 }, { 606, 422 }, { 706, 422 } };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(inContent(window->buttons[i], *window), QRect(buttonPlaces[i], QSize(48, 48)));
            QCOMPARE(inContent(window->caption[i], *window).center().x(),
                inContent(window->buttons[i], *window).center().x());
        }

        // Widening and heightening: help stays bottom-left, the others bottom-right, the map grows.
        window->resize(window->width() + 200, window->height() + 100);
        // Retried, because a resize may reach the layout later than the call returns.
        QTRY_COMPARE(window->centralWidget()->size(), QSize(980, 610));
        // Help moves down alone, 422 + 100 = 522, while Start also moves right by the added width,
        // 706 + 200 = 906.
        QCOMPARE(inContent(window->buttons[0], *window).topLeft(), QPoint(26, 522));
        QCOMPARE(inContent(window->buttons[2], *window).topLeft(), QPoint(906, 522));
        QCOMPARE(inContent(window->caption[2], *window).topLeft(), QPoint(880, 575));
        QCOMPARE(inContent(window->EditField1, *window), QRect(0, 480, 220, 20));
        QCOMPARE(inContent(window->Canvas1, *window), QRect(250, 0, 730, 460));
        QCOMPARE(inContent(window->PopupMenu1, *window), QRect(250, 480, 730, 20));
        // The button bar's frame follows the window instead of lying across the list.
        QCOMPARE(inContent(window->GroupBox1, *window), QRect(0, 510, 980, 100));
    }

    // The splitter's bar is 445 high. However narrow the window (it takes no less than 442
    // pixels) and wherever the bar is dragged, both sides stay usable and the map-style menu
    // stays clear of the address field, inside the window.
    void splitterLimits_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 780;
        QTest::newRow("narrowest") << 442;
        QTest::newRow("narrower than it takes") << 300;
    }

    void splitterLimits()
    {
        QFETCH(int, width);
        QCOMPARE(inContent(window->WindowSplitter1->handle(1), *window), QRect(228, 0, 14, 445));
        QCOMPARE(window->minimumHeight(), 64);
        window->resize(width, window->height());
        QTRY_COMPARE(window->centralWidget()->width(), qMax(width, 442));
        for (const QList<int>& sizes : { QList<int> { 0, 2000 }, QList<int> { 2000, 0 } }) {
            window->WindowSplitter1->setSizes(sizes);
            QVERIFY(window->ListBox1->width() >= 100);
            QVERIFY(window->Canvas1->width() >= 150);
            QVERIFY(window->PopupMenu1->width() >= 150);
            const QRect field = inContent(window->EditField1, *window);
            const QRect menu = inContent(window->PopupMenu1, *window);
            QVERIFY2(menu.left() > field.right() && menu.right() < window->centralWidget()->width(),
                qPrintable(QStringLiteral("menu %1 to %2, field to %3")
                               .arg(menu.left())
                               .arg(menu.right())
                               .arg(field.right())));
        }
    }

    // The address field has the focus at once, so typing replaces the prompt; Return
    // starts the trace, and every control has a name for assistive tools.
    void keyboard()
    {
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QCOMPARE(QApplication::focusWidget(), window->EditField1);
        // Typed without clearing the field: the text comes out clean because the prompt is
        // selected when the window opens.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("example.test"));
        QCOMPARE(window->EditField1->text(), QStringLiteral("example.test"));

        StandInTraceroute tool("printf ' 1  203.0.113.1  1 ms  1 ms\\n'");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        QTest::keyClick(window->EditField1, Qt::Key_Return);
        QVERIFY(gong.wait(10000));
        QCOMPARE(rows(*window), QStringList { "203.0.113.1" });

        // Tab goes from the field to Start, which Space presses.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->buttons[2]);
        QTest::keyClick(window->buttons[2], Qt::Key_Space);
        QVERIFY(gong.wait(10000));
        // Still one row: a second trace replaces the list instead of adding to it.
        QCOMPARE(rows(*window), QStringList { "203.0.113.1" });

        for (QWidget* control : std::initializer_list<QWidget*> { window->ListBox1,
                 window->EditField1, window->Canvas1, window->ScrollBar2, window->PopupMenu1 })
            QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
    }

    // Start and Reset take the old route off the map at once, not at some later repaint.
    void startAndResetRedrawTheMap_data()
    {
        QTest::addColumn<int>("button");
        // The numbers are indices into the window's buttons.
        QTest::newRow("Reset") << 1;
        QTest::newRow("Start") << 2;
    }

    void startAndResetRedrawTheMap()
    {
        QFETCH(int, button);
        // Reports no hop for 5 seconds, so the repaint that is checked cannot come from a newly
        // listed one.
        StandInTraceroute tool("sleep 5");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        window->ListBox1->AddRow(QStringLiteral("203.0.113.1"));
        window->ListBox1->AddRow(QStringLiteral("203.0.113.2"));
        window->Caida_GotLocation("203.0.113.1", "", "", "", "40", "20");
        window->Caida_GotLocation("203.0.113.2", "", "", "", "40", "60");
        QSignalSpy painted(window->Canvas1, &Canvas::Paint);
        // Lets the repaints from the setup happen and settle, then clears the count, so that a
        // later signal belongs to the click.
        QTRY_VERIFY(painted.count() > 0);
        QTest::qWait(50);
        painted.clear();
        clickButton(*window, button);
        QTRY_VERIFY_WITH_TIMEOUT(painted.count() > 0, 2000);
        const QImage shown
            = window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The old route ran along row 100 from x 40 to x 120, so x 60 would be yellow if it were
        // still there.
        QCOMPARE(shown.pixel(60, 100) == qRgb(255, 255, 0), false);
        window->buttons_Action(1);
    }

    void controlsAsTheyOpen()
    {
        // The seven columns of the hop list, then Hop, Times, Loss, AS and Name, hidden until
        // shown.
        const QStringList headings = { "IP Address", "Time", "City", "State", "Country", "Latitude",
            "Longtitude", "Hop", "Times", "Loss", "AS", "Name" };
        QCOMPARE(window->ListBox1->columnCount(), 12);
        for (int column = 0; column < 12; ++column) {
            QCOMPARE(window->ListBox1->headerItem()->text(column), headings[column]);
            QCOMPARE(window->ListBox1->isColumnHidden(column),
                !(column == 0 || column == 3 || column == 4));
        }
        QVERIFY(!window->ListBox1->isSortingEnabled());
        QCOMPARE(window->EditField1->selectedText(), QStringLiteral("Enter the address here."));
        QCOMPARE(window->PopupMenu1->count(), 8);
        QCOMPARE(window->PopupMenu1->itemText(3), QStringLiteral("Cloud Map"));
        QCOMPARE(window->PopupMenu1->currentIndex(), 0);
        QCOMPARE(window->ScrollBar2->maximum(), 100);
        QCOMPARE(window->ScrollBar2->pageStep(), 20);
        const QStringList titles = { "Show Help...", "Reset", "Start" };
        const QStringList tips
            = { "Show the help files for this program.", "Reset", "Start this procedure." };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(window->caption[i]->text(), titles[i]);
            QCOMPARE(window->buttons[i]->toolTip(), tips[i]);
            QVERIFY(!window->buttons[i]->composed().isNull());
        }
    }

    void hopFilter_data()
    {
        QTest::addColumn<QString>("lastipBefore");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("listed");

        // Addresses in 192.168 and 10 are dropped, as is a hop with no answer; one in 172.16 is
        // listed.
        QTest::newRow("private and unanswered hops")
            << "" << QStringList { "192.168.1.1", "10.0.0.1", "* *", "203.0.113.5", "172.16.4.4" }
            << QStringList { "203.0.113.5", "172.16.4.4" };
        // The asterisk of the lost probe is taken off before the filter, so the second entry is
        // dropped as private and the third as a repeat of the first.
        QTest::newRow("first probe lost, second answered")
            << "" << QStringList { "* 203.0.113.8", "* 192.168.1.1", "203.0.113.8" }
            << QStringList { "203.0.113.8" };
        QTest::newRow("repeat listed once")
            << "" << QStringList { "203.0.113.5", "203.0.113.5", "198.51.100.1" }
            << QStringList { "203.0.113.5", "198.51.100.1" };
        QTest::newRow("skipped hops between repeats do not count")
            << ""
            << QStringList { "203.0.113.5", "10.1.1.1", "* *", "203.0.113.5", "198.51.100.1",
                   "203.0.113.5" }
            << QStringList { "203.0.113.5", "198.51.100.1", "203.0.113.5" };
        // The comparison starts from lastip, so a value left there hides an equal first hop.
        QTest::newRow("last address of the previous trace")
            << "203.0.113.9" << QStringList { "203.0.113.9", "198.51.100.2" }
            << QStringList { "198.51.100.2" };
        QTest::newRow("prefix only")
            << "" << QStringList { "192.1688.1.1", "100.1.1.1" } << QStringList { "100.1.1.1" };
    }

    void hopFilter()
    {
        QFETCH(QString, lastipBefore);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, listed);
        window->lastip = lastipBefore;
        for (const QString& address : reported)
            window->TraceRoute1_GotStep(address, QStringLiteral("1 ms"));
        QCOMPARE(rows(*window), listed);
        QCOMPARE(source->queued, listed);
        for (int row = 0; row < window->ListBox1->ListCount(); ++row)
            QVERIFY(window->ListBox1->Cell(row, 1).isEmpty());
    }

    // Tracing the same host twice lists the same hops twice, also a route of one hop.
    void sameHostTwiceListsTheSameHops()
    {
        // The header line is no hop and the first router is private, which leaves one hop to list.
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.5), 30 hops max, 60 byte packets'\n"
            "printf ' 1  10.0.0.1  1 ms  1 ms\\n 2  203.0.113.5  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        for (int trace = 0; trace < 2; ++trace) {
            QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
            window->EditField1->setText(QStringLiteral("x"));
            clickButton(*window, 2);
            QVERIFY(gong.wait(10000));
            QCOMPARE(rows(*window), QStringList { "203.0.113.5" });
        }
    }

    void queuedAddressIsTrimmedRowIsNot()
    {
        window->TraceRoute1_GotStep(QStringLiteral(" 203.0.113.7 "), QString());
        QCOMPARE(rows(*window), QStringList { " 203.0.113.7 " });
        QCOMPARE(source->queued, QStringList { "203.0.113.7" });
    }

    void locationFillsTheFirstMatchingRow()
    {
        for (const char* address : { "203.0.113.5", "198.51.100.1", "203.0.113.5" })
            window->ListBox1->AddRow(QString::fromLatin1(address));
        window->Caida_GotLocation(
            "198.51.100.1", "Springfield", "Oregon", "US", "44.05", "-123.02");
        // An empty answer counts as a location but leaves the city blank, and the next answer for
        // the address goes to the same row.
        window->Caida_GotLocation("203.0.113.5", "", "", "", "", "");
        window->Caida_GotLocation("203.0.113.5", "Twice", "", "", "1", "2");
        window->Caida_GotLocation("192.0.2.99", "Nowhere", "", "", "", "");
        QCOMPARE(window->placecount, 3);
        QCOMPARE(window->ListBox1->Cell(1, 2), QStringLiteral("Springfield"));
        QCOMPARE(window->ListBox1->Cell(1, 6), QStringLiteral("-123.02"));
        QCOMPARE(window->ListBox1->Cell(0, 2), QStringLiteral("Twice"));
        // The second row with this address stays empty even after two answers, because the first
        // match takes them both.
        QCOMPARE(window->ListBox1->Cell(2, 2), QString());
    }

    void startRunsTheToolAndListsItsHops()
    {
        QTemporaryDir bin;
        QFile tool(bin.filePath(QStringLiteral("traceroute")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // Of the six hops, 1 and 2 are private, 4 did not answer and 5 repeats 3, so 3 and 6 are
        // left.
        tool.write(
            "#!/bin/sh\n"
            "echo 'traceroute to x (198.51.100.7), 30 hops max, 60 byte packets'\n"
            "printf ' 1  192.168.1.1  0.5 ms  0.4 ms\\n 2  10.0.0.1  1 ms  1 ms\\n'\n"
            "printf ' 3  203.0.113.5  2 ms  2 ms\\n 4  * *\\n 5  203.0.113.5  3 ms  3 ms\\n'\n"
            "printf ' 6  198.51.100.7  4 ms  4 ms\\n'\n");
        // Closing writes out the buffered text, which has to be in the file before the script is
        // run.
        tool.close();
        tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The folder stands first in PATH, so the script is found ahead of an installed
        // traceroute, and the system's commands stay reachable.
        environment.insert(QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/bin:/bin"));
        window->TraceRoute1->setEnvironment(environment);

        // Leftovers of an earlier trace, all of which Start has to clear.
        window->ListBox1->AddRow(QStringLiteral("old row"));
        window->placecount = 4;
        source->busy = true;
        source->locations = { "old" };
        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        QSignalSpy failed(window.get(), &Window1::TraceFailed);
        window->EditField1->setText(QStringLiteral("  example.test  "));
        clickButton(*window, 2);
        // Checked before the event loop runs again, so the clearing has to happen inside the click
        // itself.
        QCOMPARE(window->placecount, 0);
        QVERIFY(!source->busy);
        QCOMPARE(source->closes, 1);
        QVERIFY(gong.wait(10000));
        QCOMPARE(gong.count(), 1);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(rows(*window), (QStringList { "203.0.113.5", "198.51.100.7" }));
        QCOMPARE(source->locations, (QStringList { "203.0.113.5", "198.51.100.7" }));
    }

    // The tool's own message reaches the user; nothing is listed; the gong is asked for.
    void unresolvableDestinationSaysWhy_data()
    {
        QTest::addColumn<QString>("destination");
        // Text that begins with a dash must reach the tool as a destination and not as one of its
        // options.
        QTest::newRow("option-like") << "-V";
        QTest::newRow("empty") << "";
        QTest::newRow("unknown host") << "no-such-host.invalid";
    }

    void unresolvableDestinationSaysWhy()
    {
        QFETCH(QString, destination);
        HOPSCOPE_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("traceroute")).isEmpty(),
            QStringLiteral("traceroute is not installed (Debian package traceroute)"));
        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        QSignalSpy failed(window.get(), &Window1::TraceFailed);
        window->EditField1->setText(destination);
        clickButton(*window, 2);
        QVERIFY(gong.wait(15000));
        QCOMPARE(window->ListBox1->ListCount(), 0);
        QCOMPARE(failed.count(), 1);
        const QString message = failed.at(0).at(0).toString();
        QVERIFY2(
            message.contains(QStringLiteral("Name or service not known")), qPrintable(message));
        // Said in the status line; no box stands in the way of the next try.
        QVERIFY2(window->statusLine().text().startsWith(QStringLiteral("The trace did not run: "))
                && window->statusLine().text().contains(
                    QStringLiteral("Name or service not known")),
            qPrintable(window->statusLine().text()));
        QTest::qWait(100);
        QCOMPARE(window->findChildren<QMessageBox*>().size(), 0);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    // Hops listed before the tool fails stay, and the message says the trace stopped.
    void failureAfterHopsKeepsTheRows()
    {
        StandInTraceroute tool("printf ' 1  203.0.113.1  1 ms  1 ms\\n'\n"
                               "echo 'send failed: Network is unreachable' >&2\nexit 1");
        QVERIFY(tool.isValid());
        window->TraceRoute1->setEnvironment(tool.environment());
        QSignalSpy failed(window.get(), &Window1::TraceFailed);
        window->EditField1->setText(QStringLiteral("example.test"));
        clickButton(*window, 2);
        QVERIFY(failed.wait(10000));
        QCOMPARE(rows(*window), QStringList { "203.0.113.1" });
        QCOMPARE(window->statusLine().text(),
            QStringLiteral("The trace stopped: send failed: Network is unreachable"));
        QTest::qWait(100);
        QCOMPARE(window->findChildren<QMessageBox*>().size(), 0);
    }

    void resetEmptiesEverything()
    {
        // State is filled in by hand first, so that finding it empty afterwards shows Reset's
        // work.
        window->ListBox1->AddRow(QStringLiteral("203.0.113.5"));
        window->placecount = 1;
        window->TraceRoute1->data = QStringLiteral("half a line");
        source->busy = true;
        source->currentlocation = QStringLiteral("203.0.113.5");
        source->html = QStringLiteral("<html>");
        source->locations = { "198.51.100.1" };
        window->lastip = QStringLiteral("203.0.113.5");
        clickButton(*window, 1);
        QCOMPARE(window->ListBox1->ListCount(), 0);
        QCOMPARE(window->placecount, 0);
        QCOMPARE(source->closes, 1);
        QVERIFY(source->locations.isEmpty());
        QVERIFY(source->html.isEmpty());
        QVERIFY(!source->busy);
        QVERIFY(source->currentlocation.isEmpty());
        QVERIFY(window->TraceRoute1->data.isEmpty());
        // The last address survives Reset, unlike the rest.
        QCOMPARE(window->lastip, QStringLiteral("203.0.113.5"));
    }

    // The real traceroute over routers in network namespaces.
    void realTraceOverRouterChain()
    {
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain({ RouterChain::Hop::Public, RouterChain::Hop::Private10,
            RouterChain::Hop::Silent, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        // The trace is started between enterClient and leaveClient, so that the tool runs inside
        // the chain's network.
        QVERIFY2(chain.enterClient(&error), qPrintable(error));

        QStringList expected;
        // The window lists neither silent hops, which the chain reports as an asterisk, nor
        // private ones, so both are left out of the expectation.
        for (const QString& hop : chain.hopAddresses())
            if (hop != QStringLiteral("*") && !hop.startsWith(QStringLiteral("10.")))
                expected.append(hop);
        QCOMPARE(expected.size(), 3);

        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        window->EditField1->setText(chain.destination());
        clickButton(*window, 2);
        // A long limit, because the tool waits for its timeouts at the silent router.
        QVERIFY(gong.wait(60000));
        QCOMPARE(rows(*window), expected);
        QCOMPARE(source->queued, expected);

        chain.leaveClient();
    }

    // The hops' names come from the nameserver as they come: a silent one delays neither the
    // trace nor the window, and an answering one fills the Name column and the details,
    // cleaned of control characters.
    void namesAsTheyCome_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("answering") << false;
        QTest::newRow("silent") << true;
    }

    void namesAsTheyCome()
    {
        QFETCH(bool, silent);
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain({ RouterChain::Hop::Public, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        // The tests' resolver file names 127.0.0.1: in the client's namespace, this server.
        StandInDns dns;
        QString why;
        QVERIFY2(dns.listen(QStringLiteral("127.0.0.1"), 53, &why), qPrintable(why));
        dns.setSilent(silent);
        const QStringList hops = chain.hopAddresses();
        dns.setName(hops[0], "r1.fra3.example.net");
        dns.setName(hops[1], "bell\x07.example.net");

        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        window->EditField1->setText(chain.destination());
        clickButton(*window, 2);
        QVERIFY(gong.wait(60000));
        QCOMPARE(rows(*window), hops.mid(0, 3));
        const auto nameOf = [this](int row) {
            return window->ListBox1->topLevelItem(row)->text(HopListExtras::NameColumn);
        };
        if (silent) {
            // The trace ended while its names were still asked for.
            QVERIFY(!window->route().namesSettled());
            QTRY_VERIFY_WITH_TIMEOUT(window->route().namesSettled(), 10000);
            QCOMPARE(nameOf(0), QString());
        } else {
            QTRY_COMPARE(nameOf(0), QStringLiteral("r1.fra3.example.net"));
            QTRY_COMPARE(nameOf(1), QStringLiteral("bell\\007.example.net"));
            QVERIFY(window->ListBox1->topLevelItem(0)->toolTip(0).contains(
                QStringLiteral("Name: r1.fra3.example.net")));
        }
        chain.leaveClient();
    }

    // Reset in the middle of a trace stops the tool and leaves no process behind.
    void resetStopsARunningTrace()
    {
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        RouterChain chain({ RouterChain::Hop::Public, RouterChain::Hop::Public });
        // With no answer from the destination the tool keeps probing, so it is still running when
        // Reset is clicked.
        chain.setDestinationSilent(true);
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        QSignalSpy gong(window.get(), &Window1::EndGongPlayed);
        window->EditField1->setText(chain.destination());
        clickButton(*window, 2);
        QTRY_VERIFY_WITH_TIMEOUT(window->ListBox1->ListCount() >= 1, 20000);
        QVERIFY(traceroutesRunning());
        clickButton(*window, 1);
        QCOMPARE(window->ListBox1->ListCount(), 0);
        // Checked without waiting: the tool has to be gone by the time the click returns.
        QVERIFY(!traceroutesRunning());
        QCOMPARE(ProcessTree::childProcesses(::getpid()), QList<qint64>());
        // Gives output or an end signal still on its way time to arrive; neither may add a row or
        // sound the gong.
        QTest::qWait(200);
        QCOMPARE(window->ListBox1->ListCount(), 0);
        QCOMPARE(gong.count(), 0);
        chain.leaveClient();
    }

    // Opening the window removes a stale live map from the application's folder only.
    void staleLiveMapRemovedOnOpen()
    {
        const QString folder = home->dataFolder() + QStringLiteral("/Hopscope");
        QVERIFY(QDir().mkpath(folder));
        const QString stale = folder + QStringLiteral("/livemap.jpg");
        const QString elsewhere = home->path() + QStringLiteral("/livemap.jpg");
        for (const QString& path : { stale, elsewhere }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old map");
        }
        // The window made in init opened before the file was written, so a second one is needed to
        // see the removal.
        Window1 another;
        QCOMPARE(another.map, stale);
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(elsewhere));
        QVERIFY(another.mapimage.isNull());
    }

    // Located hops are joined in yellow on the canvas; the answers repaint it.
    void routeDrawnOnTheCanvas()
    {
        window->ListBox1->AddRow(QStringLiteral("203.0.113.1"));
        window->ListBox1->AddRow(QStringLiteral("203.0.113.2"));
        window->Caida_GotLocation("203.0.113.1", "", "", "", "40", "20");
        window->Caida_GotLocation("203.0.113.2", "", "", "", "40", "60");
        // Counts pixels of the exact route colour. A line from x 40 to x 120 gives about 80, so
        // the 70 asked for below leaves some room.
        const auto yellowPixels = [](const QImage& picture) {
            int count = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    count += picture.pixel(x, y) == qRgb(255, 255, 0);
            return count;
        };
        const QImage shown
            = window->Canvas1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Longitudes 20 to 60 at half size: x from 40 to 120, on row 100.
        QVERIFY(yellowPixels(shown) >= 70);
        QCOMPARE(shown.pixel(60, 100), qRgb(255, 255, 0));
        window->PopupMenu1->setCurrentIndex(3);
        QCOMPARE(window->canvasPicture(QSize(530, 360)).pixel(60, 100), qRgb(255, 255, 0));
        // Reset drops the route at the next repaint.
        clickButton(*window, 1);
        // Rendered anew at the canvas's size, so the result does not depend on when the widget
        // repaints.
        QCOMPARE(yellowPixels(window->canvasPicture(QSize(530, 360))), 0);
    }

    void closingTheWindowQuits()
    {
        // Runs once the event loop below has started, since closing earlier would come before
        // there is anything to quit.
        QTimer::singleShot(0, window.get(), [this] { window->close(); });
        // If closing does not quit, this ends the loop after 5 seconds with 99, and the comparison
        // fails instead of hanging.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

QTEST_MAIN(TestWindow1)
#include "tst_window1.moc"
