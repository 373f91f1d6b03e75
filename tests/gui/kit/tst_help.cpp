#include "StandInXdgOpen.h"
#include "TempHome.h"
#include "core/base/Log.h"
#include "core/support/Places.h"
#include "gui/kit/Help.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;

class TestHelp : public QObject {
    Q_OBJECT

    struct HelpFailure {
        QString message;
        QString path;
    };

    std::unique_ptr<TempHome> home;
    QList<HelpFailure> helpFailures;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        helpFailures.clear();
        setHelpFailureWindow([this](const QString& message, const QString& path) {
            helpFailures.append({ message, path });
        });
    }

    void cleanup()
    {
        setHelpFailureWindow({});
        CloseLogFile();
        home.reset();
    }

    // A page that does not open is a message that names its file, for the user and the log.
    // The page goes to xdg-open, run as a process of the program's own: a viewer that cannot be
    // started or fails within 5 s is such a message; one still running after 5 s has opened it.
    void showHelp_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QByteArray>("viewer"); // the stand-in xdg-open's script; null: none
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QString>("failsAt"); // in the resources folder
        QTest::addColumn<QString>("reason");
        const QByteArray opens = "exit 0";
        QTest::newRow("empty name opens the index") << "" << opens << "index.html"
                                                    << ""
                                                    << "";
        QTest::newRow("a page") << "maps.html" << opens << "maps.html"
                                << ""
                                << "";
        QTest::newRow("a missing page") << "no-such-page.html" << opens << ""
                                        << "HelpFiles/no-such-page.html"
                                        << "missing";
        QTest::newRow("a folder for a page") << "." << opens << ""
                                             << "HelpFiles"
                                             << "missing";
        QTest::newRow("a path out of the folder") << "../index.html" << opens << ""
                                                  << "HelpFiles"
                                                  << "../index.html";
        QTest::newRow("no xdg-open") << "tracing.html" << QByteArray() << ""
                                     << "HelpFiles/tracing.html"
                                     << "xdg-open could not be run";
        QTest::newRow("the viewer fails")
            << "tracing.html" << QByteArray("exit 3") << "tracing.html"
            << "HelpFiles/tracing.html"
            << "status 3";
        QTest::newRow("the viewer still runs after 5 s")
            << "data.html" << QByteArray("exec sleep 10") << "data.html"
            << ""
            << "";
    }

    void showHelp()
    {
        QFETCH(QString, page);
        QFETCH(QByteArray, viewer);
        QFETCH(QString, opens);
        QFETCH(QString, failsAt);
        QFETCH(QString, reason);
        StandInXdgOpen xdgOpen(viewer);
        QVERIFY(xdgOpen.isValid());
        const QString logPath = home->path() + QStringLiteral("/Hopscope Logs");
        QVERIFY(OpenLogFile(logPath));
        const auto logged = [&] {
            QFile log(logPath);
            return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        };
        FS_ShowHelp(page);
        QTRY_VERIFY_WITH_TIMEOUT(
            !helpFailures.isEmpty() || logged().contains(QStringLiteral("Help page shown")), 8000);
        // What comes after the 5 s, the viewer's end included, is no failure.
        xdgOpen.endRunning();
        QTRY_VERIFY(!xdgOpen.anyRunning());
        CloseLogFile();

        const QString resources = FS_GetResourcesFolder();
        QCOMPARE(xdgOpen.opened(),
            opens.isEmpty() ? QStringList()
                            : QStringList { resources + QStringLiteral("/HelpFiles/") + opens });
        if (failsAt.isEmpty()) {
            QVERIFY(helpFailures.isEmpty());
            return;
        }
        QCOMPARE(helpFailures.size(), 1);
        const HelpFailure& failure = helpFailures.first();
        QCOMPARE(failure.path, resources + QLatin1Char('/') + failsAt);
        QVERIFY2(failure.message.contains(failure.path), qPrintable(failure.message));
        QVERIFY2(failure.message.contains(reason), qPrintable(failure.message));
        QVERIFY(logged().contains(failure.message));
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
