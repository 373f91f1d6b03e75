#include "FlowDiamond.h"
#include "TestEnvironment.h"
#include "core/probe/FlowTracer.h"

#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(ProbeProtocol)

// The real mtr-packet over a diamond of namespace routers whose first router balances by the
// flow: in each of 20 rounds, every flow keeps to one of the two branches, and constant UDP
// flows take both.
class TestFlowDiamond : public QObject {
    Q_OBJECT

private slots:
    void everyFlowKeepsToOneBranch_data()
    {
        QTest::addColumn<ProbeProtocol>("protocol");
        // How many branches a round's flows take together.
        QTest::addColumn<int>("branchesTaken");
        QTest::newRow("UDP") << ProbeProtocol::Udp << 2;
        // Echo requests carry no ports: the balancer hashes the same addresses and protocol for
        // every flow and sends them all down one branch.
        QTest::newRow("ICMP") << ProbeProtocol::Icmp << 1;
    }

    void everyFlowKeepsToOneBranch()
    {
        QFETCH(ProbeProtocol, protocol);
        QFETCH(int, branchesTaken);
        const QString unavailable = FlowDiamond::unavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        const QString engine = FlowDiamond::realEngine();

        FlowDiamond diamond;
        QString error;
        QVERIFY2(diamond.build(&error), qPrintable(error));
        // The tracer's mtr-packet: the real one, run in the client's namespace.
        QTemporaryDir bin;
        QFile wrapper(bin.filePath(QStringLiteral("mtr-packet")));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec ip netns exec " + diamond.clientNamespace().toUtf8() + ' '
            + engine.toUtf8() + "\n");
        wrapper.close();
        QVERIFY(wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/sbin:/sbin:/usr/bin:/bin"));

        const QList<QStringList> branches = FlowDiamond::branches();
        QSet<QStringList> seenOverAll;
        for (int round = 0; round < 20; ++round) {
            FlowTracer tracer;
            tracer.setEnvironment(environment);
            FlowTracerOptions options;
            options.protocol = protocol;
            options.flows = 8;
            options.firstLocalPort = static_cast<quint16>(22000 + 100 * round);
            tracer.setOptions(options);
            QMap<int, QMap<int, QSet<QString>>> addresses;
            QMap<int, int> lastTtl;
            bool finished = false;
            QString failure;
            connect(&tracer, &FlowTracer::probeResult, this, [&](const FlowProbeResult& result) {
                if (result.answered)
                    addresses[result.flow][result.ttl].insert(result.address.toString());
            });
            connect(&tracer, &FlowTracer::flowStopped, this,
                [&](int flow, int ttl, bool reached) { lastTtl[flow] = reached ? ttl : -ttl; });
            connect(&tracer, &FlowTracer::finished, this, [&] { finished = true; });
            connect(&tracer, &FlowTracer::failed, this, [&](const QString& why) { failure = why; });
            tracer.start(diamond.destination());
            QTRY_VERIFY_WITH_TIMEOUT(finished || !failure.isEmpty(), 30000);
            QVERIFY2(finished, qPrintable(failure));

            QSet<QStringList> seen;
            for (int flow = 0; flow < 8; ++flow) {
                QVERIFY2(lastTtl.value(flow) > 0, qPrintable(QString::number(flow)));
                QStringList path;
                for (int ttl = 1; ttl <= lastTtl.value(flow); ++ttl) {
                    const QSet<QString> found = addresses[flow][ttl];
                    // One address a hop: both probes of a TTL took the same branch.
                    QCOMPARE(found.size(), 1);
                    path.append(*found.cbegin());
                }
                QVERIFY2(branches.contains(path), qPrintable(path.join(QLatin1Char(' '))));
                seen.insert(path);
            }
            QCOMPARE(seen.size(), branchesTaken);
            seenOverAll.unite(seen);
        }
        if (branchesTaken == 2)
            QCOMPARE(seenOverAll, (QSet<QStringList>(branches.cbegin(), branches.cend())));
    }
};

QTEST_GUILESS_MAIN(TestFlowDiamond)
#include "tst_flowdiamond.moc"
