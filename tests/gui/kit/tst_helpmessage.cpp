#include "StandInXdgOpen.h"
#include "WhenModal.h"
#include "core/support/Places.h"
#include "gui/kit/Help.h"
#include "gui/kit/HelpMessage.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>

using namespace gBrindlewickGlobals;

class TestHelpMessage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { HelpMessage::install(); }

    // The box comes at once for a missing page, and once the viewer has failed for a page
    // that is there.
    void boxNamesThePage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing page") << "no-such-page.html"
                                      << "missing";
        QTest::newRow("no browser") << "index.html"
                                    << "browser";
    }

    void boxNamesThePage()
    {
        QFETCH(QString, page);
        QFETCH(QString, reason);
        StandInXdgOpen xdgOpen("echo 'xdg-open: no method available' >&2; exit 3");
        QVERIFY(xdgOpen.isValid());
        QWidget mainWindow;
        mainWindow.show();
        mainWindow.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&mainWindow));

        QObject guard;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QPointer<QWidget> parent;
        whenModal<QMessageBox>(&guard, [&](QMessageBox* box) {
            text = box->text();
            icon = box->icon();
            parent = box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        FS_ShowHelp(page);
        QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty() || forced, 8000);

        QVERIFY(!forced);
        const QString path = FS_GetResourcesFolder() + QStringLiteral("/HelpFiles/") + page;
        QVERIFY2(text.contains(path), qPrintable(text));
        QVERIFY2(text.contains(reason), qPrintable(text));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(parent.data(), &mainWindow);
    }
};

QTEST_MAIN(TestHelpMessage)
#include "tst_helpmessage.moc"
