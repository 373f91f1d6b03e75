// The reverse names of 30 hops from a stand-in DNS server (a process of its own) that answers
// each in 20 ms: the time from the first lookUp to the last named, the time from the server's
// last answer to the last named, and the longest the event loop was held meanwhile.
#include "common/BenchMain.h"
#include "core/probe/HopNames.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

constexpr int kHops = 30;
constexpr int kAnswerDelayMs = 20;

qint64 monotonicMicroseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

QStringList hopAddresses()
{
    QStringList addresses;
    for (int hop = 1; hop <= kHops; ++hop) {
        addresses << (hop % 3 == 0 ? QStringLiteral("2001:db8::%1").arg(hop, 0, 16)
                                   : QStringLiteral("203.0.113.%1").arg(hop));
    }
    return addresses;
}

// The stand-in on 127.0.0.1 at a port it picks; 0 when it did not start.
quint16 startStandIn(QProcess& standIn, const QStringList& addresses)
{
    QStringList arguments { QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--delay"), QString::number(kAnswerDelayMs), QStringLiteral("--log") };
    for (const QString& address : addresses) {
        arguments << QStringLiteral("--ptr")
                  << address + QStringLiteral("=r-")
                + QString(address).replace(QLatin1Char(':'), QLatin1Char('-'))
                + QStringLiteral(".example.net");
    }
    standIn.start(QStringLiteral(STAND_IN_DNS), arguments);
    if (!standIn.waitForStarted() || !standIn.waitForReadyRead(5000))
        return 0;
    const QList<QByteArray> words = standIn.readLine().trimmed().split(' ');
    return words.size() == 5 ? quint16(words.at(4).toUInt()) : 0;
}

void namesOf30Hops(benchmark::State& state)
{
    const QStringList addresses = hopAddresses();
    double worstGapMs = 0;
    double gapSumMs = 0;
    double worstBlockMs = 0;
    int runs = 0;
    for (auto _ : state) {
        QProcess standIn;
        const quint16 port = startStandIn(standIn, addresses);
        if (port == 0) {
            state.SkipWithError("stand-in-dns did not start");
            return;
        }
        HopNames names({ Nameserver { IpAddress(QStringLiteral("127.0.0.1")), port, 0 } });
        QEventLoop loop;
        int answered = 0;
        int namedCount = 0;
        qint64 lastNamed = 0;
        QObject::connect(&names, &HopNames::named, &loop, [&](const QString&, const QString& name) {
            lastNamed = monotonicMicroseconds();
            ++answered;
            namedCount += name.isEmpty() ? 0 : 1;
        });
        QObject::connect(&names, &HopNames::allAnswered, &loop, &QEventLoop::quit);
        // A tick every millisecond: the longest gap between two, less one, is the longest the
        // loop was held.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        qint64 lastTick = 0;
        qint64 longestGap = 0;
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const qint64 now = monotonicMicroseconds();
            if (lastTick)
                longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        ticker.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        const qint64 first = monotonicMicroseconds();
        for (const QString& address : addresses)
            names.lookUp(address);
        loop.exec();
        ticker.stop();
        standIn.terminate();
        standIn.waitForFinished();
        qint64 lastAnswer = 0;
        for (const QByteArray& line : standIn.readAllStandardOutput().split('\n'))
            lastAnswer = std::max(lastAnswer, line.left(line.indexOf(' ')).toLongLong());
        if (answered != kHops || namedCount != kHops) {
            state.SkipWithError("not every hop was named");
            return;
        }
        state.SetIterationTime(double(lastNamed - first) / 1e6);
        const double gapMs = double(lastNamed - lastAnswer) / 1000.0;
        worstGapMs = std::max(worstGapMs, gapMs);
        gapSumMs += gapMs;
        worstBlockMs
            = std::max(worstBlockMs, std::max<double>(0, double(longestGap - 1000) / 1000.0));
        ++runs;
    }
    state.counters["last_answer_to_last_named_ms_mean"] = runs ? gapSumMs / runs : 0;
    state.counters["last_answer_to_last_named_ms_worst"] = worstGapMs;
    state.counters["longest_loop_block_ms"] = worstBlockMs;
}

} // namespace

BENCHMARK(namesOf30Hops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return benchMain<QCoreApplication>(argc, argv);
}
