// The main window on a real X server, driven by key presses through the server itself: what
// the offscreen platform cannot show (keyboard focus, the frame across the list) shows here.
#include "DisplayTestMain.h"
#include "RouterChain.h"
#include "StandInTraceroute.h"
#include "TempHome.h"
#include "TestDisplay.h"
#include "TestEnvironment.h"
#include "core/trace/RouteModel.h"
#include "core/trace/TraceRoute.h"
#include "gui/kit/ListBox.h"
#include "gui/mainwindow/TraceStatusLine.h"
#include "gui/mainwindow/Window1.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

TestDisplay* g_display = nullptr;

QStringList rows(const Window1& window)
{
    QStringList addresses;
    for (int row = 0; row < window.ListBox1->ListCount(); ++row)
        addresses.append(window.ListBox1->Cell(row, 0));
    return addresses;
}

} // namespace

class TestWindow1Display : public QObject {
    Q_OBJECT

private slots:
    void typeReturnTraceTwiceEnlarge()
    {
        HOPSCOPE_REQUIRE(g_display->isRunning(), g_display->unavailable());
        const QString unavailable = TestEnvironment::namespacesUnavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        TempHome home;
        RouterChain chain(
            { RouterChain::Hop::Public, RouterChain::Hop::Private10, RouterChain::Hop::Public });
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QVERIFY2(chain.enterClient(&error), qPrintable(error));
        QStringList expected;
        for (const QString& hop : chain.hopAddresses())
            if (!hop.startsWith(QStringLiteral("10.")))
                expected.append(hop);

        Window1 window;
        window.show();
        // Under a window manager on a busy machine, framing and mapping can take seconds.
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        const QString id = QString::number(window.winId());
        QVERIFY(g_display->xdotool({ "mousemove", "--window", id, "100", "200" }));
        QVERIFY(g_display->xdotool({ "windowfocus", "--sync", id }));
        QTRY_VERIFY(window.isActiveWindow());

        // Typed without a click: the prompt goes at the first key.
        QSignalSpy gong(&window, &Window1::EndGongPlayed);
        QVERIFY(g_display->xdotool({ "type", "--delay", "10", chain.destination() }));
        QTRY_COMPARE(window.EditField1->text(), chain.destination());
        QVERIFY(g_display->xdotool({ "key", "Return" }));
        QVERIFY(gong.wait(30000));
        QCOMPARE(rows(window), expected);

        // The same host again lists the same hops.
        QVERIFY(g_display->xdotool({ "key", "Return" }));
        QVERIFY(gong.wait(30000));
        QCOMPARE(rows(window), expected);
        chain.leaveClient();

        // Enlarged, the button bar's frame goes down with the window's bottom: the list's
        // pixels where it used to be are the list's own.
        window.resize(1000, 700);
        QTRY_COMPARE(window.centralWidget()->height(), 700);
        QTest::qWait(200);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QRect list(window.ListBox1->mapTo(&window, QPoint(0, 0)), window.ListBox1->size());
        const QRgb listBase = window.ListBox1->palette().color(QPalette::Base).rgb() & 0xffffff;
        int foreign = 0;
        for (int y = 400; y < list.bottom() - 10; ++y)
            for (const int x : { list.left() + 20, list.center().x(), list.right() - 20 })
                foreign += (shown.pixel(x, y) & 0xffffff) != listBase;
        QVERIFY2(list.bottom() > 520, qPrintable(QString::number(list.bottom())));
        QCOMPARE(foreign, 0);
        QVERIFY(window.GroupBox1->geometry().top() >= 600);
    }

    // A trace that fails says so in the status line and leaves the window free: the next
    // keys reach the address field, and the window manager's Alt+F4 closes the window.
    void failedTraceLeavesTheWindowFree()
    {
        HOPSCOPE_REQUIRE(g_display->isRunning(), g_display->unavailable());
        HOPSCOPE_REQUIRE(g_display->startWindowManager(),
            QStringLiteral("openbox is not installed (Debian package openbox)"));
        TempHome home;
        StandInTraceroute tool("echo 'example.test: Name or service not known' >&2; exit 2");
        QVERIFY(tool.isValid());
        Window1 window;
        window.TraceRoute1->setEnvironment(tool.environment());
        window.show();
        // Under a window manager on a busy machine, framing and mapping can take seconds.
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        const QString id = QString::number(window.winId());
        QVERIFY(g_display->xdotool({ "windowactivate", "--sync", id }));
        QTRY_VERIFY(window.isActiveWindow());
        QTRY_VERIFY(window.EditField1->hasFocus());

        QSignalSpy failed(&window, &Window1::TraceFailed);
        window.EditField1->setText(QStringLiteral("example.test"));
        QVERIFY(g_display->xdotool({ "key", "Return" }));
        QVERIFY(failed.wait(10000));
        QCOMPARE(window.statusLine().text(),
            QStringLiteral("The trace did not run: example.test: Name or service not known"));
        QTest::qWait(500);
        QVERIFY(g_display->xdotool({ "key", "End", "x" }));
        QTRY_COMPARE(window.EditField1->text(), QStringLiteral("example.testx"));
        QVERIFY(g_display->xdotool({ "key", "alt+F4" }));
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
    }

    // Escape stops a watch from the list, but an open menu takes its own Escape first.
    void escapeStopsTheWatchAfterTheMenu()
    {
        HOPSCOPE_REQUIRE(g_display->isRunning(), g_display->unavailable());
        TempHome home;
        StandInTraceroute tool(
            "echo 'traceroute to x (203.0.113.9), 30 hops max'\n"
            "printf ' 1  203.0.113.1  1 ms  1 ms\\n 2  203.0.113.9  2 ms  2 ms\\n'");
        QVERIFY(tool.isValid());
        Window1 window;
        window.TraceRoute1->setEnvironment(tool.environment());
        window.show();
        // Under a window manager on a busy machine, framing and mapping can take seconds.
        QVERIFY(QTest::qWaitForWindowExposed(&window, 20000));
        const QString id = QString::number(window.winId());
        QVERIFY(g_display->xdotool({ "windowfocus", "--sync", id }));
        QTRY_VERIFY(window.isActiveWindow());
        window.EditField1->setText(QStringLiteral("203.0.113.9"));
        window.startWatch();
        QTRY_VERIFY_WITH_TIMEOUT(window.route().cycle() >= 2, 10000);

        // The menu runs a loop of its own: the Escape for it is on its way with the click. One
        // that stays open is closed by the test, and fails it.
        QTimer::singleShot(5000, &window, [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        const QPoint inList = window.ListBox1->viewport()->mapTo(&window, QPoint(40, 10));
        QVERIFY(g_display->xdotool({ "mousemove", "--window", id, QString::number(inList.x()),
            QString::number(inList.y()), "click", "3", "sleep", "0.5", "key", "Escape" }));
        QSignalSpy shown(window.ListBox1, &QWidget::customContextMenuRequested);
        QTRY_COMPARE(shown.count(), 1);
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QVERIFY(window.isWatching());
        QTRY_VERIFY(window.ListBox1->hasFocus());
        QVERIFY(g_display->xdotool({ "key", "Escape" }));
        QTRY_VERIFY(!window.isWatching());
        QVERIFY2(window.statusLine().text().startsWith(QStringLiteral("Watched 203.0.113.9 for ")),
            qPrintable(window.statusLine().text()));
        QCOMPARE(window.ListBox1->ListCount(), 2);
    }
};

int main(int argc, char** argv)
{
    return runOnTestDisplay<TestWindow1Display>(argc, argv, g_display);
}

#include "tst_window1_display.moc"
