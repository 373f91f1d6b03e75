#include "core/probe/DnsMessage.h"
#include "core/probe/Nameserver.h"

#include <QTest>

#include <initializer_list>

Q_DECLARE_METATYPE(PtrReply::Kind)

namespace {

constexpr quint16 kId = 0x4a7e;
const QByteArray kQuestionName = "1.2.0.192.in-addr.arpa";
// Where the question's labels start: after the header, "1" at 12, "in-addr" at 22.
constexpr quint16 kQuestionAt = 12;
constexpr quint16 kInAddrAt = 22;

QByteArray u16(quint16 value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xff);
}

// A name on the wire, uncompressed, with its root label; tail (a pointer) in its place.
QByteArray wireName(std::initializer_list<QByteArray> labels, const QByteArray& tail = {})
{
    QByteArray wire;
    for (const QByteArray& label : labels)
        wire += char(label.size()) + label;
    return tail.isEmpty() ? wire + '\0' : wire + tail;
}

QByteArray pointer(quint16 offset)
{
    return u16(quint16(0xc000 | offset));
}

const QByteArray kQuestion = wireName({ "1", "2", "0", "192", "in-addr", "arpa" });

QByteArray header(int answers, quint16 flags = 0x8180, quint16 id = kId, int questions = 1)
{
    return u16(id) + u16(flags) + u16(quint16(questions)) + u16(quint16(answers)) + u16(0) + u16(0);
}

QByteArray question(const QByteArray& name = kQuestion, quint16 type = 12)
{
    return name + u16(type) + u16(1);
}

QByteArray record(const QByteArray& owner, quint16 type, const QByteArray& data)
{
    return owner + u16(type) + u16(1) + u16(0) + u16(300) + u16(quint16(data.size())) + data;
}

// The reply that names the question r1.example.net, its owner a pointer to the question.
QByteArray named(const QByteArray& target = wireName({ "r1", "example", "net" }))
{
    return header(1) + question() + record(pointer(kQuestionAt), 12, target);
}

} // namespace

class TestDnsMessage : public QObject {
    Q_OBJECT
private slots:
    void ptrNames_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("IPv4") << "192.0.2.1" << kQuestionName;
        QTest::newRow("IPv6") << "2001:db8::abc1"
                              << QByteArray(
                                     "1.c.b.a.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0."
                                     "0.2.ip6.arpa");
        QTest::newRow("none") << "not an address" << QByteArray();
    }
    void ptrNames()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, name);
        QCOMPARE(DnsMessage::ptrName(IpAddress(address)), name);
    }

    void queryAsksForPtrWithRecursion()
    {
        QCOMPARE(DnsMessage::ptrQuery(kId, kQuestionName),
            u16(kId) + u16(0x0100) + u16(1) + u16(0) + u16(0) + u16(0) + question());
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        // Not the reply to the query: ignored.
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<PtrReply::Kind>("kind");
        QTest::addColumn<QString>("name");
        const auto ignored = [](const char* tag, const QByteArray& datagram) {
            QTest::newRow(tag) << datagram << true << PtrReply::Kind::NoName << QString();
        };
        const auto kind = [](const char* tag, const QByteArray& datagram, PtrReply::Kind kind,
                              const QString& name = {}) {
            QTest::newRow(tag) << datagram << false << kind << name;
        };
        using Kind = PtrReply::Kind;

        kind("name", named(), Kind::Name, "r1.example.net");
        kind("question in other letter case",
            header(1) + question(wireName({ "1", "2", "0", "192", "IN-ADDR", "Arpa" }))
                + record(pointer(kQuestionAt), 12, wireName({ "r1" })),
            Kind::Name, "r1");
        kind("name ending in a pointer", named(wireName({ "host" }, pointer(kInAddrAt))),
            Kind::Name, "host.in-addr.arpa");
        kind("the answer under an alias (RFC 2317)",
            header(2) + question()
                + record(pointer(kQuestionAt), 5, wireName({ "1", "0/25" }, pointer(14)))
                + record(wireName({ "1", "0/25", "2", "0", "192", "in-addr", "arpa" }), 12,
                    wireName({ "r9", "example" })),
            Kind::Name, "r9.example");
        kind("aliases in a loop",
            header(2) + question() + record(pointer(kQuestionAt), 5, wireName({ "a" }))
                + record(wireName({ "a" }), 5, pointer(kQuestionAt)),
            Kind::NoName);
        kind("an alias to nothing",
            header(1) + question() + record(pointer(kQuestionAt), 5, wireName({ "a" })),
            Kind::NoName);
        kind("no such name", header(0, 0x8183) + question(), Kind::NoName);
        kind("server failure", header(0, 0x8182) + question(), Kind::ServerFailure);
        kind("refused", header(0, 0x8185) + question(), Kind::ServerFailure);
        kind("no answer", header(0) + question(), Kind::NoName);
        kind("the name of another owner",
            header(1) + question() + record(wireName({ "x" }), 12, wireName({ "r1" })),
            Kind::NoName);
        kind("an A record only",
            header(1) + question()
                + record(pointer(kQuestionAt), 1, QByteArray("\xc0\x00\x02\x01", 4)),
            Kind::NoName);
        kind("control characters, dots, backslashes, spaces, high bytes",
            named(wireName({ "evil\x1b[31m", "a.b\\c d", "\x07\xff" })), Kind::Name,
            R"(evil\027[31m.a\.b\\c\032d.\007\255)");
        kind("a name of the root", named(wireName({})), Kind::NoName);
        kind("answers cut short", named().chopped(3), Kind::NoName);
        kind("more answers counted than there are", named().replace(6, 2, u16(2)), Kind::NoName);
        kind("record data past the end",
            header(1) + question() + pointer(kQuestionAt) + u16(12) + u16(1) + u16(0) + u16(300)
                + u16(200) + wireName({ "r1" }),
            Kind::NoName);
        kind("a name running past its record data",
            header(1) + question() + pointer(kQuestionAt) + u16(12) + u16(1) + u16(0) + u16(300)
                + u16(2) + wireName({ "r1" }),
            Kind::NoName);
        // The PTR data starts at 52: a pointer there to itself, and one further on.
        kind("a pointer to itself", named(pointer(52)), Kind::NoName);
        kind("a pointer forward", named(pointer(60) + QByteArray(8, '\0')), Kind::NoName);
        kind("a pointer cut in two", named("\xc0"), Kind::NoName);
        kind("a label of an unknown type", named("\x41xyz"), Kind::NoName);
        QByteArray tooLong;
        for (int i = 0; i < 5; ++i)
            tooLong += char(63) + QByteArray(63, 'a');
        kind("a name over 255 bytes", named(tooLong + '\0'), Kind::NoName);

        ignored("another id", named().replace(0, 2, u16(kId + 1)));
        ignored("a query", header(0, 0x0100) + question());
        ignored("another opcode", header(0, 0x8980) + question());
        ignored("another question",
            header(1) + question(wireName({ "9", "2", "0", "192", "in-addr", "arpa" }))
                + record(pointer(kQuestionAt), 12, wireName({ "r1" })));
        ignored("another type", header(0) + question(kQuestion, 1));
        ignored("two questions", header(0, 0x8180, kId, 2) + question() + question());
        ignored("a header cut short", named().left(11));
        ignored("a question cut short", named().left(30));
        ignored(
            "a question in a pointer loop", header(0) + pointer(kQuestionAt) + u16(12) + u16(1));
        ignored("nothing", QByteArray());
    }
    void replies()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, ignored);
        QFETCH(PtrReply::Kind, kind);
        QFETCH(QString, name);
        const std::optional<PtrReply> reply
            = DnsMessage::readPtrReply(datagram, kId, kQuestionName);
        QCOMPARE(!reply, ignored);
        if (!reply)
            return;
        QCOMPARE(reply->kind, kind);
        QCOMPARE(reply->name, name);
    }

    void resolvConf_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("servers");
        QTest::newRow("none") << QByteArray("search example.net\n") << QStringList { "127.0.0.1" };
        QTest::newRow("IPv4 and IPv6, comments, spaces")
            << QByteArray("# nameserver 192.0.2.9\n; x\nnameserver 192.0.2.1\n"
                          "  nameserver\t2001:db8::53  # home\noptions rotate\n")
            << QStringList { "192.0.2.1", "2001:db8::53" };
        QTest::newRow("the first three") << QByteArray(
            "nameserver 192.0.2.1\nnameserver 192.0.2.2\nnameserver 192.0.2.3\n"
            "nameserver 192.0.2.4\n") << QStringList { "192.0.2.1", "192.0.2.2", "192.0.2.3" };
        QTest::newRow("what is not an address")
            << QByteArray("nameserver\nnameserver ns.example\nnameserver 192.0.2.300\n"
                          "nameserver fe80::1%no-such-interface\n")
            << QStringList { "127.0.0.1" };
        QTest::newRow("a link-local server on an interface")
            << QByteArray("nameserver fe80::1%1\n") << QStringList { "fe80::1" };
    }
    void resolvConf()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, servers);
        QStringList found;
        for (const Nameserver& server : Nameserver::fromResolvConf(text)) {
            found << server.address.toString();
            QCOMPARE(server.port, quint16(53));
        }
        QCOMPARE(found, servers);
    }
};

QTEST_GUILESS_MAIN(TestDnsMessage)
#include "tst_dnsmessage.moc"
