#include "TempHome.h"
#include "WhenModal.h"
#include "core/base/ErrorConvention.h"
#include "gui/admin/gAuthenticateWindow.h"
#include "gui/admin/gInstallWindow.h"
#include "gui/app/Menu.h"
#include "gui/kit/Splash.h"
#include "gui/kit/gBetaErrorWindow.h"
#include "gui/kit/gDialogWindow.h"
#include "gui/kit/gStartupWindow.h"
#include "gui/mainwindow/Window1.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace {

// Stands in for the main window: answers Close itself, as the main window does.
class MainStandIn : public QMainWindow {
    Q_OBJECT
public:
    static inline int instances = 0;
    int closes = 0;
    QLineEdit* field = nullptr;

    MainStandIn()
    {
        ++instances;
        resize(400, 200);
        field = new QLineEdit(this);
        setCentralWidget(field);
    }
    ~MainStandIn() override { --instances; }
    // Q_INVOKABLE makes the method reachable by name through the meta-object. Returning nothing
    // counts as having answered: the menu's own FileClose handler is then not called.
    Q_INVOKABLE void FileClose_Action() { ++closes; }
};

// A window that looks at Close and passes it on.
class PassingWindow : public QWidget {
    Q_OBJECT
public:
    int closes = 0;
    // The result false says that the command was not dealt with, so the menu's handler gets it
    // after this window has counted it.
    Q_INVOKABLE bool FileClose_Action()
    {
        ++closes;
        return false;
    }
};

// One menu entry reduced to what the tests compare. A separator is an entry named "-" with no
// text, no shortcut and no role.
struct Item {
    QString name;
    QString text;
    QKeySequence shortcut;
    QAction::MenuRole role;
};

QList<Item> itemsOf(const QMenu* menu)
{
    QList<Item> items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            items.append({ QStringLiteral("-"), {}, {}, QAction::NoRole });
        else
            items.append(
                { action->objectName(), action->text(), action->shortcut(), action->menuRole() });
    }
    return items;
}

// Returns false if the window does not become active within the test library's waiting time.
// Commands are routed by the window in front, so tests check the result before they choose an
// item.
bool activate(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Shows a modal window of the named class over parent, the way the program shows it, and
// returns once it has closed.
void showModal(const QString& name, QWidget* parent)
{
    // Global_Dialog() must return false here: closing the message through the menu does not count
    // as agreeing to it.
    if (name == QStringLiteral("gDialogWindow")) {
        QVERIFY(!gBrindlewickGlobals::Global_Dialog(
            QImage(), QImage(), QStringLiteral("Go on?"), true, QString(), parent));
    } else if (name == QStringLiteral("gBetaErrorWindow")) {
        // The report window has to be installed and reports switched on before the exception is
        // thrown. They are switched off again afterwards, so that later rows start without them.
        gBetaErrorWindow::install();
        gBrindlewickGlobals::setShowBetaErrors(true);
        gBrindlewickGlobals::Guarded(gBrindlewickGlobals::CatchWay::Report, "W1/B/A",
            [] { throw std::runtime_error("no button of that index"); });
        gBrindlewickGlobals::setShowBetaErrors(false);
    } else if (name == QStringLiteral("gStartupWindow")) {
        // Answers no for every modifier, so keys held down on the machine cannot influence the
        // splash. The empty function set afterwards removes the override.
        gStartupWindow::setModifierQuery([](Qt::KeyboardModifier) { return false; });
        gBrandingGeneric::gSplashScreen();
        gStartupWindow::setModifierQuery({});
    } else if (name == QStringLiteral("gAuthenticateWindow")) {
        // The constructor itself runs the window and comes back once it is closed, so nothing
        // needs to be called on the object.
        gAuthenticateWindow window(parent);
    } else if (name == QStringLiteral("gInstallWindow")) {
        gInstallWindow window(parent);
    } else {
        // Fails the test but returns only from this function; the caller carries on and still
        // reaches its own exit timer.
        QFAIL(qPrintable(QStringLiteral("no modal window ") + name));
    }
}

} // namespace

class TestMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Becomes null by itself when the window is deleted, which lets a handler test for a missing
    // window and makes the delete in cleanup() harmless in that case.
    QPointer<MainStandIn> main;
    // Not owned here: once attached, the menu bar belongs to the main window and is deleted with
    // it.
    Menu* menu = nullptr;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        main = new MainStandIn;
        menu = new Menu;
        menu->attachTo(main);
    }

    // Deleting the main window takes the menu along, so the menu pointer is only cleared. The
    // temporary home goes last, after the objects that lived in it.
    void cleanup()
    {
        delete main.data();
        menu = nullptr;
        home.reset();
    }

    void menusAndItemsInOrder()
    {
        const QList<QAction*> menus = menu->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("File"));
        QCOMPARE(menus[1]->text(), QStringLiteral("Edit"));
        QCOMPARE(main->menuBar(), menu);

        const auto ctrl = [](Qt::Key key) { return QKeySequence(Qt::CTRL | key); };
        const QList<Item> file = {
            { "FileClose", "Close", ctrl(Qt::Key_W), QAction::NoRole },
            { "FileShowControls", "Preferences", ctrl(Qt::Key_Comma), QAction::PreferencesRole },
            { "-", {}, {}, QAction::NoRole },
            { "FileQuit", "Quit", ctrl(Qt::Key_Q), QAction::QuitRole },
        };
        const QList<Item> edit = {
            { "EditUndo", "Undo", ctrl(Qt::Key_Z), QAction::NoRole },
            { "-", {}, {}, QAction::NoRole },
            { "EditCut", "Cut", ctrl(Qt::Key_X), QAction::NoRole },
            { "EditCopy", "Copy", ctrl(Qt::Key_C), QAction::NoRole },
            { "EditPaste", "Paste", ctrl(Qt::Key_V), QAction::NoRole },
            { "EditClear", "Clear", {}, QAction::NoRole },
            { "-", {}, {}, QAction::NoRole },
            { "AppleAbout", "About Hopscope", {}, QAction::AboutRole },
        };
        for (const auto& [actual, expected] : { std::pair { itemsOf(menus[0]->menu()), file },
                 std::pair { itemsOf(menus[1]->menu()), edit } }) {
            // The sizes are compared first because a mismatch ends the test there, before the loop
            // could index past the end of the shorter list.
            QCOMPARE(actual.size(), expected.size());
            for (qsizetype i = 0; i < actual.size(); ++i) {
                QCOMPARE(actual[i].name, expected[i].name);
                QCOMPARE(actual[i].text, expected[i].text);
                QCOMPARE(actual[i].shortcut, expected[i].shortcut);
                QCOMPARE(actual[i].role, expected[i].role);
            }
        }
    }

    void aboutItemIsNamedByItsName()
    {
        // nameAboutItem() puts "About " before the given name, while setItemText() replaces the
        // whole text. An identifier that the menu does not have, here FileOpen, makes
        // setItemText() return false.
        menu->nameAboutItem(QStringLiteral("Traceview"));
        QCOMPARE(
            menu->item(QStringLiteral("AppleAbout"))->text(), QStringLiteral("About Traceview"));
        QVERIFY(menu->setItemText(QStringLiteral("AppleAbout"), QStringLiteral("About it")));
        QCOMPARE(menu->item(QStringLiteral("AppleAbout"))->text(), QStringLiteral("About it"));
        QVERIFY(!menu->setItemText(QStringLiteral("FileOpen"), QStringLiteral("Open")));
    }

    void shortcutsReachTheirCommands()
    {
        int preferences = 0;
        menu->setHandler(QStringLiteral("FileShowControls"), [&] { ++preferences; });
        QVERIFY(activate(main));
        main->setFocus();
        QTest::keyClick(main, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(preferences, 1);
        QTest::keyClick(main, Qt::Key_W, Qt::ControlModifier);
        QCOMPARE(main->closes, 1);
    }

    void preferencesBringsTheMainWindowToTheFront()
    {
        // What the application's handler does: the one main window, made if it is missing.
        menu->setHandler(QStringLiteral("FileShowControls"), [this] {
            if (!main)
                main = new MainStandIn;
            main->show();
            main->raise();
            main->activateWindow();
        });
        QVERIFY(activate(main));
        QWidget other;
        other.resize(200, 100);
        QVERIFY(activate(&other));
        // Makes sure that the main window really is behind; otherwise the check after the trigger
        // would hold without the handler doing anything.
        QCOMPARE(QApplication::activeWindow(), &other);

        menu->item(QStringLiteral("FileShowControls"))->trigger();
        QTRY_COMPARE(QApplication::activeWindow(), main.data());
        QCOMPARE(MainStandIn::instances, 1);
    }

    void closeGoesToTheFrontWindow_data()
    {
        QTest::addColumn<QString>("front");
        QTest::addColumn<int>("frontCloses");
        QTest::addColumn<int>("passedOn");
        // frontCloses is what the front window itself counts, passedOn what the menu's handler
        // counts. A window that passes the command on appears in both, 1 and 1.
        QTest::newRow("main window answers") << "main" << 1 << 0;
        QTest::newRow("window passes it on") << "passing" << 1 << 1;
        QTest::newRow("window without a handler") << "plain" << 0 << 1;
    }

    void closeGoesToTheFrontWindow()
    {
        QFETCH(QString, front);
        QFETCH(int, frontCloses);
        QFETCH(int, passedOn);
        int applicationCloses = 0;
        menu->setHandler(QStringLiteral("FileClose"), [&] { ++applicationCloses; });
        PassingWindow passing;
        QWidget plain;
        QWidget* window = front == QStringLiteral("main") ? static_cast<QWidget*>(main.data())
            : front == QStringLiteral("passing")          ? &passing
                                                          : &plain;
        window->resize(200, 100);
        QVERIFY(activate(window));
        menu->item(QStringLiteral("FileClose"))->trigger();
        // The plain widget has no counter of its own. Its row reads passing.closes, which stays 0
        // because that window is never shown there.
        QCOMPARE(front == QStringLiteral("main") ? main->closes : passing.closes, frontCloses);
        QCOMPARE(applicationCloses, passedOn);
    }

    // Every window class with menu handlers of its own, and every item it handles: chosen with
    // that window in front of the stand-in, the item does what the window's handler is
    // defined to do, and the stand-in behind gets nothing.
    void itemsReachTheFrontWindowsHandler_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("quits");
        QTest::newRow("main window: Close quits") << "Window1"
                                                  << "FileClose" << true;
        QTest::newRow("message: Close closes it") << "gDialogWindow"
                                                  << "FileClose" << false;
        QTest::newRow("error report: Close closes it") << "gBetaErrorWindow"
                                                       << "FileClose" << false;
        QTest::newRow("splash: Close closes it") << "gStartupWindow"
                                                 << "FileClose" << false;
        QTest::newRow("password: Close closes it") << "gAuthenticateWindow"
                                                   << "FileClose" << false;
        QTest::newRow("installer: Close closes it") << "gInstallWindow"
                                                    << "FileClose" << false;
    }

    void itemsReachTheFrontWindowsHandler()
    {
        QFETCH(QString, window);
        QFETCH(QString, item);
        QFETCH(bool, quits);
        QVERIFY(activate(main));
        // Declared outside the timer's function so that the window outlives it and is still there
        // when the event loop ends.
        std::unique_ptr<Window1> window1;
        QString inFront;
        // Starts as true, so a row that should close its window fails if the item was never
        // chosen.
        bool openAfterItem = true;
        bool forced = false;
        // Context of the timers below. Declared last, it is destroyed first, which cancels pending
        // timers before the variables they refer to go away and keeps them out of later tests.
        QObject guard;
        // In the application's event loop, which only a quit ends early.
        QTimer::singleShot(0, &guard, [&] {
            // The class name is read before the trigger, since the item may close the window.
            // Visibility is read straight after it, before the call that opened a modal window has
            // returned.
            const auto choose = [&](QWidget* front) {
                inFront = QString::fromLatin1(front->metaObject()->className());
                menu->item(item)->trigger();
                openAfterItem = front->isVisible();
            };
            if (window == QStringLiteral("Window1")) {
                window1 = std::make_unique<Window1>();
                QVERIFY(activate(window1.get()));
                // Passes on whatever window is active rather than window1, so the class name
                // compared later proves which one was in front.
                choose(QApplication::activeWindow());
            } else {
                // Has to be registered before showModal(), which does not return until the window
                // has closed.
                whenModal<QWidget>(&guard, [&](QWidget* front) {
                    // The password window's shell gets time to start before it is ended.
                    QTest::qWait(100);
                    choose(front);
                });
                failSafe(&guard, 8000, &forced);
                showModal(window, main);
            }
            // Reached when the window has closed or the item was chosen. A quit ends the loop with
            // 0 before the 300 ms are over; otherwise this ends it with 7, the code expected of
            // rows that must not quit. The 15 s timer gives 1 for a hang.
            QTimer::singleShot(300, &guard, [] { QCoreApplication::exit(7); });
        });
        QTimer::singleShot(15000, &guard, [] { QCoreApplication::exit(1); });
        const int code = QCoreApplication::exec();
        QVERIFY(!forced);
        QCOMPARE(inFront, window);
        QCOMPARE(code, quits ? 0 : 7);
        if (!quits)
            QVERIFY(!openAfterItem);
        QCOMPARE(main->closes, 0);
    }

    void aboutShowsTheSplashModally()
    {
        gStartupWindow::setModifierQuery([](Qt::KeyboardModifier) { return false; });
        bool returned = false;
        // What the application's About handler does.
        menu->setHandler(QStringLiteral("AppleAbout"), [&] {
            gBrandingGeneric::gSplashScreen();
            returned = true;
        });
        QVERIFY(activate(main));
        QObject guard;
        bool modalWhileWaiting = false;
        // Set up before the item is triggered, because the handler stays inside gSplashScreen()
        // for as long as the splash is open.
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* splash) {
            // With returned still false, the call that opened the splash is shown to be waiting
            // for it. The click that follows is what closes the splash.
            modalWhileWaiting = QApplication::activeModalWidget() == splash && !returned;
            QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(3, 3));
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        menu->item(QStringLiteral("AppleAbout"))->trigger();
        // Reset before the checks, because a failing one leaves the test at once and the override
        // would stay for the tests after it.
        gStartupWindow::setModifierQuery({});
        QVERIFY(!forced);
        QVERIFY(modalWhileWaiting);
        QVERIFY(returned);
    }

    void editItemsActOnTheFocusedField()
    {
        QVERIFY(activate(main));
        QLineEdit* field = main->field;
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        field->setText(QStringLiteral("hello world"));
        field->selectAll();

        menu->dispatch(QStringLiteral("EditCopy"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));
        menu->dispatch(QStringLiteral("EditCut"));
        QCOMPARE(field->text(), QString());
        menu->dispatch(QStringLiteral("EditUndo"));
        QCOMPARE(field->text(), QStringLiteral("hello world"));
        // Selects the six characters "hello ", so Clear leaves "world". The clipboard still holds
        // "hello world" from the cut, which Clear must not change: pasting at position 0 gives
        // "hello worldworld".
        field->setSelection(0, 6);
        menu->dispatch(QStringLiteral("EditClear"));
        QCOMPARE(field->text(), QStringLiteral("world"));
        field->setCursorPosition(0);
        menu->dispatch(QStringLiteral("EditPaste"));
        QCOMPARE(field->text(), QStringLiteral("hello worldworld"));
    }

    void editItemsFollowTheField_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QList<bool>>("enabled"); // cut, copy, paste, clear
        QTest::newRow("selection")
            << true << false << false << QList<bool> { true, true, true, true };
        QTest::newRow("no selection")
            << false << false << false << QList<bool> { false, false, true, false };
        QTest::newRow("read-only")
            << true << true << false << QList<bool> { false, true, false, false };
        // A masked field must not give its text to the clipboard, so Cut and Copy are off even
        // with a selection; Paste and Clear put nothing there and stay on.
        QTest::newRow("masked") << true << false << true
                                << QList<bool> { false, false, true, true };
    }

    void editItemsFollowTheField()
    {
        QFETCH(bool, selected);
        QFETCH(bool, readOnly);
        QFETCH(bool, masked);
        QFETCH(QList<bool>, enabled);
        QVERIFY(activate(main));
        QLineEdit* field = main->field;
        field->setText(QStringLiteral("secret"));
        field->setReadOnly(readOnly);
        field->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        if (selected)
            field->selectAll();
        else
            field->deselect();
        QMenu* edit = menu->actions()[1]->menu();
        // The menu is never opened here, so the signal that comes before opening is sent by hand;
        // the items' enabled state is expected to be up to date after it.
        emit edit->aboutToShow();
        const QStringList names = { QStringLiteral("EditCut"), QStringLiteral("EditCopy"),
            QStringLiteral("EditPaste"), QStringLiteral("EditClear") };
        // The order of names must match the order of the flags in each data row.
        for (qsizetype i = 0; i < names.size(); ++i)
            QVERIFY2(menu->item(names[i])->isEnabled() == enabled[i], qPrintable(names[i]));
        QVERIFY(menu->item(QStringLiteral("AppleAbout"))->isEnabled());

        // Without a text field in focus there is nothing to edit.
        main->setFocus();
        field->clearFocus();
        emit edit->aboutToShow();
        for (const QString& name : names)
            QVERIFY2(!menu->item(name)->isEnabled(), qPrintable(name));
    }

    // Last: it runs the application's event loop and ends it.
    void quitEndsTheApplication()
    {
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QObject guard;
        // The item is triggered from inside the running loop, as a quit before exec() would have
        // nothing to end. Exit code 3 marks a quit that never came, and aboutToQuit must be sent
        // exactly once.
        QTimer::singleShot(
            0, &guard, [this] { menu->item(QStringLiteral("FileQuit"))->trigger(); });
        QTimer::singleShot(8000, &guard, [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
    }
};

QTEST_MAIN(TestMenu)
#include "tst_menu.moc"
