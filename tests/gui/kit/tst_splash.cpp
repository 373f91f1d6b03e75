#include "TempHome.h"
#include "TestFiles.h"
#include "WhenModal.h"
#include "gui/kit/Canvas.h"
#include "core/support/Pictures.h"
#include "gui/kit/Splash.h"
#include "gui/kit/gStartupWindow.h"
#include "core/base/Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace gBrindlewickGlobals;

namespace {

const QList<Qt::KeyboardModifier> kAskingOrder
    = { Qt::ControlModifier, Qt::MetaModifier, Qt::AltModifier, Qt::ShiftModifier };

constexpr Qt::KeyboardModifiers kAllFour
    = Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;

QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestSplash : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    Qt::KeyboardModifiers held;
    QList<Qt::KeyboardModifier> asked;
    int dialogs = 0;
    QString dialogType;
    QString dialogName;
    QString chosenFile;

    // Shows the splash and closes it with a key as soon as it is up.
    void showAndCloseByKey()
    {
        QObject guard;
        whenModal<gStartupWindow>(
            &guard, [](gStartupWindow* window) { QTest::keyClick(window, Qt::Key_Space); });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
    }

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        held = {};
        asked.clear();
        dialogs = 0;
        dialogType.clear();
        dialogName.clear();
        chosenFile.clear();
        CloseLogFile();
        gStartupWindow::setModifierQuery([this](Qt::KeyboardModifier key) {
            asked.append(key);
            return held.testFlag(key);
        });
        gStartupWindow::setSaveDialog([this](const QString& type, const QString& name) {
            ++dialogs;
            dialogType = type;
            dialogName = name;
            return chosenFile;
        });
    }

    void cleanup()
    {
        gStartupWindow::setModifierQuery({});
        gStartupWindow::setSaveDialog({});
        CloseLogFile();
        home.reset();
    }

    void closesByItselfAfterThreeSeconds()
    {
        QObject guard;
        QPointer<gStartupWindow> shown;
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
            shown = window;
            QCOMPARE(window->size(), QSize(300, 240));
            QCOMPARE(window->minimumSize(), window->maximumSize());
            QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
            const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
            QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
            QCOMPARE(window->StaticText1->text(), QStringLiteral("Hopscope"));
            QCOMPARE(window->StaticText2->text(), QStringLiteral("2005"));
            QVERIFY(window->StaticText3->text().contains(QStringLiteral("2005")));
            QVERIFY(window->StaticText3->text().contains(QStringLiteral("IP Geolocation by")));
            QVERIFY(window->StaticText3->text().contains(QStringLiteral("https://db-ip.com")));
            const QImage icon = window->Canvas1->grab().toImage();
            QCOMPARE(icon.pixel(64, 64), Pictures::buttonicon().pixel(64, 64));
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        QElapsedTimer clock;
        clock.start();
        gBrandingGeneric::gSplashScreen();
        const qint64 elapsed = clock.elapsed();
        QVERIFY(!forced);
        QVERIFY2(elapsed >= 2950, qPrintable(QString::number(elapsed)));
        QVERIFY(shown.isNull());
    }

    void closesAtOnce_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("key") << "key";
        QTest::newRow("click") << "click";
        QTest::newRow("close command") << "close";
    }

    void closesAtOnce()
    {
        QFETCH(QString, way);
        QObject guard;
        std::unique_ptr<QSignalSpy> ticks;
        bool stillOpenAfterShift = false;
        whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
            ticks = std::make_unique<QSignalSpy>(window->Timer1, &QTimer::timeout);
            if (way == QStringLiteral("key")) {
                // A modifier on its own is not the key that closes it.
                QTest::keyClick(window, Qt::Key_Shift);
                stillOpenAfterShift = window->isVisible();
                QTest::keyClick(window, Qt::Key_A);
            } else if (way == QStringLiteral("click")) {
                QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(3, 3));
            } else {
                QCOMPARE(window->FileClose_Action(), false);
            }
        });
        bool forced = false;
        failSafe(&guard, 8000, &forced);
        QElapsedTimer clock;
        clock.start();
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        if (way == QStringLiteral("key"))
            QVERIFY(stillOpenAfterShift);
        QVERIFY(ticks);
        QTest::qWait(static_cast<int>(3500 - clock.elapsed()));
        QCOMPARE(ticks->count(), 0);
    }

    void logKeys_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<int>("askedKeys");
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("none") << Qt::KeyboardModifiers() << 1 << false;
        QTest::newRow("Command only") << Qt::KeyboardModifiers(Qt::ControlModifier) << 2 << false;
        QTest::newRow("all but Shift")
            << (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier) << 4 << false;
        QTest::newRow("all but Command")
            << (Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier) << 1 << false;
        QTest::newRow("all four") << kAllFour << 4 << true;
    }

    void logKeys()
    {
        QFETCH(Qt::KeyboardModifiers, keys);
        QFETCH(int, askedKeys);
        QFETCH(bool, dialogShown);
        held = keys;
        showAndCloseByKey();
        QCOMPARE(asked, kAskingOrder.mid(0, askedKeys));
        QCOMPARE(dialogs, dialogShown ? 1 : 0);
        if (dialogShown) {
            QCOMPARE(dialogType, QStringLiteral("text/plain"));
            QCOMPARE(dialogName, QStringLiteral("Hopscope Logs"));
        }
        // Nothing was chosen, so no log either way.
        QVERIFY(!LogIsOpen());
    }

    void chosenFileGetsTheLogAfterItsText()
    {
        chosenFile = home->path() + QStringLiteral("/chosen.log");
        QVERIFY(TestFiles::writeFile(chosenFile, "what the file held\n"));
        held = kAllFour;
        showAndCloseByKey();
        QVERIFY(LogIsOpen());
        Application_Log(QStringLiteral("after the splash"));
        const QStringList lines = readAll(chosenFile).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("what the file held"));
        QVERIFY2(lines[1].endsWith(QStringLiteral(" - after the splash")), qPrintable(lines[1]));
    }

    void cancelledOrUnusableFile_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("earlierLogKept");
        QTest::newRow("cancelled") << true << true;
        QTest::newRow("a folder") << false << false;
    }

    void cancelledOrUnusableFile()
    {
        QFETCH(bool, cancelled);
        QFETCH(bool, earlierLogKept);
        const QString earlier = home->path() + QStringLiteral("/earlier.log");
        QVERIFY(OpenLogFile(earlier));
        chosenFile = cancelled ? QString() : home->path();
        held = kAllFour;
        showAndCloseByKey();
        QCOMPARE(dialogs, 1);
        QCOMPARE(LogIsOpen(), earlierLogKept);
        Application_Log(QStringLiteral("later"));
        QCOMPARE(readAll(earlier).contains(QStringLiteral(" - later")), earlierLogKept);
    }

    void realSaveDialogProposesTheName()
    {
        gStartupWindow::setSaveDialog({});
        held = kAllFour;
        const QString path = home->path() + QStringLiteral("/picked.log");
        QObject guard;
        QString proposed;
        QStringList filters;
        bool saving = false;
        whenModal<QFileDialog>(&guard, [&](QFileDialog* dialog) {
            saving = dialog->acceptMode() == QFileDialog::AcceptSave;
            filters = dialog->mimeTypeFilters();
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                proposed = name->text();
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
            whenModal<gStartupWindow>(
                &guard, [](gStartupWindow* window) { QTest::keyClick(window, Qt::Key_Space); });
        });
        bool forced = false;
        failSafe(&guard, 10000, &forced);
        gBrandingGeneric::gSplashScreen();
        QVERIFY(!forced);
        QVERIFY(saving);
        QCOMPARE(proposed, QStringLiteral("Hopscope Logs"));
        QCOMPARE(filters, QStringList { QStringLiteral("text/plain") });
        Application_Log(QStringLiteral("into the picked file"));
        QVERIFY(readAll(path).contains(QStringLiteral(" - into the picked file")));
    }

    void eachShowingIsANewWindow()
    {
        QObject guard;
        QList<QPointer<gStartupWindow>> windows;
        for (int showing = 0; showing < 2; ++showing) {
            whenModal<gStartupWindow>(&guard, [&](gStartupWindow* window) {
                windows.append(window);
                QTest::keyClick(window, Qt::Key_Return);
            });
            bool forced = false;
            failSafe(&guard, 8000, &forced);
            gBrandingGeneric::gSplashScreen();
            QVERIFY(!forced);
        }
        QCOMPARE(windows.size(), 2);
        QVERIFY(windows[0].isNull() && windows[1].isNull());
        QCOMPARE(asked.size(), 2);
    }

    void brandingPicturesAreTheSharedOnes()
    {
        using namespace gBrandingGeneric;
        const QList<std::pair<QImage*, QImage*>> pairs = {
            { &gGoButton(), &Pictures::buttontick() },
            { &gGoButtonMask(), &Pictures::buttontickmask() },
            { &gCloseButton(), &Pictures::buttoncross() },
            { &gCloseButtonMask(), &Pictures::buttoncrossmask() },
            { &gStopButton(), &Pictures::iconsstop() },
            { &gStopButtonMask(), &Pictures::iconstopmask() },
            { &gAccessButton(), &Pictures::iconaccess() },
            { &gAccessButtonMask(), &Pictures::iconaccessmask() },
        };
        for (const auto& [branding, picture] : pairs) {
            QCOMPARE(branding, picture);
            QVERIFY(!branding->isNull());
        }
        QCOMPARE(&gGoButton(), &gGoButton());
    }
};

QTEST_MAIN(TestSplash)
#include "tst_splash.moc"
