/*
 * Runs the copying and login-item functions on real files in a temporary home and compares the
 * outcome with what should be on disk. For copies, tree turns a folder into an ordered list of
 * strings, so that contents, links and leftovers are checked in a single comparison. Each test
 * gets a new TempHome from init and builds its paths under it; cleanup closes the log before that
 * home is removed, since a log may lie in it.
 */
#include "TempHome.h"
#include "TestFiles.h"
#include "core/admin/FileSystem.h"
#include "core/base/Log.h"
#include "core/support/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace gBrindlewickGlobals;

using TestFiles::readFile;
using TestFiles::writeFile;

namespace {

// Every item under folder, folders marked with a trailing slash, links with their target.
QStringList tree(const QString& folder)
{
    QStringList items;
    const QDir root(folder);
    // A lambda can't call itself by name, so it is handed to itself as self.
    const auto walk = [&](const auto& self, const QString& path) -> void {
        // Hidden brings in dot files, and System brings in links whose target is missing; a copy
        // that lost or broke one would otherwise look right. Sorting by name makes two trees
        // comparable.
        const QFileInfoList entries = QDir(path).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = root.relativeFilePath(entry.filePath());
            // Links are tested before folders because isDir follows a link: a link to a folder
            // would be walked like a real one, and a link to its own parent would send the walk
            // round in circles.
            if (entry.isSymLink()) {
                items << name + QStringLiteral(" -> ") + QFile::symLinkTarget(entry.filePath());
            } else if (entry.isDir()) {
                items << name + QLatin1Char('/');
                self(self, entry.filePath());
            } else {
                items << name + QLatin1Char('=') + QString::fromUtf8(readFile(entry.filePath()));
            }
        }
    };
    walk(walk, folder);
    return items;
}

} // namespace

class TestFileSystem : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_home->path() + QLatin1Char('/') + name; }

    QStringList loginItems() const
    {
        // The names are sorted, so 0.desktop and its like come before hopscope.desktop, the order
        // in which the test builds its expected list.
        return QDir(Places::autostartFolder())
            .entryList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name);
    }

    std::unique_ptr<TempHome> m_home;

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Hopscope")); }
    void init() { m_home = std::make_unique<TempHome>(); }
    void cleanup()
    {
        CloseLogFile();
        m_home.reset();
    }

    void copiesAFileUnderItsName()
    {
        QVERIFY(writeFile(path(QStringLiteral("from/tool one")), "tool"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
        FS_CopyFolder(path(QStringLiteral("from/tool one")), path(QStringLiteral("to")));
        QCOMPARE(tree(path(QStringLiteral("to"))), QStringList { QStringLiteral("tool one=tool") });
    }

    void copiesAWholeTree()
    {
        QVERIFY(writeFile(path(QStringLiteral("from/kit/a")), "a"));
        QVERIFY(writeFile(path(QStringLiteral("from/kit/.hidden")), "h"));
        QVERIFY(writeFile(path(QStringLiteral("from/kit/sub/b")), "b"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("from/kit/sub/empty"))));
        QVERIFY(QFile::link(QStringLiteral("sub/b"), path(QStringLiteral("from/kit/link"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("to"))));
        FS_CopyFolder(path(QStringLiteral("from/kit")), path(QStringLiteral("to")));
        QStringList expected = tree(path(QStringLiteral("from")));
        // The link is copied as a link, with the same target text.
        QCOMPARE(QFileInfo(path(QStringLiteral("to/kit/link"))).symLinkTarget(),
            path(QStringLiteral("to/kit/sub/b")));
        // symLinkTarget gives an absolute path, so the source's list has the link pointing into
        // from/kit/sub/b. Item names are relative to the root, so this replacement touches the
        // link's target and leaves the names alone.
        expected.replaceInStrings(path(QStringLiteral("from")), path(QStringLiteral("to")));
        QCOMPARE(tree(path(QStringLiteral("to"))), expected);
    }

    void copiesIntoAnExistingCopy()
    {
        // Copying onto an existing folder merges the two: a is overwritten, and kept, which the
        // source lacks, survives.
        QVERIFY(writeFile(path(QStringLiteral("from/kit/a")), "new"));
        QVERIFY(writeFile(path(QStringLiteral("to/kit/a")), "old"));
        QVERIFY(writeFile(path(QStringLiteral("to/kit/kept")), "kept"));
        FS_CopyFolder(path(QStringLiteral("from/kit")), path(QStringLiteral("to")));
        QCOMPARE(tree(path(QStringLiteral("to"))),
            (QStringList { QStringLiteral("kit/"), QStringLiteral("kit/a=new"),
                QStringLiteral("kit/kept=kept") }));
    }

    void aMissingItemIsReported()
    {
        QVERIFY(OpenLogFile(path(QStringLiteral("log"))));
        // The source name is empty. The call still returns to the test, and the entry in the log
        // is what shows the failure.
        FS_CopyFolder(QString(), path(QStringLiteral("to")));
        QVERIFY(readFile(path(QStringLiteral("log"))).contains("BWKG/M/CF"));
    }

    void aFailedCopyKeepsTheOldFile()
    {
        QVERIFY(writeFile(path(QStringLiteral("to/tool")), "old"));
        // The folder from exists but tool was never written into it. If the old file were removed
        // before the copy had succeeded, it would be lost here.
        QVERIFY(QDir().mkpath(path(QStringLiteral("from"))));
        // The source has gone: its copy fails.
        FS_CopyFolder(path(QStringLiteral("from/tool")), path(QStringLiteral("to")));
        QCOMPARE(tree(path(QStringLiteral("to"))), QStringList { QStringLiteral("tool=old") });
    }

    void loginItemReplacesTheEarlierOnes_data()
    {
        // Each entry's lines after its group line; @SELF@ is this program's path.
        QTest::addColumn<QStringList>("before");
        // Entry i is written as i.desktop, and this column names the files that must remain: with
        // ours at position 1 of three, 0.desktop and 2.desktop stay.
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("none") << QStringList {} << QStringList {};
        QTest::newRow("ours between two others")
            << QStringList { QStringLiteral("Exec=/usr/bin/alpha"), QStringLiteral("Exec=@SELF@"),
                   QStringLiteral("Exec=/usr/bin/gamma") }
            << QStringList { QStringLiteral("0.desktop"), QStringLiteral("2.desktop") };
        // Quotes and arguments are no part of the program's path, so entries 0 and 2 both count as
        // ours.
        QTest::newRow("two of ours, quoted and with arguments")
            << QStringList { QStringLiteral("Exec=\"@SELF@\" --quiet"),
                   QStringLiteral("Exec=/usr/bin/other"), QStringLiteral("Exec=@SELF@ %U") }
            << QStringList { QStringLiteral("1.desktop") };
        // None of these starts this program at login: its name stands in a comment, in Name beside
        // another path, or in another program's argument, and in the last entry its path belongs
        // to an action's group, outside [Desktop Entry]. All four stay.
        QTest::newRow("others that mention the name")
            << QStringList { QStringLiteral("Comment=Starts before Hopscope\nExec=/usr/bin/note"),
                   QStringLiteral("Name=Hopscope\nExec=/opt/hopscope/run"),
                   QStringLiteral("Exec=/usr/bin/open hopscope"),
                   QStringLiteral("Exec=/usr/bin/other\n[Desktop Action x]\nExec=@SELF@") }
            << QStringList { QStringLiteral("0.desktop"), QStringLiteral("1.desktop"),
                   QStringLiteral("2.desktop"), QStringLiteral("3.desktop") };
    }

    void loginItemReplacesTheEarlierOnes()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, kept);
        // The program's path is known only at run time, so the rows carry a placeholder that is
        // filled in here.
        before.replaceInStrings(QStringLiteral("@SELF@"), QCoreApplication::applicationFilePath());
        for (int i = 0; i < before.size(); ++i) {
            QVERIFY(writeFile(Places::autostartFolder() + QStringLiteral("/%1.desktop").arg(i),
                ("[Desktop Entry]\nType=Application\n" + before.at(i) + "\n").toUtf8()));
        }
        // The second call has to replace the entry that the first one wrote, not add another
        // beside it.
        FS_MakeLoginItem();
        FS_MakeLoginItem();
        QCOMPARE(loginItems(), kept + QStringList { QStringLiteral("hopscope.desktop") });
        const QByteArray entry
            = readFile(Places::autostartFolder() + QStringLiteral("/hopscope.desktop"));
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        // An autostart entry with Hidden=true is treated as if it weren't there, so the value
        // matters as well as the key.
        QVERIFY(entry.contains("\nHidden=false\n"));
        QVERIFY(entry.contains("\nName=Hopscope\n"));
        QVERIFY(
            entry.contains("\nExec=" + QCoreApplication::applicationFilePath().toUtf8() + "\n"));
    }
};

QTEST_GUILESS_MAIN(TestFileSystem)
#include "tst_filesystem.moc"
