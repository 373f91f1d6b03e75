#include "TempHome.h"
#include "UrlCatcher.h"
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
    std::unique_ptr<UrlCatcher> opened;
    QList<HelpFailure> helpFailures;

private slots:
    void init()
    {
        home = std::make_unique<TempHome>();
        opened = std::make_unique<UrlCatcher>(QStringLiteral("file"));
        helpFailures.clear();
        setHelpFailureWindow([this](const QString& message, const QString& path) {
            helpFailures.append({ message, path });
        });
    }

    void cleanup()
    {
        setHelpFailureWindow({});
        opened.reset();
        CloseLogFile();
        home.reset();
    }

    // A page that does not open is a message that names its file, for the user and the log.
    void showHelp_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("browser");
        QTest::addColumn<QString>("opens");
        QTest::addColumn<QString>("failsAt"); // in the resources folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty name opens the index") << "" << true << "index.html"
                                                    << ""
                                                    << "";
        QTest::newRow("a page") << "maps.html" << true << "maps.html"
                                << ""
                                << "";
        QTest::newRow("a missing page") << "no-such-page.html" << true << ""
                                        << "HelpFiles/no-such-page.html"
                                        << "missing";
        QTest::newRow("a folder for a page") << "." << true << ""
                                             << "HelpFiles"
                                             << "missing";
        QTest::newRow("a path out of the folder") << "../index.html" << true << ""
                                                  << "HelpFiles"
                                                  << "../index.html";
        // The offscreen platform starts no viewer: QDesktopServices::openUrl says false.
        QTest::newRow("no browser") << "tracing.html" << false << ""
                                    << "HelpFiles/tracing.html"
                                    << "browser";
    }

    void showHelp()
    {
        QFETCH(QString, page);
        QFETCH(bool, browser);
        QFETCH(QString, opens);
        QFETCH(QString, failsAt);
        QFETCH(QString, reason);
        if (!browser) {
            if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
                QSKIP("needs the offscreen platform, which starts no browser");
            opened.reset();
        }
        const QString logPath = home->path() + QStringLiteral("/Hopscope Logs");
        QVERIFY(OpenLogFile(logPath));
        FS_ShowHelp(page);
        CloseLogFile();

        const QString resources = FS_GetResourcesFolder();
        if (opened) {
            QCOMPARE(opened->urls.size(), opens.isEmpty() ? 0 : 1);
            if (!opens.isEmpty())
                QCOMPARE(opened->urls.first().toLocalFile(),
                    resources + QStringLiteral("/HelpFiles/") + opens);
        }
        if (failsAt.isEmpty()) {
            QVERIFY(helpFailures.isEmpty());
            return;
        }
        QCOMPARE(helpFailures.size(), 1);
        const HelpFailure& failure = helpFailures.first();
        QCOMPARE(failure.path, resources + QLatin1Char('/') + failsAt);
        QVERIFY2(failure.message.contains(failure.path), qPrintable(failure.message));
        QVERIFY2(failure.message.contains(reason), qPrintable(failure.message));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(failure.message));
    }
};

QTEST_MAIN(TestHelp)
#include "tst_help.moc"
