#include "FlowDiamond.h"
#include "RouterChain.h"
#include "TestEnvironment.h"
#include "core/probe/FlowTracer.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ProbeProtocol)

namespace {

// Listens on the destination's address from inside its namespace: a socket stays in the
// namespace it was made in, so the main thread enters only for the making.
bool listenIn(const QString& name, const QHostAddress& address, QTcpServer* server, QString* error)
{
    const int original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(
        QFile::encodeName(QStringLiteral("/run/netns/") + name).constData(), O_RDONLY | O_CLOEXEC);
    bool listening = false;
    if (original >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0) {
        listening = server->listen(address);
        *error = server->errorString();
        if (::setns(original, CLONE_NEWNET) != 0)
            qFatal("cannot go back to the test's own network namespace");
    } else {
        *error = QStringLiteral("cannot enter %1").arg(name);
    }
    if (original >= 0)
        ::close(original);
    if (target >= 0)
        ::close(target);
    return listening;
}

} // namespace

// The real mtr-packet over a line of namespace routers, by protocol and address family: every
// flow meets the routers in order, from the addresses they answer from, a silent one as no
// answer, and reaches the destination.
class TestFlowChain : public QObject {
    Q_OBJECT

private slots:
    void everyFlowFollowsTheChain_data()
    {
        using Hop = RouterChain::Hop;
        QTest::addColumn<QList<Hop>>("hops");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<ProbeProtocol>("protocol");

        const QList<Hop> plain { Hop::Public, Hop::Private10, Hop::Public };
        const QList<Hop> silent { Hop::Public, Hop::Silent, Hop::Public };
        QTest::newRow("IPv4 ICMP") << plain << false << ProbeProtocol::Icmp;
        QTest::newRow("IPv4 TCP to a listener") << plain << false << ProbeProtocol::Tcp;
        QTest::newRow("IPv4 UDP past a silent router") << silent << false << ProbeProtocol::Udp;
        QTest::newRow("IPv4 ICMP past a silent router") << silent << false << ProbeProtocol::Icmp;
        QTest::newRow("IPv6 UDP") << plain << true << ProbeProtocol::Udp;
        QTest::newRow("IPv6 ICMP") << plain << true << ProbeProtocol::Icmp;
        QTest::newRow("IPv6 TCP to a listener") << plain << true << ProbeProtocol::Tcp;
        QTest::newRow("IPv6 UDP past a silent router") << silent << true << ProbeProtocol::Udp;
    }

    void everyFlowFollowsTheChain()
    {
        QFETCH(QList<RouterChain::Hop>, hops);
        QFETCH(bool, ipv6);
        QFETCH(ProbeProtocol, protocol);
        const QString unavailable = FlowDiamond::unavailable();
        HOPSCOPE_REQUIRE(unavailable.isEmpty(), unavailable);
        HOPSCOPE_REQUIRE(!ipv6 || QFileInfo::exists(QStringLiteral("/proc/sys/net/ipv6")),
            QStringLiteral("IPv6 is disabled in this kernel"));

        RouterChain chain(hops);
        chain.setIpv6(ipv6);
        QString error;
        QVERIFY2(chain.build(&error), qPrintable(error));
        QTcpServer listener;
        if (protocol == ProbeProtocol::Tcp) {
            QVERIFY2(listenIn(chain.destinationNamespace(), QHostAddress(chain.destination()),
                         &listener, &error),
                qPrintable(error));
        }
        int connections = 0;
        connect(&listener, &QTcpServer::pendingConnectionAvailable, this, [&] {
            while (QTcpSocket* socket = listener.nextPendingConnection()) {
                ++connections;
                socket->deleteLater();
            }
        });

        // The tracer's mtr-packet: the real one, run in the client's namespace.
        QTemporaryDir bin;
        QFile wrapper(bin.filePath(QStringLiteral("mtr-packet")));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec ip netns exec " + chain.clientNamespace().toUtf8() + ' '
            + FlowDiamond::realEngine().toUtf8() + "\n");
        wrapper.close();
        QVERIFY(wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("PATH"), bin.path() + QStringLiteral(":/usr/sbin:/sbin:/usr/bin:/bin"));

        constexpr int kFlows = 3;
        FlowTracer tracer;
        tracer.setEnvironment(environment);
        FlowTracerOptions options;
        options.protocol = protocol;
        options.flows = kFlows;
        options.maxHops = 8;
        options.firstLocalPort = 23000;
        if (protocol == ProbeProtocol::Tcp)
            options.destinationPort = listener.serverPort();
        // Far beyond the test's wait: a silent router's probes must be given up by the round
        // trips of the hops beyond it, not by their own timeout.
        options.probeTimeoutMs = 120000;
        tracer.setOptions(options);
        QList<FlowProbeResult> results;
        QMap<int, std::pair<int, bool>> stopped;
        bool finished = false;
        QString failure;
        connect(&tracer, &FlowTracer::probeResult, this,
            [&](const FlowProbeResult& result) { results.append(result); });
        connect(&tracer, &FlowTracer::flowStopped, this, [&](int flow, int ttl, bool reached) {
            stopped.insert(flow, { ttl, reached });
        });
        connect(&tracer, &FlowTracer::finished, this, [&] { finished = true; });
        connect(&tracer, &FlowTracer::failed, this, [&](const QString& why) { failure = why; });
        tracer.start(chain.destination());
        QTRY_VERIFY_WITH_TIMEOUT(finished || !failure.isEmpty(), 30000);
        QVERIFY2(finished, qPrintable(failure));

        const QStringList expected = chain.hopAddresses();
        const int destinationTtl = static_cast<int>(expected.size());
        for (int flow = 0; flow < kFlows; ++flow) {
            QCOMPARE(stopped.value(flow), std::make_pair(destinationTtl, true));
            QStringList path;
            for (int ttl = 1; ttl <= destinationTtl; ++ttl) {
                QSet<QString> answered;
                QSet<int> probes;
                for (const FlowProbeResult& result : std::as_const(results)) {
                    if (result.flow != flow || result.ttl != ttl)
                        continue;
                    probes.insert(result.probe);
                    if (!result.answered)
                        continue;
                    answered.insert(result.address.toString());
                    QCOMPARE(result.destination, ttl == destinationTtl);
                }
                // Every probe of the hop is accounted for, answered or given up.
                QCOMPARE(probes.size(), options.probesPerTtl);
                QVERIFY2(answered.size() <= 1,
                    qPrintable(
                        QStringList(answered.cbegin(), answered.cend()).join(QLatin1Char(' '))));
                path.append(answered.isEmpty() ? QStringLiteral("*") : *answered.cbegin());
            }
            QCOMPARE(path, expected);
            // A constant local port is claimed only where mtr-packet keeps it.
            QCOMPARE(tracer.localPort(flow) != 0, protocol == ProbeProtocol::Udp && !ipv6);
        }
        if (protocol == ProbeProtocol::Tcp)
            QTRY_VERIFY(connections > 0);
    }
};

QTEST_GUILESS_MAIN(TestFlowChain)
#include "tst_flowchain.moc"
