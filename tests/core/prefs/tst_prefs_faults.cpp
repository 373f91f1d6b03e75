#include "PrefsHelpers.h"
#include "TempHome.h"
#include "TestEnvironment.h"
#include "TmpfsMount.h"

#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"
#include "core/prefs/PrefsWriter.h"
#include "core/support/AppSettings.h"
#include "core/support/PrefsCodec.h"

#include <QDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace gBrindlewickGlobals;
using namespace PrefsTest;

// The preferences file under faults of the disk and with foreign things in its place: a good
// file never loses a byte, and what is not a preferences file is never written through or
// destroyed.
class TestPrefsFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedWriteKeepsTheOldFile_data();
    void failedWriteKeepsTheOldFile();
    void foreignThingsAreMovedAside_data();
    void foreignThingsAreMovedAside();
    void asideNamesAreNumbered();
    void linkToPreferencesIsWrittenThrough_data();
    void linkToPreferencesIsWrittenThrough();
    void regularFileIsReplaced_data();
    void regularFileIsReplaced();

private:
    QString prefsPath() const { return Global_GetPrefsFile(); }
    QString folder() const { return m_home->configFolder(); }
    QByteArray log() const { return readBytes(m_logPath); }
    // Settings as a user has them, which make a file of the real size (about 230 bytes).
    static void setUsersSettings(int zoom);
    std::unique_ptr<TempHome> m_home;
    QString m_logPath;
};

namespace {

struct FileState {
    bool exists = false;
    mode_t type = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    QByteArray linkText;
    QByteArray contents;
    bool operator==(const FileState&) const = default;
};

// What stands at path, without following a link.
FileState stateOf(const QString& path)
{
    FileState state;
    struct stat info { };
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return state;
    state.exists = true;
    state.type = info.st_mode & S_IFMT;
    state.inode = info.st_ino;
    state.mode = info.st_mode & 07777;
    if (S_ISLNK(info.st_mode)) {
        char text[4096];
        const ssize_t n = ::readlink(name.constData(), text, sizeof text);
        state.linkText = QByteArray(text, n > 0 ? n : 0);
    } else if (S_ISREG(info.st_mode)) {
        state.contents = readBytes(path);
    }
    return state;
}

bool isRegularPrefsFile(const QString& path)
{
    const FileState state = stateOf(path);
    return state.exists && state.type == S_IFREG && readsAsPrefsFile(state.contents);
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData())
        == 0;
}

} // namespace

void TestPrefsFaults::initTestCase()
{
    leaveNoKeyringToReach();
}

void TestPrefsFaults::init()
{
    m_home = std::make_unique<TempHome>();
    m_logPath = m_home->path() + QStringLiteral("/diagnostic.log");
    QVERIFY(OpenLogFile(m_logPath));
}

void TestPrefsFaults::cleanup()
{
    QTRY_VERIFY(!PasswordStore::instance().isBusy());
    CloseLogFile();
    m_home.reset();
}

void TestPrefsFaults::setUsersSettings(int zoom)
{
    Global_DefaultPrefs();
    geMailAddress = QStringLiteral("someone@example.org");
    MyGlobals::gZoom = zoom;
    MyGlobals::gMu = 412;
    MyGlobals::gQuality = 85;
}

void TestPrefsFaults::failedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("full disk") << QStringLiteral("full");
    QTest::newRow("read-only folder") << QStringLiteral("read-only");
    QTest::newRow("size limit") << QStringLiteral("size limit");
}

void TestPrefsFaults::failedWriteKeepsTheOldFile()
{
    QFETCH(QString, fault);
    // The size limit holds for root as well and needs no mount of its own; the others meet
    // a real file system that is full or read-only.
    std::unique_ptr<TmpfsMount> disk;
    if (fault != QStringLiteral("size limit") || TestEnvironment::isRoot()) {
        disk = std::make_unique<TmpfsMount>(folder(), 64 * 1024);
        HOPSCOPE_REQUIRE(disk->unavailable().isEmpty(), disk->unavailable());
    }
    setUsersSettings(3);
    Global_WritePrefs();
    const QByteArray before = readBytes(prefsPath());
    QVERIFY(readsAsPrefsFile(before));
    QVERIFY2(before.size() > 200 && before.size() < 300, QByteArray::number(before.size()));
    const QStringList namesBefore = namesIn(folder());

    setUsersSettings(9);
    rlimit limit {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    if (fault == QStringLiteral("full")) {
        QVERIFY(disk->fill());
    } else if (fault == QStringLiteral("read-only")) {
        QVERIFY(disk->setReadOnly(true));
    } else {
        // Every byte but the last may be written.
        const rlimit small { rlim_t(before.size() - 1), limit.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    Global_WritePrefs();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(readBytes(prefsPath()), before);
    QStringList expectedNames = namesBefore;
    if (fault == QStringLiteral("full"))
        expectedNames.append(QStringLiteral(".filler"));
    expectedNames.sort();
    QCOMPARE(namesIn(folder()), expectedNames);
    QVERIFY2(log().contains("not saved"), log().constData());
    // What is in memory stays, and reaches the file once the fault has gone.
    QCOMPARE(MyGlobals::gZoom, 9);
    if (fault == QStringLiteral("full"))
        QVERIFY(QFile::remove(folder() + QStringLiteral("/.filler")));
    else if (fault == QStringLiteral("read-only"))
        QVERIFY(disk->setReadOnly(false));
    Global_WritePrefs();
    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 9);
}

void TestPrefsFaults::foreignThingsAreMovedAside_data()
{
    QTest::addColumn<QString>("kind");
    // Whether reading finds no file at all, so that the start writes the defaults at once.
    QTest::addColumn<bool>("missing");
    QTest::newRow("link to a text file") << QStringLiteral("link to text") << false;
    QTest::newRow("link to a link to a text file") << QStringLiteral("link to link") << false;
    QTest::newRow("link to nothing") << QStringLiteral("dangling link") << true;
    QTest::newRow("link to a pipe") << QStringLiteral("link to pipe") << false;
    QTest::newRow("pipe") << QStringLiteral("pipe") << false;
    QTest::newRow("folder") << QStringLiteral("folder") << false;
    QTest::newRow("device") << QStringLiteral("device") << false;
}

void TestPrefsFaults::foreignThingsAreMovedAside()
{
    QFETCH(QString, kind);
    QFETCH(bool, missing);
    const QString path = prefsPath();
    const QString elsewhere = m_home->path() + QStringLiteral("/Documents");
    QVERIFY(QDir().mkpath(elsewhere));
    const QString text = elsewhere + QStringLiteral("/notes.txt");
    QVERIFY(writeBytes(text, "My own notes, which no program may touch.\n"));
    QVERIFY(QFile::setPermissions(text, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    QString target;
    if (kind == QStringLiteral("link to text")) {
        target = text;
        QVERIFY(makeLink(text, path));
    } else if (kind == QStringLiteral("link to link")) {
        target = text;
        QVERIFY(makeLink(text, elsewhere + QStringLiteral("/notes link")));
        QVERIFY(makeLink(elsewhere + QStringLiteral("/notes link"), path));
    } else if (kind == QStringLiteral("dangling link")) {
        QVERIFY(makeLink(elsewhere + QStringLiteral("/gone"), path));
    } else if (kind == QStringLiteral("link to pipe")) {
        target = elsewhere + QStringLiteral("/pipe");
        QVERIFY(makeFifo(target));
        QVERIFY(makeLink(target, path));
    } else if (kind == QStringLiteral("pipe")) {
        QVERIFY(makeFifo(path));
    } else if (kind == QStringLiteral("folder")) {
        QVERIFY(writeBytes(path + QStringLiteral("/inside.txt"), "kept"));
    } else {
        HOPSCOPE_REQUIRE(TestEnvironment::isRoot(), QStringLiteral("needs root to make a device"));
        QCOMPARE(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    const FileState thing = stateOf(path);
    const FileState targetBefore = stateOf(target);

    // The start: reading leaves the settings as they are (or, with no file, sets the
    // defaults); then the preferences are written.
    setUsersSettings(6);
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, missing ? 2 : 6);
    setUsersSettings(7);
    Global_WritePrefs();

    const QString aside = path + QStringLiteral(".foreign");
    QCOMPARE(stateOf(aside), thing);
    if (!target.isEmpty())
        QCOMPARE(stateOf(target), targetBefore);
    if (kind == QStringLiteral("folder"))
        QCOMPARE(readBytes(aside + QStringLiteral("/inside.txt")), QByteArray("kept"));
    QVERIFY(isRegularPrefsFile(path));
    QCOMPARE(stateOf(path).mode, mode_t(0600));
    QVERIFY2(log().contains("moved aside as \"Hopscope Prefs.foreign\""), log().constData());
    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 7);
}

void TestPrefsFaults::asideNamesAreNumbered()
{
    const QString path = prefsPath();
    QVERIFY(writeBytes(path + QStringLiteral(".foreign"), "first"));
    QVERIFY(QDir().mkpath(path + QStringLiteral(".foreign.1")));
    QVERIFY(makeFifo(path));
    const FileState pipe = stateOf(path);
    const FileState first = stateOf(path + QStringLiteral(".foreign"));
    const FileState second = stateOf(path + QStringLiteral(".foreign.1"));

    setUsersSettings(4);
    Global_WritePrefs();
    QCOMPARE(stateOf(path + QStringLiteral(".foreign")), first);
    QCOMPARE(stateOf(path + QStringLiteral(".foreign.1")), second);
    QCOMPARE(stateOf(path + QStringLiteral(".foreign.2")), pipe);
    QVERIFY(isRegularPrefsFile(path));
    QVERIFY2(log().contains("moved aside as \"Hopscope Prefs.foreign.2\""), log().constData());
}

void TestPrefsFaults::linkToPreferencesIsWrittenThrough_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("absolute link") << QStringLiteral("absolute");
    QTest::newRow("relative link") << QStringLiteral("relative");
    QTest::newRow("link to a link") << QStringLiteral("chain");
}

void TestPrefsFaults::linkToPreferencesIsWrittenThrough()
{
    QFETCH(QString, kind);
    const QString path = prefsPath();
    const QString kept = m_home->path() + QStringLiteral("/Sync/Hopscope settings");
    QVERIFY(QDir().mkpath(QFileInfo(kept).absolutePath()));
    setUsersSettings(5);
    Global_WritePrefs();
    QVERIFY(QFile::rename(path, kept));
    if (kind == QStringLiteral("absolute")) {
        QVERIFY(makeLink(kept, path));
    } else if (kind == QStringLiteral("relative")) {
        QVERIFY(makeLink(QStringLiteral("../Sync/Hopscope settings"), path));
    } else {
        QVERIFY(makeLink(kept, m_home->path() + QStringLiteral("/Sync/current")));
        QVERIFY(makeLink(m_home->path() + QStringLiteral("/Sync/current"), path));
    }
    const FileState link = stateOf(path);

    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 5);
    MyGlobals::gZoom = 8;
    Global_WritePrefs();

    QCOMPARE(stateOf(path), link);
    QVERIFY(isRegularPrefsFile(kept));
    QVERIFY(decipherBody(readBytes(kept))
                .contains(Prefs_MakeLine(QStringLiteral("gZoom"), QStringLiteral("8"))));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".foreign")));
    QCOMPARE(namesIn(QFileInfo(kept).absolutePath()).filter(QStringLiteral("Hopscope")),
        QStringList { QStringLiteral("Hopscope settings") });
    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 8);
}

void TestPrefsFaults::regularFileIsReplaced_data()
{
    QTest::addColumn<qint64>("size");
    QTest::newRow("a text file") << qint64(-1);
    QTest::newRow("an empty file") << qint64(0);
    QTest::newRow("a file of a gigabyte") << (qint64(1) << 30);
}

void TestPrefsFaults::regularFileIsReplaced()
{
    QFETCH(qint64, size);
    const QString path = prefsPath();
    if (size < 0) {
        QVERIFY(writeBytes(path, "Not what the program wrote, but at its place.\n"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(size));
    }

    setUsersSettings(6);
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 6);
    MyGlobals::gZoom = 3;
    Global_WritePrefs();

    QVERIFY(isRegularPrefsFile(path));
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".foreign")));
    QCOMPARE(log().contains("held no preferences"), size != 0);
    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 3);
}

QTEST_GUILESS_MAIN(TestPrefsFaults)
#include "tst_prefs_faults.moc"
