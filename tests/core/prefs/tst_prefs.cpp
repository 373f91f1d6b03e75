#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "TempHome.h"

#include "core/base/Log.h"
#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsCipher.h"
#include "core/prefs/PrefsFile.h"
#include "core/support/AppSettings.h"
#include "core/support/PrefsCodec.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <limits>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gBrindlewickGlobals;
using namespace PrefsTest;

namespace {

// Every setting the file keeps, in the order of its records.
struct Snapshot {
    QString eMail;
    QString rootPass;
    int mu = 0;
    int mv = 0;
    int mx = 0;
    int my = 0;
    int speed = 0;
    int zoom = 0;
    int quality = 0;
    bool showControls = false;
    QString path;

    static Snapshot current()
    {
        using namespace MyGlobals;
        return { geMailAddress, gRootPass, gMu, gMv, gMx, gMy, gspeed, gZoom, gQuality,
            gShowControls, gPath };
    }
    void apply() const
    {
        using namespace MyGlobals;
        geMailAddress = eMail;
        gRootPass = rootPass;
        gMu = mu;
        gMv = mv;
        gMx = mx;
        gMy = my;
        gspeed = speed;
        gZoom = zoom;
        gQuality = quality;
        gShowControls = showControls;
        gPath = path;
    }
    // This snapshot with its first count settings taken from other, in record order.
    Snapshot withFirst(int count, const Snapshot& other) const
    {
        Snapshot mixed = *this;
        QString* texts[] = { &mixed.eMail, &mixed.rootPass };
        const QString* otherTexts[] = { &other.eMail, &other.rootPass };
        for (int i = 0; i < 2 && i < count; ++i)
            *texts[i] = *otherTexts[i];
        int* numbers[] = { &mixed.mu, &mixed.mv, &mixed.mx, &mixed.my, &mixed.speed, &mixed.zoom,
            &mixed.quality };
        const int* otherNumbers[] = { &other.mu, &other.mv, &other.mx, &other.my, &other.speed,
            &other.zoom, &other.quality };
        for (int i = 0; i < 7 && i + 2 < count; ++i)
            *numbers[i] = *otherNumbers[i];
        if (count > 9)
            mixed.showControls = other.showControls;
        if (count > 10)
            mixed.path = other.path;
        return mixed;
    }
    bool operator==(const Snapshot&) const = default;
};

QString describe(const Snapshot& s)
{
    return QStringLiteral("{%1, %2, %3 %4 %5 %6 %7 %8 %9, %10, %11}")
        .arg(s.eMail, s.rootPass)
        .arg(s.mu)
        .arg(s.mv)
        .arg(s.mx)
        .arg(s.my)
        .arg(s.speed)
        .arg(s.zoom)
        .arg(s.quality)
        .arg(s.showControls ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(s.path);
}

char* toString(const Snapshot& s)
{
    return QTest::toString(describe(s));
}

// Values that no default and no test record has.
Snapshot sentinel()
{
    return { QStringLiteral("sentinel@example.org"), QStringLiteral("sentinel-pass"), 11, 12, 13,
        14, 15, 16, 17, false, QStringLiteral("/sentinel") };
}

Snapshot defaults(const QString& home)
{
    return { QString(), kNoPassword, 300, 300, 80, 80, 2, 2, 60, true,
        home + QStringLiteral("/Sites") };
}

QByteArray hex(const char* digits)
{
    return QByteArray::fromHex(digits);
}

QByteArray record(const char* key, const char* value)
{
    return Prefs_MakeLine(QString::fromUtf8(key), QString::fromUtf8(value));
}

mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

ino_t inodeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

Q_DECLARE_METATYPE(Snapshot)

class TestPrefs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void numberField_data();
    void numberField();
    void shortNumberFieldIsReported();
    void returnBoolean_data();
    void returnBoolean();
    void makeLine_data();
    void makeLine();
    void cipherKnownAnswers();
    void cipherKeepsLengthsAndSeparatesKeys();
    void fileKeyAlphabet();

    void defaultRecords();
    void applicationCheckPrefs_data();
    void applicationCheckPrefs();

    void firstStart();
    void settingsSurviveWriteAndRead();
    void readBody_data();
    void readBody();
    void fileCutAtEveryLength();
    void filesThatHoldNothing_data();
    void filesThatHoldNothing();
    void twoWritesDifferOnlyInTheirKey();
    void failedWriteKeepsTheOldFile();
    void fileIsOwnerOnly();

private:
    QString prefsPath() const { return Global_GetPrefsFile(); }
    std::unique_ptr<TempHome> m_home;
};

void TestPrefs::initTestCase()
{
    leaveNoKeyringToReach();
}

void TestPrefs::init()
{
    m_home = std::make_unique<TempHome>();
    sentinel().apply();
}

void TestPrefs::cleanup()
{
    // The keyring's answers (here: that there is none) must not reach the next test.
    QTRY_VERIFY(!PasswordStore::instance().isBusy());
    CloseLogFile();
    m_home.reset();
}

void TestPrefs::numberField_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("5") << 5 << hex("00000005");
    QTest::newRow("300") << 300 << hex("0000012C");
    QTest::newRow("0") << 0 << hex("00000000");
    QTest::newRow("each byte its place") << 0x01020304 << hex("01020304");
    QTest::newRow("-1") << -1 << hex("FFFFFFFF");
    QTest::newRow("-300") << -300 << hex("FFFFFED4");
    QTest::newRow("largest") << std::numeric_limits<qint32>::max() << hex("7FFFFFFF");
    QTest::newRow("smallest") << std::numeric_limits<qint32>::min() << hex("80000000");
}

void TestPrefs::numberField()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Stream_MakeLong(value), bytes);
    QCOMPARE(Stream_ReturnLong(bytes), value);
    // Only the first four bytes count.
    QCOMPARE(Stream_ReturnLong(bytes + hex("FF01")), value);
}

void TestPrefs::shortNumberFieldIsReported()
{
    const QString log = m_home->path() + QStringLiteral("/diagnostic.log");
    QVERIFY(OpenLogFile(log));
    QCOMPARE(Stream_ReturnLong(hex("012C")), 0);
    QCOMPARE(Stream_ReturnLong(QByteArray()), 0);
    CloseLogFile();
    QVERIFY(readBytes(log).contains("BWKG/M/SRL"));
}

void TestPrefs::returnBoolean_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("TRUE") << QStringLiteral("TRUE") << true;
    QTest::newRow("tRuE") << QStringLiteral("tRuE") << true;
    QTest::newRow("false") << QStringLiteral("false") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blank after") << QStringLiteral("true ") << false;
    QTest::newRow("blank before") << QStringLiteral(" true") << false;
    QTest::newRow("longer") << QStringLiteral("truer") << false;
    QTest::newRow("shorter") << QStringLiteral("tru") << false;
    QTest::newRow("1") << QStringLiteral("1") << false;
    QTest::newRow("yes") << QStringLiteral("yes") << false;
}

void TestPrefs::returnBoolean()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    QCOMPARE(Stream_ReturnBoolean(text), result);
    QCOMPARE(Stream_ReturnBoolean(Stream_MakeBoolean(result)), result);
}

void TestPrefs::makeLine_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("gZoom 2") << QStringLiteral("gZoom") << QStringLiteral("2")
                             << hex("00000005") + "gZoom" + hex("00000001") + "2";
    QTest::newRow("empty e-mail address") << QStringLiteral("geMailAddress") << QString()
                                          << hex("0000000D") + "geMailAddress" + hex("00000000");
    QTest::newRow("lengths count UTF-8 bytes")
        << QStringLiteral("gPath") << QStringLiteral("/home/zo\u00EB")
        << hex("00000005") + "gPath" + hex("0000000A") + "/home/zo\xC3\xAB";
    QTest::newRow("empty key and value") << QString() << QString() << hex("0000000000000000");
}

void TestPrefs::makeLine()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, bytes);
    const QByteArray line = Prefs_MakeLine(key, value);
    QCOMPARE(line, bytes);
    if (QTest::currentDataTag() == QByteArrayLiteral("gZoom 2"))
        QCOMPARE(line.size(), 14);
    if (QTest::currentDataTag() == QByteArrayLiteral("empty e-mail address")) {
        QCOMPARE(line.size(), 21);
        QVERIFY(line.endsWith(hex("00000000")));
    }
}

void TestPrefs::cipherKnownAnswers()
{
    // Worked out apart from this program: BLAKE2b-448 of the key, personalised by the
    // layer's context, gives the XChaCha20 key (32 bytes) and nonce (24 bytes).
    const QByteArray fileKey = QByteArrayLiteral("ABCDEFGHIJKLMNOP");
    const QByteArray enciphered = hex("51908ea40e514f55c742fab41c50ffe2");
    QCOMPARE(BrindlewickCypherEncode(
                 fileKey, QByteArrayLiteral("Hq7vLr2pXw9KmZ4t"), CypherLayer::FileKey),
        enciphered);
    QCOMPARE(BrindlewickCypherDecode(
                 enciphered, QByteArrayLiteral("Hq7vLr2pXw9KmZ4t"), CypherLayer::FileKey),
        fileKey);

    const QByteArray body = record("gZoom", "2");
    QCOMPARE(BrindlewickCypherEncode(body, fileKey, CypherLayer::Body),
        hex("2686e227f3c471bf883b350c300b"));
}

void TestPrefs::cipherKeepsLengthsAndSeparatesKeys()
{
    const QByteArray key = QByteArrayLiteral("ABCDEFGHIJKLMNOP");
    QByteArray data(1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    for (const qsizetype length : { 0, 1, 15, 16, 17, 1000 }) {
        const QByteArray plain = data.left(length);
        for (const CypherLayer layer : { CypherLayer::FileKey, CypherLayer::Body }) {
            const QByteArray enciphered = BrindlewickCypherEncode(plain, key, layer);
            QCOMPARE(enciphered.size(), length);
            QCOMPARE(BrindlewickCypherDecode(enciphered, key, layer), plain);
        }
    }
    const QByteArray body = BrindlewickCypherEncode(data, key, CypherLayer::Body);
    QVERIFY(body != data);
    QVERIFY(BrindlewickCypherEncode(data, key, CypherLayer::FileKey) != body);
    QVERIFY(BrindlewickCypherEncode(data, QByteArrayLiteral("ABCDEFGHIJKLMNOQ"), CypherLayer::Body)
        != body);
    // A stream cipher: a cut enciphered text deciphers to the same cut of the plain text,
    // which is what lets a cut file keep the records before the cut.
    QCOMPARE(BrindlewickCypherDecode(body.left(333), key, CypherLayer::Body), data.left(333));
}

void TestPrefs::fileKeyAlphabet()
{
    QSet<char> seen;
    QSet<QByteArray> keys;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray key = makeFileKey();
        QCOMPARE(key.size(), 16);
        for (const char c : key) {
            QVERIFY2(c >= 64 && c <= 89, key.constData());
            seen.insert(c);
        }
        keys.insert(key);
    }
    QCOMPARE(seen.size(), 26);
    QCOMPARE(keys.size(), 2000);
    // The file key enciphers to exactly the 16 bytes the reader takes.
    QCOMPARE(
        BrindlewickCypherEncode(makeFileKey(), kPrefsMasterKey, CypherLayer::FileKey).size(), 16);
}

void TestPrefs::defaultRecords()
{
    Globals::Application_DefaultPrefs();
    const QByteArray records = Globals::Application_WritePrefs();
    const QString sites = m_home->path() + QStringLiteral("/Sites");
    QVERIFY(records.startsWith(hex("00000003") + "gMu" + hex("00000003") + "300"));
    QVERIFY(records.endsWith(
        hex("00000005") + "gPath" + Stream_MakeLong(sites.toUtf8().size()) + sites.toUtf8()));

    QStringList keys;
    QStringList values;
    QVERIFY(walkPrefsBody(records, [&](const QString& key, const QString& value) {
        keys << key;
        values << value;
    }));
    QCOMPARE(keys.join(QLatin1Char(' ')),
        QStringLiteral("gMu gMv gMx gMy gSpeed gZoom gQuality gShowControls gPath"));
    QCOMPARE(values.join(QLatin1Char(' ')), QStringLiteral("300 300 80 80 2 2 60 true ") + sites);
}

void TestPrefs::applicationCheckPrefs_data()
{
    QTest::addColumn<Snapshot>("start");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Snapshot>("expected");
    const Snapshot s = sentinel();
    const auto with = [](Snapshot snapshot, auto change) {
        change(snapshot);
        return snapshot;
    };
    QTest::newRow("integer part of 2.9") << s << QStringLiteral("gZoom") << QStringLiteral("2.9")
                                         << with(s, [](Snapshot& x) { x.zoom = 2; });
    QTest::newRow("empty is 0") << s << QStringLiteral("gZoom") << QString()
                                << with(s, [](Snapshot& x) { x.zoom = 0; });
    QTest::newRow("not a number is 0") << s << QStringLiteral("gQuality") << QStringLiteral("abc")
                                       << with(s, [](Snapshot& x) { x.quality = 0; });
    QTest::newRow("number then text") << s << QStringLiteral("gMv") << QStringLiteral("42px")
                                      << with(s, [](Snapshot& x) { x.mv = 42; });
    QTest::newRow("negative") << s << QStringLiteral("gmu") << QStringLiteral("-12.7")
                              << with(s, [](Snapshot& x) { x.mu = -12; });
    QTest::newRow("gSpeed in any case sets gspeed")
        << s << QStringLiteral("GSPEED") << QStringLiteral("7")
        << with(s, [](Snapshot& x) { x.speed = 7; });
    QTest::newRow("too large") << s << QStringLiteral("gMx") << QStringLiteral("99999999999")
                               << with(s,
                                      [](Snapshot& x) { x.mx = std::numeric_limits<int>::max(); });
    QTest::newRow("too small") << s << QStringLiteral("gMy") << QStringLiteral("-99999999999")
                               << with(s,
                                      [](Snapshot& x) { x.my = std::numeric_limits<int>::min(); });
    QTest::newRow("gShowControls TrUe")
        << s << QStringLiteral("gshowcontrols") << QStringLiteral("TrUe")
        << with(s, [](Snapshot& x) { x.showControls = true; });
    const Snapshot shown = with(s, [](Snapshot& x) { x.showControls = true; });
    QTest::newRow("gShowControls yes")
        << shown << QStringLiteral("gShowControls") << QStringLiteral("yes") << s;
    QTest::newRow("gShowControls empty")
        << shown << QStringLiteral("gShowControls") << QString() << s;
    QTest::newRow("gPath as it is")
        << s << QStringLiteral("GPATH") << QStringLiteral(" /a b/\u00FC")
        << with(s, [](Snapshot& x) { x.path = QStringLiteral(" /a b/\u00FC"); });
    QTest::newRow("unknown key") << s << QStringLiteral("gZoomed") << QStringLiteral("5") << s;
    QTest::newRow("a shared key is not the application's")
        << s << QStringLiteral("geMailAddress") << QStringLiteral("x@y") << s;
}

void TestPrefs::applicationCheckPrefs()
{
    QFETCH(Snapshot, start);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(Snapshot, expected);
    start.apply();
    Globals::Application_CheckPrefs(key, value);
    QCOMPARE(Snapshot::current(), expected);
}

void TestPrefs::firstStart()
{
    QVERIFY(!QFile::exists(prefsPath()));
    Global_CheckPrefs();
    QVERIFY(QFile::exists(prefsPath()));
    QCOMPARE(Snapshot::current(), defaults(m_home->path()));

    // What was written reads back as the defaults.
    sentinel().apply();
    Global_CheckPrefs();
    QCOMPARE(Snapshot::current(), defaults(m_home->path()));
}

void TestPrefs::settingsSurviveWriteAndRead()
{
    const Snapshot written { QStringLiteral("zo\u00EB@example.org"),
        QStringLiteral("hunter2-of-this-run"), -1, 0, std::numeric_limits<int>::max(),
        std::numeric_limits<int>::min(), 9, 3, 99, true, QStringLiteral("/srv/Sit\u00E9s") };
    written.apply();
    Global_WritePrefs();
    sentinel().apply();
    Global_CheckPrefs();

    Snapshot expected = written;
    expected.rootPass = kNoPassword; // the password stays out of the file
    QCOMPARE(Snapshot::current(), expected);
    const QByteArray body = decipherBody(readBytes(prefsPath()));
    QVERIFY(body.contains(Prefs_MakeLine(QStringLiteral("gRootPass"), kNoPassword)));
    QVERIFY(!body.contains("hunter2"));
}

void TestPrefs::readBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Snapshot>("expected");
    const Snapshot s = sentinel();
    const auto with = [](Snapshot snapshot, auto change) {
        change(snapshot);
        return snapshot;
    };
    const QByteArray mail = record("geMailAddress", "a@b.c");
    const QByteArray zoom = record("gZoom", "5");
    const Snapshot mailOnly = with(s, [](Snapshot& x) { x.eMail = QStringLiteral("a@b.c"); });

    QTest::newRow("keys in any case") << record("GEMAILADDRESS", "a@b.c")
            + Prefs_MakeLine(QStringLiteral("grootpass"), kNoPassword) + record("GZOOM", "5")
            + record("gspeed", "6") + record("GShowControls", "TRUE")
                                      << with(s, [](Snapshot& x) {
                                             x.eMail = QStringLiteral("a@b.c");
                                             x.zoom = 5;
                                             x.speed = 6;
                                             x.showControls = true;
                                             x.rootPass = kNoPassword;
                                         });
    QTest::newRow("only some settings")
        << zoom + mail << with(mailOnly, [](Snapshot& x) { x.zoom = 5; });
    QTest::newRow("the later record wins")
        << zoom + record("gZoom", "8") << with(s, [](Snapshot& x) { x.zoom = 8; });
    QTest::newRow("unknown keys are skipped") << record("gFuture", "1") + record("", "") + zoom
                                              << with(s, [](Snapshot& x) { x.zoom = 5; });
    QTest::newRow("empty body") << QByteArray() << s;
    QTest::newRow("shorter than a length field") << hex("0000") << s;
    QTest::newRow("lone bytes at the end") << mail + hex("00") << mailOnly;
    QTest::newRow("negative key length") << mail + hex("FFFFFFFF") + zoom << mailOnly;
    QTest::newRow("negative value length")
        << mail + hex("00000005") + "gZoom" + hex("FFFFFFFE") + zoom << mailOnly;
    QTest::newRow("key length past the end") << mail + hex("7FFFFFFF") + zoom << mailOnly;
    QTest::newRow("value length past the end")
        << mail + hex("00000005") + "gZoom" + hex("00000010") + "5" << mailOnly;
    QTest::newRow("value length one past the end")
        << mail + hex("00000005") + "gZoom" + hex("00000002") + "5" << mailOnly;
    QTest::newRow("value length exactly to the end") << mail + hex("00000005") + "gZoom"
            + hex("00000002") + "57" << with(mailOnly, [](Snapshot& x) { x.zoom = 57; });
    QTest::newRow("no value length") << mail + hex("00000005") + "gZoom" + hex("0000") << mailOnly;
}

void TestPrefs::readBody()
{
    QFETCH(QByteArray, body);
    QFETCH(Snapshot, expected);
    QVERIFY(writeBytes(prefsPath(), encipherFile(body)));
    Global_CheckPrefs();
    QCOMPARE(Snapshot::current(), expected);
}

void TestPrefs::fileCutAtEveryLength()
{
    const Snapshot written { QStringLiteral("zo\u00EB@example.org"), kNoPassword, 1234, -56, 7, 8,
        9, 3, 99, true, QStringLiteral("/srv/Sit\u00E9s/x") };
    written.apply();
    Global_WritePrefs();
    const QByteArray file = readBytes(prefsPath());

    // Where each record ends, counted apart from the writer: 8 bytes of lengths, key, value.
    const QList<QPair<const char*, QString>> records = {
        { "geMailAddress", written.eMail },
        { "gRootPass", kNoPassword },
        { "gMu", QStringLiteral("1234") },
        { "gMv", QStringLiteral("-56") },
        { "gMx", QStringLiteral("7") },
        { "gMy", QStringLiteral("8") },
        { "gSpeed", QStringLiteral("9") },
        { "gZoom", QStringLiteral("3") },
        { "gQuality", QStringLiteral("99") },
        { "gShowControls", QStringLiteral("true") },
        { "gPath", written.path },
    };
    QList<qsizetype> ends;
    qsizetype end = 16;
    for (const auto& [key, value] : records) {
        end += 8 + qsizetype(qstrlen(key)) + value.toUtf8().size();
        ends << end;
    }
    QCOMPARE(ends.last(), file.size());

    for (qsizetype cut = 0; cut <= file.size(); ++cut) {
        QVERIFY(writeBytes(prefsPath(), file.left(cut)));
        sentinel().apply();
        Global_CheckPrefs();
        const int whole = int(
            std::count_if(ends.cbegin(), ends.cend(), [cut](qsizetype e) { return e <= cut; }));
        QVERIFY2(Snapshot::current() == sentinel().withFirst(whole, written),
            qPrintable(
                QStringLiteral("cut at %1: %2").arg(cut).arg(describe(Snapshot::current()))));
    }
}

void TestPrefs::filesThatHoldNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QRandomGenerator random(20240607);
    QByteArray noise(300, Qt::Uninitialized);
    for (char& c : noise)
        c = static_cast<char>(random.bounded(256));
    QTest::newRow("empty") << QStringLiteral("file") << QByteArray();
    QTest::newRow("shorter than the file key") << QStringLiteral("file") << noise.left(7);
    QTest::newRow("only the file key") << QStringLiteral("file") << encipherFile(QByteArray());
    QTest::newRow("random bytes") << QStringLiteral("file") << noise;
    QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray();
    QTest::newRow("a pipe") << QStringLiteral("pipe") << QByteArray();
}

void TestPrefs::filesThatHoldNothing()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    const QString path = prefsPath();
    if (kind == QStringLiteral("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QStringLiteral("pipe"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(writeBytes(path, bytes));

    Global_CheckPrefs();
    QCOMPARE(Snapshot::current(), sentinel());
    if (kind == QStringLiteral("file"))
        QCOMPARE(readBytes(path), bytes);
}

void TestPrefs::twoWritesDifferOnlyInTheirKey()
{
    Global_DefaultPrefs();
    Global_WritePrefs();
    const QByteArray first = readBytes(prefsPath());
    Global_WritePrefs();
    const QByteArray second = readBytes(prefsPath());

    QCOMPARE(first.size(), second.size());
    QVERIFY(first.left(16) != second.left(16));
    // A new file key gives the body a new keystream.
    QVERIFY(first.mid(16) != second.mid(16));
    QCOMPARE(decipherBody(first), decipherBody(second));
    QVERIFY(decipherBody(first).startsWith(record("geMailAddress", "")
        + Prefs_MakeLine(QStringLiteral("gRootPass"), kNoPassword) + record("gMu", "300")));
}

void TestPrefs::failedWriteKeepsTheOldFile()
{
    Global_DefaultPrefs();
    Global_WritePrefs();
    const QString path = prefsPath();
    const QByteArray before = readBytes(path);
    QVERIFY(!before.isEmpty());

    // A reader that has the old file open keeps reading the old file: it is replaced, not
    // rewritten in place.
    QFile reader(path);
    QVERIFY(reader.open(QIODevice::ReadOnly));
    const ino_t oldInode = inodeOf(path);
    MyGlobals::gZoom = 5;
    Global_WritePrefs();
    QVERIFY(inodeOf(path) != oldInode);
    QCOMPARE(reader.readAll(), before);
    const QByteArray replaced = readBytes(path);

    // A write that fails half-way, here because the new file may not grow beyond 4 KiB
    // (which holds even for root), leaves the file as it was.
    MyGlobals::gPath = QString(64 * 1024, QLatin1Char('x'));
    rlimit limit {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small { 4096, limit.rlim_max };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Global_WritePrefs();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(readBytes(path), replaced);
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("Hopscope Prefs") });
}

void TestPrefs::fileIsOwnerOnly()
{
    const mode_t oldMask = ::umask(0);
    Global_DefaultPrefs();
    Global_WritePrefs();
    const mode_t fresh = modeOf(prefsPath());
    // An older file that others could read is replaced by one that they cannot.
    QVERIFY(QFile::setPermissions(
        prefsPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    Global_WritePrefs();
    const mode_t rewritten = modeOf(prefsPath());
    ::umask(oldMask);
    QCOMPARE(fresh, mode_t(0600));
    QCOMPARE(rewritten, mode_t(0600));
}

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
