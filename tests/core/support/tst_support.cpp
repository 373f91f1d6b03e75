#include "TempHome.h"
#include "core/base/Log.h"
#include "core/process/Shell.h"
#include "core/support/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;

class TestSupport : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;

private slots:
    void init() { home = std::make_unique<TempHome>(); }

    void cleanup()
    {
        CloseLogFile();
        home.reset();
    }

    void placesFollowTheHome()
    {
        QCOMPARE(Places::preferencesFolder(), home->configFolder());
        QCOMPARE(Places::applicationFolder(), home->dataFolder() + QStringLiteral("/Hopscope"));
        // The expected path is folded too: with the program in /build/bin, "/../share/hopscope"
        // gives /build/share/hopscope.
        QCOMPARE(FS_GetResourcesFolder(),
            QDir::cleanPath(
                QCoreApplication::applicationDirPath() + QStringLiteral("/../share/hopscope")));
    }

    void logIsOffUntilOpened()
    {
        Application_Log(QStringLiteral("nobody reads this"));
        QVERIFY(!LogIsOpen());
        QVERIFY(QDir(home->path()).entryList(QDir::Files).isEmpty());
    }

    void logAppendsAfterOldText()
    {
        const QString path = home->path() + QStringLiteral("/Hopscope Logs");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier text\n");
        // Closing puts the old text on disk before the log opens the same path, and lets this
        // QFile be opened again for reading below.
        file.close();
        QVERIFY(OpenLogFile(path));
        Application_Log(QStringLiteral("first"));
        Application_Log(QStringLiteral("second"));
        // The log is still open here, so both entries must have reached the file by the time
        // Application_Log returned.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines
            = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("earlier text"));
        QVERIFY(lines[1].endsWith(QStringLiteral(" - first")));
        QVERIFY(lines[2].endsWith(QStringLiteral(" - second")));
        // " - first" has 8 characters, so the line needs at least 17: nine or more stand before
        // the separator.
        QVERIFY(lines[1].length() > QStringLiteral(" - first").length() + 8);
    }

    void unixPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("word");
        QTest::newRow("plain") << "/usr/local/lib/tool"
                               << "/usr/local/lib/tool";
        // Blanks alone are escaped one by one; the rows below hold other special characters and
        // get the whole word in single quotes.
        QTest::newRow("two blanks") << "/a b/c d"
                                    << "/a\\ b/c\\ d";
        // A quote cannot stand inside single quotes, so the word closes them, adds an escaped
        // quote and opens them again.
        QTest::newRow("quote") << "/it's"
                               << "'/it'\\''s'";
        QTest::newRow("parentheses and semicolon") << "/x (1);rm"
                                                   << "'/x (1);rm'";
        QTest::newRow("dollar and backtick") << "/$(id)`x`"
                                             << "'/$(id)`x`'";
    }

    void unixPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, word);
        QCOMPARE(Stream_MacToUnixPath(path), word);
    }

    // The word reaches a real shell as the one path, whatever the path holds.
    void unixPathIsOneShellWord()
    {
        for (const QString& name : { QStringLiteral("plain"), QStringLiteral("two  blanks"),
                 QStringLiteral("it's; $(echo x) `y` \"z\" (w) *") }) {
            const QString path = home->path() + QLatin1Char('/') + name;
            Shell shell;
            shell.Mode = Shell::Blocking;
            // printf repeats its format for extra arguments, so a path split at its blanks would
            // come back as "twoblanks" and fail the comparison. An expanded $(echo x) or backtick
            // would change the text as well.
            shell.Execute(QStringLiteral("sh"),
                { QStringLiteral("-c"),
                    QStringLiteral("printf %s ") + Stream_MacToUnixPath(path) });
            QCOMPARE(QString::fromUtf8(shell.Result()), path);
        }
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
