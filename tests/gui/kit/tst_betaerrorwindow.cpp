/*
 * Throws inside Guarded and GuardedValue with CatchWay::Report and checks the modal window that
 * reports it: its text, its mail link, the ways of closing it and its Quit button. The guarded
 * call returns only once that window has closed, so a test first hands whenModal the callback that
 * will act on the window, then sets a time limit, and throws last. Results travel out of the
 * callbacks through captured locals, which are checked after the guarded call has returned.
 */
#include "TempHome.h"
#include "UrlCatcher.h"
#include "WhenModal.h"
#include "core/base/ErrorConvention.h"
#include "gui/kit/gBetaErrorWindow.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>
#include <stdexcept>

using namespace gBrindlewickGlobals;

namespace {

// The expected label text in full; the space before the line break counts, since the tests compare
// for equality.
QString reportText(const QString& tag)
{
    return QStringLiteral("Hopscope has had an unexpected error occur: \n") + tag;
}

// Counts only visible windows, so one that is closed but not yet deleted adds 0.
int openReportWindows()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += qobject_cast<gBetaErrorWindow*>(widget) && widget->isVisible() ? 1 : 0;
    return count;
}

} // namespace

class TestBetaErrorWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Made anew for each test, so the count of caught addresses starts from none.
    std::unique_ptr<UrlCatcher> catcher;

private slots:
    void initTestCase() { gBetaErrorWindow::install(); }

    void init()
    {
        home = std::make_unique<TempHome>();
        catcher = std::make_unique<UrlCatcher>(QStringLiteral("mailto"));
        // Set again each time because nothingShownWhenReportsAreOff leaves the switch off.
        setShowBetaErrors(true);
    }

    void cleanup()
    {
        catcher.reset();
        home.reset();
    }

    void reportNamesTheTagAndMailsIt()
    {
        QObject guard;
        bool stillOpenAfterMail = false;
        whenModal<gBetaErrorWindow>(&guard, [&](gBetaErrorWindow* window) {
            QCOMPARE(window->windowTitle(), QStringLiteral("Beta Error"));
            QCOMPARE(window->size(), QSize(300, 158));
            // Equal minimum and maximum sizes mean the user cannot resize the window.
            QCOMPARE(window->minimumSize(), window->maximumSize());
            QCOMPARE(window->msg, QStringLiteral("CB/E/P"));
            QCOMPARE(window->StaticText1->text(), reportText(QStringLiteral("CB/E/P")));
            QCOMPARE(window->StaticText2->text(), QStringLiteral("eMail"));
            QVERIFY(window->PushButton1->isDefault());
            QTest::mouseClick(window->StaticText2, Qt::LeftButton, {}, QPoint(140, 10));
            // Read before the next click closes the window: mailing alone must leave the report
            // open.
            stillOpenAfterMail = window->isVisible();
            QTest::mouseClick(window->PushButton2, Qt::LeftButton);
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        bool before = false;
        bool after = false;
        Guarded(CatchWay::Report, "CB/E/P", [&] {
            before = true;
            throw std::runtime_error("drawing failed");
            after = true;
        });
        QVERIFY(!forced);
        // The throw must abandon the rest of the body, so the second flag stays false.
        QVERIFY(before && !after);
        QVERIFY(stillOpenAfterMail);
        QVERIFY(gBetaErrorWindow::current() == nullptr);

        QCOMPARE(catcher->urls.size(), 1);
        const QUrl url = catcher->urls.first();
        QVERIFY(url.isValid());
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), QString::fromUtf8(kSupportMailAddress));
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
            QStringLiteral("Hopscope Error Report: CB/E/P"));
        // Checks the encoded form too, where the tag CB/E/P has to appear as CB%2FE%2FP and spaces
        // as %20.
        QVERIFY(
            url.toString(QUrl::FullyEncoded)
                .endsWith(QStringLiteral("?subject=Hopscope%20Error%20Report%3A%20CB%2FE%2FP")));
    }

    void closingLetsTheHandlerReturn_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("Continue") << "continue";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close command") << "close";
    }

    // Whichever way the window is closed, the guarded call must come back with its fallback value,
    // here -1.
    void closingLetsTheHandlerReturn()
    {
        QFETCH(QString, way);
        QObject guard;
        whenModal<gBetaErrorWindow>(&guard, [&](gBetaErrorWindow* window) {
            if (way == QStringLiteral("continue"))
                QTest::mouseClick(window->PushButton2, Qt::LeftButton);
            else if (way == QStringLiteral("escape"))
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QCOMPARE(window->FileClose_Action(), false);
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        // The lambda spells out its int result because a body that only throws would be deduced as
        // void.
        const int answer = GuardedValue(CatchWay::Report, "W1/MH/FC", -1,
            []() -> int { throw std::runtime_error("no window"); });
        QVERIFY(!forced);
        QCOMPARE(answer, -1);
        QVERIFY(gBetaErrorWindow::current() == nullptr);
    }

    // Raises a second report while the first is still open, from within the first one's callback.
    void secondReportShowsInTheSameWindow()
    {
        QObject guard;
        QPointer<gBetaErrorWindow> first;
        QPointer<gBetaErrorWindow> second;
        QString secondText;
        int windows = 0;
        bool innerReturned = false;
        whenModal<gBetaErrorWindow>(&guard, [&](gBetaErrorWindow* window) {
            first = window;
            // Has to be scheduled before the inner Guarded call, which blocks until the window
            // closes; the timer then fires while that call is waiting.
            QTimer::singleShot(50, &guard, [&] {
                second = gBetaErrorWindow::current();
                // Copied now because the window is gone by the time the checks run.
                secondText = second ? second->StaticText1->text() : QString();
                windows = openReportWindows();
                if (second)
                    QTest::mouseClick(second->PushButton2, Qt::LeftButton);
            });
            Guarded(CatchWay::Report, "W1/B/A",
                [] { throw std::out_of_range("no button of that index"); });
            innerReturned = true;
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        Guarded(CatchWay::Report, "CB/M/S", [] { throw std::runtime_error("no picture"); });
        QVERIFY(!forced);
        QVERIFY(innerReturned);
        QVERIFY(first == second);
        QCOMPARE(windows, 1);
        QCOMPARE(secondText, reportText(QStringLiteral("W1/B/A")));
        QVERIFY(first.isNull());
    }

    void nothingShownWhenReportsAreOff()
    {
        setShowBetaErrors(false);
        QObject guard;
        bool shown = false;
        // Closes a window that should not have appeared, so that a failure shows up in the flag
        // and does not block the test.
        whenModal<gBetaErrorWindow>(&guard, [&](gBetaErrorWindow* window) {
            shown = true;
            window->close();
        });
        bool forced = false;
        failSafe(&guard, 3000, &forced);
        bool before = false;
        bool after = false;
        const int answer = GuardedValue(CatchWay::Report, "CB/E/P", -1, [&]() -> int {
            before = true;
            throw std::runtime_error("drawing failed");
            after = true;
            return 1;
        });
        // Gives a window that opens late the chance to be noticed before the flags are checked.
        QTest::qWait(50);
        QVERIFY(!shown && !forced);
        QVERIFY(before && !after);
        QCOMPARE(answer, -1);
        QVERIFY(gBetaErrorWindow::current() == nullptr);
        QVERIFY(catcher->urls.isEmpty());
    }

    // Last: it runs the application's event loop and ends it.
    void quitEndsTheApplication()
    {
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QObject guard;
        whenModal<gBetaErrorWindow>(&guard, [](gBetaErrorWindow* window) {
            QTest::mouseClick(window->PushButton1, Qt::LeftButton);
        });
        // Delayed until exec is running, because quitting has no effect on an event loop that has
        // not started.
        QTimer::singleShot(0, &guard, [] {
            Guarded(CatchWay::Report, "CB/E/ME", [] { throw std::runtime_error("no label"); });
        });
        // Should Quit do nothing, the loop is ended with another code.
        QTimer::singleShot(8000, &guard, [] {
            // The modal window runs a loop of its own inside exec, so it is closed first to let
            // exec return.
            if (QWidget* window = QApplication::activeModalWidget())
                window->close();
            QCoreApplication::exit(3);
        });
        // A normal quit gives 0, while the fallback above gives 3 and fails here.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
        QVERIFY(gBetaErrorWindow::current() == nullptr);
    }
};

QTEST_MAIN(TestBetaErrorWindow)
#include "tst_betaerrorwindow.moc"
