// The owner database on the real data: the index that the build made from the CSV files of
// @ip-location-db/asn that tools/fetch_asn.sh installed.
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "core/geo/OwnerDatabase.h"
#include "core/geo/OwnerIndex.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Turns the optional owner into one string, so a single QCOMPARE covers the number, the name and
// the case of no owner. The number is filled in first: its digits cannot contain a place marker
// that the second arg() would take for its own.
QString describe(const std::optional<Owner>& owner)
{
    return owner ? QString("AS%1 %2").arg(owner->asNumber).arg(owner->organisation)
                 : QString("no owner");
}

// Whether address a comes after address b (both of one family).
bool isAfter(const QHostAddress& a, const QHostAddress& b)
{
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toIPv4Address() > b.toIPv4Address();
    // Q_IPV6ADDR holds its 16 bytes most significant first, so the byte order that memcmp finds is
    // also the numeric order.
    const Q_IPV6ADDR left = a.toIPv6Address();
    const Q_IPV6ADDR right = b.toIPv6Address();
    return std::memcmp(left.c, right.c, sizeof left.c) > 0;
}

} // namespace

class TestOwnerDatabase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wellKnownAddresses_data();
    void wellKnownAddresses();
    void agreesWithTheCsvFiles_data();
    void agreesWithTheCsvFiles();

private:
    QString m_folder;
    bool m_installed = false;
    std::unique_ptr<OwnerDatabase> m_database;
    std::unique_ptr<OwnerDatabase> m_onDemand;
};

// Stands first in both tests, before anything touches the index or the CSV files. It reads
// m_installed and m_folder, so it works only inside members of this class.
#define REQUIRE_INDEX()                                                                            \
    HOPSCOPE_REQUIRE(m_installed,                                                                  \
        "the owner index is not built: run tools/fetch_asn.sh " + m_folder + ", then the build")

void TestOwnerDatabase::initTestCase()
{
    const QString index = OwnerDatabase::defaultIndexFile();
    m_folder = QFileInfo(index).path();
    m_installed = QFile::exists(index);
    m_database = std::make_unique<OwnerDatabase>(index);
    m_onDemand = std::make_unique<OwnerDatabase>(index, OwnerDatabase::Reading::OnDemand);
}

void TestOwnerDatabase::wellKnownAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    // Each checked against the CSV files of version 2.3.2026061719.
    QTest::newRow("Google DNS") << "8.8.8.8"
                                << "AS15169 Google LLC";
    QTest::newRow("Cloudflare DNS") << "1.1.1.1"
                                    << "AS13335 Cloudflare, Inc.";
    QTest::newRow("Quad9") << "9.9.9.9"
                           << "AS19281 Quad9";
    QTest::newRow("Apple") << "17.0.0.1"
                           << "AS714 Apple Inc.";
    QTest::newRow("Facebook") << "157.240.0.1"
                              << "AS32934 Facebook, Inc.";
    QTest::newRow("end of Google's range") << "8.8.8.255"
                                           << "AS15169 Google LLC";
    QTest::newRow("start of the next range") << "8.8.9.0"
                                             << "AS23089 Hotwire Communications";
    QTest::newRow("private") << "10.0.0.1"
                             << "no owner";
    QTest::newRow("documentation") << "192.0.2.1"
                                   << "no owner";
    QTest::newRow("loopback") << "127.0.0.1"
                              << "no owner";

    QTest::newRow("Google DNS IPv6") << "2001:4860:4860::8888"
                                     << "AS15169 Google LLC";
    QTest::newRow("Cloudflare DNS IPv6") << "2606:4700:4700::1111"
                                         << "AS13335 Cloudflare, Inc.";
    QTest::newRow("Quad9 IPv6") << "2620:fe::fe"
                                << "AS19281 Quad9";
    QTest::newRow("Facebook IPv6") << "2a03:2880:f12f::1"
                                   << "AS32934 Facebook, Inc.";
    // The same boundary in IPv6: adding one to this address carries through the lower 80 bits and
    // gives 2001:4860:4805::, the next row's address.
    QTest::newRow("end of Google's IPv6 range") << "2001:4860:4804:ffff:ffff:ffff:ffff:ffff"
                                                << "AS15169 Google LLC";
    QTest::newRow("start of the next IPv6 range") << "2001:4860:4805::"
                                                  << "AS43515 Google Ireland Limited";
    QTest::newRow("IPv6 documentation") << "2001:db8::1"
                                        << "no owner";
    QTest::newRow("IPv6 link-local") << "fe80::1"
                                     << "no owner";
}

void TestOwnerDatabase::wellKnownAddresses()
{
    REQUIRE_INDEX();
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QVERIFY2(m_database->availability(), qPrintable(m_database->availability().error()));
    QCOMPARE(describe(m_database->lookup(address)), expected);
    QCOMPARE(describe(m_onDemand->lookup(address)), expected);
}

void TestOwnerDatabase::agreesWithTheCsvFiles_data()
{
    QTest::addColumn<QString>("csv");
    QTest::newRow("IPv4") << QString(OwnerIndex::kIpv4CsvName);
    QTest::newRow("IPv6") << QString(OwnerIndex::kIpv6CsvName);
}

void TestOwnerDatabase::agreesWithTheCsvFiles()
{
    REQUIRE_INDEX();
    QFETCH(QString, csv);
    const QByteArray version = TestFiles::readFile(m_folder + "/" + OwnerIndex::kVersionFileName);
    QCOMPARE(m_database->dataVersion(), QString::fromUtf8(version).trimmed());
    QCOMPARE(m_onDemand->dataVersion(), m_database->dataVersion());
    const QList<QByteArray> lines = TestFiles::readFile(m_folder + "/" + csv).split('\n');
    QVERIFY2(lines.size() > 10000, qPrintable(csv + " is missing or short"));

    // Every 97th range: its start has its AS number, and so has its end unless the next
    // range begins within it (the later one holds the addresses they share).
    int checked = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 97) {
        const QList<QByteArray> fields = lines.at(i).split(',');
        const QList<QByteArray> next = lines.at(i + 1).split(',');
        QVERIFY2(fields.size() >= 4, lines.at(i).constData());
        const QString expected = "AS" + QString::fromLatin1(fields.at(2));
        const QString start = QString::fromLatin1(fields.at(0));
        const QString end = QString::fromLatin1(fields.at(1));
        const std::optional<Owner> atStart = m_database->lookup(start);
        QVERIFY2(atStart, qPrintable(start));
        QCOMPARE(QString("AS%1").arg(atStart->asNumber), expected);
        // Read on demand, the same owner, name and all.
        QCOMPARE(describe(m_onDemand->lookup(start)), describe(atStart));
        QCOMPARE(describe(m_onDemand->lookup(end)), describe(m_database->lookup(end)));
        if (next.size() < 2
            || isAfter(QHostAddress(QString::fromLatin1(next.at(0))), QHostAddress(end))) {
            const std::optional<Owner> atEnd = m_database->lookup(end);
            QVERIFY2(atEnd, qPrintable(end));
            QCOMPARE(QString("AS%1").arg(atEnd->asNumber), expected);
        }
        ++checked;
    }
    QVERIFY(checked > 1000);
}

QTEST_GUILESS_MAIN(TestOwnerDatabase)
#include "tst_ownerdatabase.moc"
