#include "StandInDns.h"
#include "core/probe/HopNames.h"
#include "core/probe/ReverseDns.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

enum class Replies {
    Plain,
    // Before the answer: a forged name with another id, a forged name and an NXDOMAIN from
    // another port.
    SpoofedFirst,
    // Before the answer: datagrams too short or broken to be the reply.
    JunkFirst,
    // The answer alone, cut short in its record.
    CutShort,
    // SERVFAIL in place of the answer.
    ServerFailure,
};

QByteArray u16(quint16 value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xff);
}

// answer (one PTR record after the question) naming spoofed.example instead.
QByteArray forged(const QByteArray& query, const QByteArray& answer)
{
    const QByteArray name = QByteArray("\x07spoofed\x07") + "example" + '\0';
    return answer.left(query.size() + 10) + u16(quint16(name.size())) + name;
}

StandInDns::Replies repliesOf(Replies kind)
{
    using Datagram = StandInDns::Datagram;
    switch (kind) {
    case Replies::Plain:
        return {};
    case Replies::SpoofedFirst:
        return [](const QByteArray& query, const QByteArray& answer) {
            QByteArray otherId = forged(query, answer);
            otherId[1] = char(otherId[1] ^ 0x5a);
            QByteArray noSuchName = answer.left(query.size());
            noSuchName[3] = char(0x83);
            noSuchName.replace(6, 2, u16(0));
            return QList<Datagram> { { otherId, false }, { forged(query, answer), true },
                { noSuchName, true }, { answer, false } };
        };
    case Replies::JunkFirst:
        return [](const QByteArray& query, const QByteArray& answer) {
            return QList<Datagram> { { answer.left(11), false },
                { answer.left(query.size() - 3), false }, { QByteArray(64, '\xff'), false },
                { QByteArray(), false }, { answer, false } };
        };
    case Replies::CutShort:
        return [](const QByteArray&, const QByteArray& answer) {
            return QList<Datagram> { { answer.chopped(3), false } };
        };
    case Replies::ServerFailure:
        return [](const QByteArray& query, const QByteArray&) {
            QByteArray failure = query;
            failure[2] = char(0x81);
            failure[3] = char(0x82);
            return QList<Datagram> { { failure, false } };
        };
    }
    return {};
}

// A UDP port on 127.0.0.1 that nothing listens on: a query there is refused (ICMP).
quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

Nameserver serverOf(const StandInDns& dns, const QString& address = QStringLiteral("127.0.0.1"))
{
    return Nameserver { IpAddress(address), dns.port(), 0 };
}

} // namespace

Q_DECLARE_METATYPE(Replies)

class TestHopNames : public QObject {
    Q_OBJECT
private slots:
    void names_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("address");
        // Empty: the stand-in has no name for it.
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<Replies>("replies");
        QTest::addColumn<QString>("name");
        const QString v4 = QStringLiteral("127.0.0.1");
        const QString v6 = QStringLiteral("::1");
        QTest::newRow("IPv4") << v4 << "203.0.113.1" << QByteArray("r1.lhr2.example.net")
                              << Replies::Plain << "r1.lhr2.example.net";
        QTest::newRow("IPv6, from a server on ::1")
            << v6 << "2001:db8::1" << QByteArray("r1.v6.example.net") << Replies::Plain
            << "r1.v6.example.net";
        QTest::newRow("a private address, while none has gone unanswered")
            << v4 << "10.1.2.3" << QByteArray("gw.lan") << Replies::Plain << "gw.lan";
        QTest::newRow("no such name")
            << v4 << "198.51.100.7" << QByteArray() << Replies::Plain << "";
        QTest::newRow("control characters")
            << v4 << "203.0.113.2" << QByteArray("evil\x1b[2J\x1b]0;x\x07.\x01.example")
            << Replies::Plain << R"(evil\027[2J\027]0;x\007.\001.example)";
        QTest::newRow("spoofed replies before the answer")
            << v4 << "203.0.113.3" << QByteArray("r3.example") << Replies::SpoofedFirst
            << "r3.example";
        QTest::newRow("spoofed replies before the answer, IPv6")
            << v6 << "2001:db8::3" << QByteArray("r3.example") << Replies::SpoofedFirst
            << "r3.example";
        QTest::newRow("junk before the answer") << v4 << "203.0.113.4" << QByteArray("r4.example")
                                                << Replies::JunkFirst << "r4.example";
        QTest::newRow("an answer cut short")
            << v4 << "203.0.113.5" << QByteArray("r5.example") << Replies::CutShort << "";
        QTest::newRow("not an address") << v4 << "*" << QByteArray() << Replies::Plain << "";
    }
    void names()
    {
        QFETCH(QString, server);
        QFETCH(QString, address);
        QFETCH(QByteArray, served);
        QFETCH(Replies, replies);
        QFETCH(QString, name);
        StandInDns dns;
        QString why;
        QVERIFY2(dns.listen(server, 0, &why), qPrintable(why));
        if (!served.isEmpty())
            dns.setName(address, served);
        dns.setReplies(repliesOf(replies));
        HopNames names({ serverOf(dns, server) });
        QSignalSpy named(&names, &HopNames::named);
        QSignalSpy allAnswered(&names, &HopNames::allAnswered);
        names.lookUp(address);
        QCOMPARE(named.count(), 0);
        QVERIFY(!names.idle());
        QTRY_COMPARE(named.count(), 1);
        QCOMPARE(named.at(0).at(0).toString(), address);
        QCOMPARE(named.at(0).at(1).toString(), name);
        QCOMPARE(names.name(address), name);
        QVERIFY(names.idle());
        QCOMPARE(allAnswered.count(), 1);
    }

    void queuedInOrderAtMostFourAtOnceEachOnce()
    {
        StandInDns dns;
        QVERIFY(dns.listen());
        dns.setDelayMs(150);
        QStringList addresses;
        for (int i = 1; i <= 8; ++i)
            addresses << QStringLiteral("203.0.113.%1").arg(i);
        addresses << "2001:db8::a"
                  << "2001:db8::b";
        for (const QString& address : addresses)
            dns.setName(address, "n-" + address.toLatin1().replace(':', '-') + ".example");
        HopNames names({ serverOf(dns) });
        QSignalSpy named(&names, &HopNames::named);
        QSignalSpy allAnswered(&names, &HopNames::allAnswered);
        for (const QString& address : addresses)
            names.lookUp(address);
        // The same addresses again, and in other letter case.
        for (const QString& address : addresses)
            names.lookUp(address.toUpper());
        QTRY_COMPARE(allAnswered.count(), 1);
        QTest::qWait(200);
        QCOMPARE(named.count(), addresses.size());
        QCOMPARE(dns.mostHeldAtOnce(), HopNames::kMostAtOnce);
        QList<QByteArray> asked;
        for (const QString& address : addresses) {
            asked << StandInDns::reverseName(address);
            QCOMPARE(names.name(address.toUpper()),
                "n-" + QString(address).replace(QLatin1Char(':'), QLatin1Char('-')) + ".example");
        }
        QCOMPARE(dns.questions(), asked);
        QCOMPARE(allAnswered.count(), 1);
    }

    void silentServerGivesUpWithoutHoldingTheLoop()
    {
        StandInDns dns;
        QVERIFY(dns.listen());
        dns.setSilent(true);
        HopNames names({ serverOf(dns) });
        QSignalSpy named(&names, &HopNames::named);
        int ticks = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        QElapsedTimer clock;
        clock.start();
        names.lookUp("203.0.113.1");
        names.lookUp("2001:db8::1");
        QTRY_VERIFY_WITH_TIMEOUT(names.idle(), 3 * ReverseDns::kBoundMs);
        // Given up at the bound, not before; the loop turned all the while.
        QVERIFY2(clock.elapsed() >= ReverseDns::kBoundMs * 3 / 4,
            qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(ticks >= 20, qPrintable(QStringLiteral("%1 ticks").arg(ticks)));
        QCOMPARE(named.count(), 2);
        QCOMPARE(named.at(0).at(1).toString(), QString());
        QCOMPARE(named.at(1).at(1).toString(), QString());
        // Each asked again before giving up.
        QVERIFY(dns.queriesReceived() >= 4);
    }

    void privateAddressesSkippedOnceOneGoesUnanswered()
    {
        StandInDns dns;
        QVERIFY(dns.listen());
        HopNames names({ serverOf(dns) });
        QSignalSpy named(&names, &HopNames::named);
        // The resolver is there (it says a public address has no name), but knows nothing of
        // private ones.
        names.lookUp("203.0.113.9");
        QTRY_COMPARE(named.count(), 1);
        named.clear();
        dns.setSilent(true);
        names.lookUp("10.0.0.1");
        QTRY_COMPARE_WITH_TIMEOUT(named.count(), 1, 3 * ReverseDns::kBoundMs);
        QVERIFY(dns.questions().contains(StandInDns::reverseName("10.0.0.1")));
        const int asked = dns.queriesReceived();

        const QStringList privates { "192.168.1.1", "172.16.0.1", "100.64.0.1", "169.254.0.1",
            "fd00::1", "fe80::1", "127.0.0.2" };
        for (const QString& address : privates)
            names.lookUp(address);
        QTRY_COMPARE(named.count(), 1 + privates.size());
        QCOMPARE(dns.queriesReceived(), asked);
        // A public address is still asked.
        names.lookUp("203.0.113.1");
        QTRY_VERIFY(dns.questions().contains(StandInDns::reverseName("203.0.113.1")));

        // A new run asks private ones again.
        names.clear();
        names.lookUp("10.0.0.2");
        QTRY_VERIFY(dns.questions().contains(StandInDns::reverseName("10.0.0.2")));
    }

    // A resolver that never answered this run and let the first lookups go unanswered is
    // gone: the queued ones get no name at once, and a new run asks again.
    void goneResolverSkipsTheQueue()
    {
        StandInDns dns;
        QVERIFY(dns.listen());
        dns.setSilent(true);
        HopNames names({ serverOf(dns) });
        QSignalSpy named(&names, &HopNames::named);
        for (int i = 1; i <= 10; ++i)
            names.lookUp(QStringLiteral("203.0.113.%1").arg(i));
        QTRY_COMPARE_WITH_TIMEOUT(named.count(), 10, 3 * ReverseDns::kBoundMs);
        for (const QList<QVariant>& answer : std::as_const(named))
            QCOMPARE(answer.at(1).toString(), QString());
        QSet<QByteArray> asked(dns.questions().cbegin(), dns.questions().cend());
        QCOMPARE(asked.size(), HopNames::kMostAtOnce);
        names.clear();
        names.lookUp(QStringLiteral("203.0.113.20"));
        QTRY_VERIFY(dns.questions().contains(StandInDns::reverseName("203.0.113.20")));
    }

    void clearAbandonsTheLookupsUnderWay()
    {
        StandInDns dns;
        QVERIFY(dns.listen());
        dns.setDelayMs(200);
        const QStringList addresses { "203.0.113.1", "203.0.113.2", "203.0.113.3" };
        for (const QString& address : addresses)
            dns.setName(address, "r.example");
        HopNames names({ serverOf(dns) });
        QSignalSpy named(&names, &HopNames::named);
        QSignalSpy allAnswered(&names, &HopNames::allAnswered);
        for (const QString& address : addresses)
            names.lookUp(address);
        QTRY_COMPARE(dns.queriesReceived(), 3);
        names.clear();
        QVERIFY(names.idle());
        QSignalSpy answered(&dns, &StandInDns::answered);
        QTRY_COMPARE(answered.count(), 3);
        QTest::qWait(50);
        QCOMPARE(named.count(), 0);
        QCOMPARE(allAnswered.count(), 0);

        // Forgotten: asked again. A slot of named that begins a new run ends the old one there.
        connect(&names, &HopNames::named, &names, [&names] { names.clear(); });
        for (const QString& address : addresses)
            names.lookUp(address);
        QTRY_COMPARE(named.count(), 1);
        QCOMPARE(named.at(0).at(1).toString(), "r.example");
        QTest::qWait(300);
        QCOMPARE(named.count(), 1);
        QVERIFY(names.idle());
    }

    void nextServer_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("name");
        QTest::addColumn<ReverseDns::Outcome>("outcome");
        using Outcome = ReverseDns::Outcome;
        QTest::newRow("the first silent")
            << QStringList { "silent", "answers" } << "r1.example" << Outcome::Named;
        QTest::newRow("the first refuses")
            << QStringList { "refuses", "answers" } << "r1.example" << Outcome::Named;
        QTest::newRow("the first fails")
            << QStringList { "fails", "answers" } << "r1.example" << Outcome::Named;
        QTest::newRow("the only one refuses")
            << QStringList { "refuses" } << "" << Outcome::Unreachable;
        QTest::newRow("every one fails")
            << QStringList { "fails", "fails" } << "" << Outcome::NoName;
        QTest::newRow("none") << QStringList {} << "" << Outcome::Unreachable;
    }
    void nextServer()
    {
        QFETCH(QStringList, servers);
        QFETCH(QString, name);
        QFETCH(ReverseDns::Outcome, outcome);
        std::vector<std::unique_ptr<StandInDns>> standIns;
        QList<Nameserver> nameservers;
        for (const QString& role : servers) {
            if (role == "refuses") {
                nameservers << Nameserver { IpAddress(QStringLiteral("127.0.0.1")), closedPort(),
                    0 };
                continue;
            }
            auto dns = std::make_unique<StandInDns>();
            QVERIFY(dns->listen());
            dns->setName("203.0.113.1", "r1.example");
            dns->setSilent(role == "silent");
            if (role == "fails")
                dns->setReplies(repliesOf(Replies::ServerFailure));
            nameservers << serverOf(*dns);
            standIns.push_back(std::move(dns));
        }
        ReverseDns lookup(nameservers);
        QList<std::pair<QString, ReverseDns::Outcome>> finished;
        connect(&lookup, &ReverseDns::finished, this,
            [&finished](const QString& found, ReverseDns::Outcome how) {
                finished.append({ found, how });
            });
        lookup.start(IpAddress(QStringLiteral("203.0.113.1")));
        QVERIFY(finished.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 3 * ReverseDns::kBoundMs);
        QCOMPARE(finished.at(0).first, name);
        QCOMPARE(finished.at(0).second, outcome);
    }

    void privateAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPrivate");
        const auto row = [](const char* address, bool isPrivate) {
            QTest::newRow(address) << QString::fromLatin1(address) << isPrivate;
        };
        for (const char* address : { "10.0.0.1", "172.16.0.1", "172.31.255.255", "192.168.0.1",
                 "100.64.0.1", "100.127.255.255", "169.254.1.1", "127.0.0.1", "::1", "fc00::1",
                 "fdff::1", "fe80::1", "febf::1", "::ffff:10.1.1.1" })
            row(address, true);
        for (const char* address : { "11.0.0.1", "172.15.255.255", "172.32.0.1", "192.169.0.1",
                 "100.63.255.255", "100.128.0.1", "169.253.0.1", "203.0.113.1", "2001:db8::1",
                 "fbff::1", "fec0::1", "::ffff:203.0.113.1", "junk" })
            row(address, false);
    }
    void privateAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPrivate);
        QCOMPARE(IpAddress(address).isPrivate(), isPrivate);
    }
};

QTEST_GUILESS_MAIN(TestHopNames)
#include "tst_hopnames.moc"
