#include "HopscopeConfig.h"
#include "PrefsHelpers.h"
#include "TempHome.h"

#include "core/prefs/PasswordStore.h"
#include "core/prefs/PrefsFile.h"
#include "core/support/AppSettings.h"
#include "core/support/PrefsCodec.h"

#include <QRandomGenerator>
#include <QTest>

#include <limits>
#include <memory>

using namespace gBrindlewickGlobals;
using namespace PrefsTest;

namespace {

constexpr int kInputs = 20000;
constexpr quint32 kSeed = 0x5EED2024;

// Random and mutated bodies. For a mutation that breaks a length field for certain, the number
// of whole records before the break is known.
class BodyMaker {
public:
    BodyMaker()
    {
        MyGlobals::gPath = QStringLiteral("/home/zo\u00EB/Sites");
        geMailAddress = QStringLiteral("someone@example.org");
        m_body = Prefs_MakeLine(QStringLiteral("geMailAddress"), geMailAddress)
            + Prefs_MakeLine(QStringLiteral("gRootPass"), kNoPassword)
            + Globals::Application_WritePrefs();
        // Where each record's key length and value length fields are.
        qsizetype p = 0;
        while (p < m_body.size()) {
            const qint32 keyLength = Stream_ReturnLong(m_body.mid(p, 4));
            const qsizetype valueField = p + 4 + keyLength;
            const qint32 valueLength = Stream_ReturnLong(m_body.mid(valueField, 4));
            m_fields.append({ p, valueField });
            p = valueField + 4 + valueLength;
        }
    }

    QByteArray realBody() const { return m_body; }
    qsizetype recordCount() const { return m_fields.size(); }

    // The body, and the number of records that must be read from it (-1: not known).
    QPair<QByteArray, int> next()
    {
        switch (m_random.bounded(6)) {
        case 0:
            return { randomBytes(m_random.bounded(600)), -1 };
        case 1:
            return { m_body.left(m_random.bounded(m_body.size() + 1)), -1 };
        case 2: {
            // A length field that is negative or reaches past the end.
            const int record = m_random.bounded(int(m_fields.size()));
            const bool valueField = m_random.bounded(2) == 1;
            const qsizetype at = valueField ? m_fields[record].second : m_fields[record].first;
            const qsizetype room = m_body.size() - at - 4;
            const qint64 choices[] = { -1, std::numeric_limits<qint32>::min(),
                std::numeric_limits<qint32>::max(), room + 1, room + 1 + m_random.bounded(1000),
                -1 - qint64(m_random.bounded(1 << 30)) };
            const auto length = static_cast<qint32>(choices[m_random.bounded(6)]);
            QByteArray body = m_body;
            body.replace(at, 4, Stream_MakeLong(length));
            return { body, record };
        }
        case 3: {
            QByteArray body = m_body;
            for (int flips = 1 + m_random.bounded(8); flips > 0; --flips) {
                const qsizetype at = m_random.bounded(body.size());
                body[at] = static_cast<char>(body.at(at) ^ (1 << m_random.bounded(8)));
            }
            return { body, -1 };
        }
        case 4:
            return { m_body.left(m_random.bounded(m_body.size() + 1))
                    + randomBytes(m_random.bounded(64)),
                -1 };
        default: {
            // Every setting with a value of odd text: digits beyond any int, signs, dots, bytes
            // that are no UTF-8.
            static const char alphabet[] = "0123456789999.-+e \xC3\xFF\x80";
            QByteArray body;
            for (qsizetype i = 0; i < m_fields.size(); ++i) {
                const qsizetype at = m_fields[i].first;
                const QByteArray key = m_body.mid(at + 4, m_fields[i].second - at - 4);
                QByteArray value;
                for (int n = m_random.bounded(40); n > 0; --n)
                    value += alphabet[m_random.bounded(int(sizeof alphabet - 1))];
                body += Stream_MakeLong(qint32(key.size())) + key
                    + Stream_MakeLong(qint32(value.size())) + value;
            }
            return { body, -1 };
        }
        }
    }

    QByteArray randomBytes(qsizetype length)
    {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(m_random.bounded(256));
        return bytes;
    }

private:
    QRandomGenerator m_random { kSeed };
    QByteArray m_body;
    QList<QPair<qsizetype, qsizetype>> m_fields;
};

} // namespace

class TestPrefsFuzz : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void walkerOnMutatedBodies();
    void readerOnMutatedFiles();

private:
    std::unique_ptr<TempHome> m_home;
};

void TestPrefsFuzz::initTestCase()
{
    leaveNoKeyringToReach();
    m_home = std::make_unique<TempHome>();
}

void TestPrefsFuzz::cleanupTestCase()
{
    QTRY_VERIFY(!PasswordStore::instance().isBusy());
    m_home.reset();
}

void TestPrefsFuzz::walkerOnMutatedBodies()
{
    BodyMaker maker;
    int cleanEnds = 0;
    for (int i = 0; i < kInputs; ++i) {
        const auto [body, wholeRecords] = maker.next();
        int records = 0;
        const bool clean = walkPrefsBody(body, [&](const QString&, const QString&) { ++records; });
        cleanEnds += clean ? 1 : 0;
        // Every record takes at least its two length fields.
        QVERIFY2(qsizetype(records) * 8 <= body.size(), qPrintable(QString::number(i)));
        if (wholeRecords >= 0) {
            QVERIFY2(!clean, qPrintable(QString::number(i)));
            QCOMPARE(records, wholeRecords);
        }
    }
    // The run reached both kinds of end.
    QVERIFY(cleanEnds > 0);
    QVERIFY(cleanEnds < kInputs);
}

void TestPrefsFuzz::readerOnMutatedFiles()
{
    BodyMaker maker;
    QRandomGenerator random(kSeed + 1);
    const QString path = Global_GetPrefsFile();
    const QByteArray realFile = encipherFile(maker.realBody(), makeFileKey());
    for (int i = 0; i < kInputs; ++i) {
        QByteArray file;
        switch (random.bounded(3)) {
        case 0:
            file = maker.randomBytes(random.bounded(600));
            break;
        case 1:
            file = realFile.left(random.bounded(realFile.size() + 1));
            break;
        default:
            file = encipherFile(maker.next().first, makeFileKey());
            break;
        }
        QVERIFY(writeBytes(path, file));
        Global_CheckPrefs();
    }
    // The reader still reads a sound file after all that.
    Global_DefaultPrefs();
    MyGlobals::gZoom = 7;
    Global_WritePrefs();
    MyGlobals::gZoom = 0;
    Global_CheckPrefs();
    QCOMPARE(MyGlobals::gZoom, 7);
}

QTEST_GUILESS_MAIN(TestPrefsFuzz)
#include "tst_prefs_fuzz.moc"
