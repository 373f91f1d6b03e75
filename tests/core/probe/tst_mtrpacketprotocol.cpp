#include "core/probe/MtrPacketProtocol.h"

#include <QTest>

// addColumn() and QFETCH pass values through Qt's meta-type system, which has to know the enum.
Q_DECLARE_METATYPE(MtrPacketReply::Kind)

// The codec of mtr-packet's commands and replies. The reply lines without MPLS labels were
// written by mtr-packet 0.95 over namespace routers; Linux routers add no MPLS extension, so
// those lines follow mtr-packet(8).
class TestMtrPacketProtocol : public QObject {
    Q_OBJECT

private slots:
    void sendProbe_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QByteArray>("line");

        QTest::newRow("UDP, both ports")
            << "198.51.100.2" << int(ProbeProtocol::Udp) << 33434 << 40001
            << QByteArray("7 send-probe ip-4 198.51.100.2 ttl 3 "
                          "protocol udp port 33434 local-port 40001 "
                          "timeout 5");
        // mtr-packet 0.95 matches no answer to an IPv6 UDP probe with both ports fixed: the
        // local one is left to it.
        QTest::newRow("UDP over IPv6, both ports")
            << "2001:db8:100::2" << int(ProbeProtocol::Udp) << 33434 << 40001
            << QByteArray("7 send-probe ip-6 2001:db8:100::2 ttl 3 "
                          "protocol udp port 33434 timeout 5");
        QTest::newRow("UDP over IPv6, the local port alone")
            << "2001:db8:100::2" << int(ProbeProtocol::Udp) << 0 << 40001
            << QByteArray("7 send-probe ip-6 2001:db8:100::2 ttl 3 "
                          "protocol udp local-port 40001 timeout 5");
        // ICMP has no ports and TCP no fixed local one: neither is sent.
        QTest::newRow("ICMP") << "198.51.100.2" << int(ProbeProtocol::Icmp) << 33434 << 40001
                              << QByteArray("7 send-probe ip-4 198.51.100.2 ttl 3 protocol icmp "
                                            "timeout 5");
        QTest::newRow("TCP") << "198.51.100.2" << int(ProbeProtocol::Tcp) << 80 << 40001
                             << QByteArray("7 send-probe ip-4 198.51.100.2 ttl 3 protocol tcp "
                                           "port 80 timeout 5");
    }

    void sendProbe()
    {
        QFETCH(QString, destination);
        QFETCH(int, protocol);
        QFETCH(int, port);
        QFETCH(int, localPort);
        QFETCH(QByteArray, line);
        MtrProbeRequest request;
        request.token = 7;
        request.destination = IpAddress(destination);
        request.ttl = 3;
        request.protocol = static_cast<ProbeProtocol>(protocol);
        request.port = static_cast<quint16>(port);
        request.localPort = static_cast<quint16>(localPort);
        QCOMPARE(MtrPacketProtocol::sendProbe(request), line);
    }

    void parseReply_data()
    {
        using Kind = MtrPacketReply::Kind;
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("token");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("address");
        // In microseconds. A line without a time gives -1, so that 0 remains a possible time.
        QTest::addColumn<qint64>("rtt");
        QTest::addColumn<QList<MplsLabel>>("mpls");
        QTest::addColumn<QByteArray>("reason");
        // QTest checks the type of each cell against its column, so the empty list needs this
        // exact type; the qint64 casts below are there for the same reason.
        const QList<MplsLabel> none;

        // This line ends in a newline and the next one does not: both must parse alike.
        QTest::newRow("ttl-expired")
            << QByteArray("1 ttl-expired ip-4 203.0.113.2 round-trip-time 416\n") << true << 1
            << Kind::TtlExpired << "203.0.113.2" << qint64(416) << none << QByteArray();
        QTest::newRow("reply") << QByteArray("2 reply ip-4 198.51.100.2 round-trip-time 353")
                               << true << 2 << Kind::Reply << "198.51.100.2" << qint64(353) << none
                               << QByteArray();
        QTest::newRow("reply, IPv6, line end of a pipe read through the shell")
            << QByteArray("13 reply ip-6 2001:db8:1::1 round-trip-time 109\r\n") << true << 13
            << Kind::Reply << "2001:db8:1::1" << qint64(109) << none << QByteArray();
        QTest::newRow("no-route from a router")
            << QByteArray("5 no-route ip-4 203.0.113.2 round-trip-time 244") << true << 5
            << Kind::NoRoute << "203.0.113.2" << qint64(244) << none << QByteArray();
        QTest::newRow("no-reply") << QByteArray("6 no-reply") << true << 6 << Kind::NoReply
                                  << QString() << qint64(-1) << none << QByteArray();
        QTest::newRow("invalid-argument")
            << QByteArray("7 invalid-argument") << true << 7 << Kind::InvalidArgument << QString()
            << qint64(-1) << none << QByteArray();
        QTest::newRow("invalid-argument with a reason")
            << QByteArray("11 invalid-argument reason protocol-not-supported") << true << 11
            << Kind::InvalidArgument << QString() << qint64(-1) << none
            << QByteArray("protocol-not-supported");
        // A number followed by an unfamiliar word is still a valid reply, of kind Other, so its
        // token is not lost. Only malformed lines are refused.
        QTest::newRow("unknown-command")
            << QByteArray("12 unknown-command") << true << 12 << Kind::Other << QString()
            << qint64(-1) << none << QByteArray();
        // The errno is passed over: no field, not even reason, takes it.
        QTest::newRow("unexpected-error")
            << QByteArray("3 unexpected-error errno 105") << true << 3 << Kind::Other << QString()
            << qint64(-1) << none << QByteArray();
        QTest::newRow("network-down")
            << QByteArray("4 network-down") << true << 4 << Kind::NetworkDown << QString()
            << qint64(-1) << none << QByteArray();
        QTest::newRow("permission-denied")
            << QByteArray("4 permission-denied") << true << 4 << Kind::PermissionDenied << QString()
            << qint64(-1) << none << QByteArray();
        QTest::newRow("probes-exhausted")
            << QByteArray("4 probes-exhausted") << true << 4 << Kind::ProbesExhausted << QString()
            << qint64(-1) << none << QByteArray();
        // Four numbers make a label: its value, traffic class, bottom-of-stack flag and TTL.
        QTest::newRow("one MPLS label")
            << QByteArray("8 ttl-expired ip-4 203.0.113.6 round-trip-time 9755 mpls 24012,0,1,254")
            << true << 8 << Kind::TtlExpired << "203.0.113.6" << qint64(9755)
            << QList<MplsLabel> { { 24012, 0, true, 254 } } << QByteArray();
        // Eight numbers make two labels, kept in the order of the line. 1048575 is 2^20 - 1, the
        // largest value that fits the 20 bits of a label, and the flag is set on the last label
        // alone.
        QTest::newRow("a stack of two")
            << QByteArray("9 ttl-expired ip-6 2001:db8::9 round-trip-time 17 mpls "
                          "1048575,7,0,1,16,5,1,255")
            << true << 9 << Kind::TtlExpired << "2001:db8::9" << qint64(17)
            << QList<MplsLabel> { { 1048575, 7, false, 1 }, { 16, 5, true, 255 } } << QByteArray();
        QTest::newRow("an argument of a later version is passed over")
            << QByteArray("10 reply ip-4 198.51.100.2 round-trip-time 5 ttl-left 60") << true << 10
            << Kind::Reply << "198.51.100.2" << qint64(5) << none << QByteArray();

        // The cells after false merely fill the row, since parseReply() returns before it fetches
        // them.
        const auto bad = [&](const char* name, const char* line) {
            QTest::newRow(name) << QByteArray(line) << false << 0 << Kind::Other << QString()
                                << qint64(-1) << none << QByteArray();
        };
        bad("empty", "");
        bad("a message on standard error",
            "mtr-packet: Failure to open IPv4 sockets: "
            "Permission denied");
        // The first word must be a number, or the reply could not be matched to its probe.
        bad("no token", "reply ip-4 198.51.100.2 round-trip-time 5");
        // Arguments are pairs of name and value, so a name at the end of the line spoils the whole
        // reply.
        bad("an argument without its value", "1 reply ip-4 198.51.100.2 round-trip-time");
        // The address is valid in itself, but must also be of the family named before it.
        bad("an IPv6 address as ip-4", "1 reply ip-4 2001:db8::1 round-trip-time 5");
        bad("not an address", "1 reply ip-4 bogus round-trip-time 5");
        bad("a negative time", "1 reply ip-4 198.51.100.2 round-trip-time -5");
        // The count must be a multiple of four; a label cut short is not filled up with defaults.
        bad("three values of a label", "1 ttl-expired ip-4 198.51.100.2 mpls 16,0,1");
        // 1048576 is 2^20, one more than the largest label accepted above.
        bad("a label of 21 bits", "1 ttl-expired ip-4 198.51.100.2 mpls 1048576,0,1,1");
        // The flag is a single bit, so anything but 0 or 1 is refused rather than read as true.
        bad("bottom of stack 2", "1 ttl-expired ip-4 198.51.100.2 mpls 16,0,2,1");
    }

    void parseReply()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        const std::optional<MtrPacketReply> reply = MtrPacketProtocol::parseReply(line);
        QCOMPARE(reply.has_value(), valid);
        if (!valid)
            return;
        QFETCH(int, token);
        QFETCH(MtrPacketReply::Kind, kind);
        QFETCH(QString, address);
        QFETCH(qint64, rtt);
        QFETCH(QList<MplsLabel>, mpls);
        QFETCH(QByteArray, reason);
        QCOMPARE(reply->token, token);
        QCOMPARE(reply->kind, kind);
        QCOMPARE(reply->address, address.isEmpty() ? IpAddress() : IpAddress(address));
        QCOMPARE(reply->roundTripMicroseconds, rtt);
        QCOMPARE(reply->mpls, mpls);
        QCOMPARE(reply->reason, reason);
    }
};

QTEST_GUILESS_MAIN(TestMtrPacketProtocol)
#include "tst_mtrpacketprotocol.moc"
