#include "core/netgeo/GeographicSocket.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <iterator>

// A bounded random run (fixed seed) of the NetGeo reply parser: replies laid out as the
// service lays them out, with their values known, and those replies cut, flipped and
// salted with the markers the parser looks for.
namespace {

constexpr int kInputs = 30000;
constexpr quint32 kSeed = 0x6E76E0;

const std::array<QString, 6> kLabels = {
    QStringLiteral("TARGET:"),
    QStringLiteral("CITY:"),
    QStringLiteral("STATE:"),
    QStringLiteral("COUNTRY:"),
    QStringLiteral("LAT:"),
    QStringLiteral("LONG:"),
};

std::array<QString, 6> valuesOf(const GeoLocation& location)
{
    return { location.target, location.city, location.state, location.country, location.latitude,
        location.longitude };
}

class ReplyMaker {
public:
    ReplyMaker()
    {
        QFile stored(
            qEnvironmentVariable("HOPSCOPE_TEST_DATA") + QStringLiteral("/geo/netgeo_reply.html"));
        if (stored.open(QIODevice::ReadOnly))
            m_stored = QString::fromUtf8(stored.readAll());
    }

    bool hasStoredReply() const { return !m_stored.isEmpty(); }

    // A reply in the service's layout and the six values it must give.
    QPair<QString, GeoLocation> wellFormed()
    {
        std::array<QString, 6> values;
        QStringList lines;
        std::array<int, 6> order = { 0, 1, 2, 3, 4, 5 };
        // TARGET comes first: the parser starts reading there.
        std::shuffle(order.begin() + 1, order.end(), Shuffler { m_random });
        for (const int i : order) {
            values[size_t(i)] = value();
            lines.append(randomCase(kLabels[size_t(i)].leftJustified(15)) + values[size_t(i)]);
            if (m_random.bounded(3) == 0)
                lines.append(otherLine());
        }
        QString reply = QStringLiteral("<HTML><HEAD><TITLE>NetGeo Query</TITLE></HEAD>\n"
                                       "<BODY>\n<P><B>NetGeo</B> answers:\n");
        for (const QString& line : lines)
            reply += line + QStringLiteral("<br>") + oneCharacter();
        reply += randomCase(QStringLiteral("</BODY>")) + QStringLiteral("</HTML>\n");
        return { reply,
            GeoLocation { values[0], values[1], values[2], values[3], values[4], values[5] } };
    }

    QString damaged()
    {
        QString reply
            = m_random.bounded(4) == 0 && hasStoredReply() ? m_stored : wellFormed().first;
        static const QString markers[] = { QStringLiteral("<br>"), QStringLiteral("<BR>"),
            QStringLiteral("</BODY>"), QStringLiteral("TARGET:"), QStringLiteral("LAT:           "),
            QStringLiteral("<b"), QStringLiteral("\n"), QString(QChar(0)),
            QStringLiteral("\u00E9") };
        for (int n = 1 + m_random.bounded(6); n > 0; --n) {
            const qsizetype at = m_random.bounded(reply.size() + 1);
            switch (m_random.bounded(4)) {
            case 0:
                reply.truncate(at);
                break;
            case 1:
                reply.insert(at, markers[m_random.bounded(int(std::size(markers)))]);
                break;
            case 2:
                reply.remove(at, m_random.bounded(20));
                break;
            default:
                if (at < reply.size())
                    reply[at] = QChar(char16_t(m_random.bounded(0x3000)));
                break;
            }
        }
        return reply;
    }

    QString noise()
    {
        QString text;
        for (int n = m_random.bounded(300); n > 0; --n)
            text += QChar(char16_t(
                m_random.bounded(2) ? 32 + m_random.bounded(95) : m_random.bounded(0x2100)));
        return text;
    }

private:
    struct Shuffler {
        QRandomGenerator& random;
        using result_type = quint32;
        static constexpr quint32 min() { return 0; }
        static constexpr quint32 max() { return 0xFFFFFFFF; }
        quint32 operator()() { return random.generate(); }
    };

    QString randomCase(const QString& text)
    {
        QString result = text;
        for (QChar& c : result)
            c = m_random.bounded(2) ? c.toLower() : c.toUpper();
        return result;
    }

    // Any text that holds no "<", so no marker of the layout; empty too.
    QString value()
    {
        static const QString alphabet
            = QStringLiteral("abcXYZ019 .,-+:;/()'\"&\u00E9\u00FC\u4E2D\U0001F30D");
        QString text;
        for (int n = m_random.bounded(24); n > 0; --n)
            text += alphabet.at(m_random.bounded(int(alphabet.size())));
        return text;
    }

    QString otherLine()
    {
        static const QString labels[] = { QStringLiteral("NAME:          "),
            QStringLiteral("NUMBER:        "), QStringLiteral("LAT_LONG_GRAN: "),
            QStringLiteral("LAST_UPDATED:  "), QStringLiteral("LONGITUDE:     ") };
        return labels[m_random.bounded(int(std::size(labels)))] + value() + QStringLiteral("x");
    }

    QString oneCharacter()
    {
        static const QString ends = QStringLiteral("\n\r \t");
        return QString(ends.at(m_random.bounded(int(ends.size()))));
    }

    QRandomGenerator m_random { kSeed };
    QString m_stored;
};

} // namespace

class TestNetGeoFuzz : public QObject {
    Q_OBJECT
private slots:
    void wellFormedRepliesGiveTheirValues()
    {
        ReplyMaker maker;
        for (int i = 0; i < kInputs; ++i) {
            const auto [reply, expected] = maker.wellFormed();
            QVERIFY2(GeographicSocket::parseReply(reply) == expected,
                qPrintable(QStringLiteral("input %1: %2").arg(i).arg(reply)));
        }
    }

    // Whatever the reply, every value stands in it, on one line of its layout.
    void damagedRepliesGiveValuesFromTheirText()
    {
        ReplyMaker maker;
        QVERIFY(maker.hasStoredReply());
        int withValues = 0;
        for (int i = 0; i < kInputs; ++i) {
            const QString reply = i % 5 == 0 ? maker.noise() : maker.damaged();
            const GeoLocation location = GeographicSocket::parseReply(reply);
            bool any = false;
            for (const QString& value : valuesOf(location)) {
                any = any || !value.isEmpty();
                QVERIFY2(value.isEmpty() || reply.contains(value),
                    qPrintable(QStringLiteral("input %1: %2").arg(i).arg(value)));
                QVERIFY2(!value.contains(QStringLiteral("<br>"), Qt::CaseInsensitive)
                        && !value.contains(QStringLiteral("</BODY>"), Qt::CaseInsensitive),
                    qPrintable(QStringLiteral("input %1: %2").arg(i).arg(value)));
            }
            withValues += any ? 1 : 0;
        }
        // The run reached both replies that still give values and replies that give none.
        QVERIFY(withValues > kInputs / 10);
        QVERIFY(withValues < kInputs);
    }
};

QTEST_GUILESS_MAIN(TestNetGeoFuzz)
#include "tst_netgeo_fuzz.moc"
