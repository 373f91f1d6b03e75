// Reading route files: 10,000 RIPE Atlas results (about 50 MB) as one JSON array on one line
// (as the Atlas API gives them) and as JSON lines, and a file whose one line is 1 GiB. Each
// reports the routes read and the peak resident memory of the read (VmHWM, reset before it).
#include "common/BenchMain.h"
#include "core/record/RouteFileReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <malloc.h>

namespace {

constexpr int kResults = 10000;
constexpr int kHops = 30;

QByteArray atlasResult(int index)
{
    QByteArray hops;
    for (int hop = 1; hop <= kHops; ++hop) {
        QByteArray replies;
        for (int probe = 0; probe < 3; ++probe) {
            if (!replies.isEmpty())
                replies += ',';
            if ((hop + probe + index) % 11 == 0) {
                replies += R"({"x":"*"})";
                continue;
            }
            replies += R"({"from":"198.51.)" + QByteArray::number(hop) + '.'
                + QByteArray::number((index + probe) % 250) + R"(","ttl":)"
                + QByteArray::number(255 - hop) + R"(,"size":76,"rtt":)"
                + QByteArray::number(hop * 1.7 + probe * 0.013 + index % 7, 'f', 3);
            if (hop % 9 == 0)
                replies
                    += R"(,"icmpext":{"version":2,"rfc4884":0,"obj":[{"class":1,"type":1,"mpls":[{"label":24000,"exp":0,"s":1,"ttl":1}]}]})";
            replies += '}';
        }
        hops += (hop > 1 ? "," : "") + QByteArray(R"({"hop":)") + QByteArray::number(hop)
            + R"(,"result":[)" + replies + "]}";
    }
    return R"({"fw":5080,"lts":12,"endtime":)" + QByteArray::number(1797595205 + index)
        + R"(,"dst_name":"example.net","dst_addr":"192.0.2.9","src_addr":"10.0.0.5","proto":"UDP","af":4,"size":48,"paris_id":)"
        + QByteArray::number(index % 16) + R"(,"result":[)" + hops + R"(],"msm_id":5001,"prb_id":)"
        + QByteArray::number(6000 + index % 500) + R"(,"timestamp":)"
        + QByteArray::number(1797595200 + index)
        + R"(,"msm_name":"Traceroute","from":"10.0.0.5","type":"traceroute","group_id":5001})";
}

// The file, written once per kind into a folder of its own.
QString resultsFile(bool array)
{
    static QTemporaryDir folder;
    const QString path
        = folder.filePath(array ? QStringLiteral("atlas.json") : QStringLiteral("atlas.jsonl"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        if (array)
            file.write("[");
        for (int index = 0; index < kResults; ++index) {
            if (array && index > 0)
                file.write(",");
            file.write(atlasResult(index));
            if (!array)
                file.write("\n");
        }
        if (array)
            file.write("]");
    }
    return path;
}

// The peak resident memory since the last reset, in MiB; the reset makes it the current.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Gives the heap that earlier benchmarks freed back first, so that each counts its own.
void resetPeak()
{
    ::malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Reads the input into the routes read and the peak so far; false, the benchmark skipped,
// when the file cannot be read.
bool readOnce(benchmark::State& state, QIODevice& input, qsizetype& routes, double& peak)
{
    const Expected<RouteFile> read = RouteFileReader::read(input);
    if (!read) {
        state.SkipWithError(qPrintable(read.error()));
        return false;
    }
    routes = read.value().routes.size();
    peak = std::max(peak, peakMiB());
    return true;
}

void readResults(benchmark::State& state, bool array)
{
    const QString path = resultsFile(array);
    double peak = 0;
    qsizetype routes = 0;
    for (auto _ : state) {
        resetPeak();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the generated file");
            return;
        }
        if (!readOnce(state, file, routes, peak))
            return;
    }
    state.counters["routes"] = double(routes);
    state.counters["file_MB"] = double(QFile(path).size()) / 1e6;
    state.counters["peak_RSS_MiB"] = peak;
}

void atlasArray(benchmark::State& state)
{
    readResults(state, true);
}

void atlasLines(benchmark::State& state)
{
    readResults(state, false);
}

// A line of 1 GiB between two results, made as it is read.
class LongLine : public QIODevice {
public:
    explicit LongLine(QByteArray result)
        : m_result(std::move(result))
    {
        m_head = m_result + "\n" + R"({"prb_id":1,"msm_id":2,"result":[{"hop":1,"error":")";
        m_tail = "\"}]}\n" + m_result + "\n";
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 most) override
    {
        qint64 done = 0;
        const qint64 fillEnd = m_head.size() + kFiller;
        const qint64 total = fillEnd + m_tail.size();
        while (done < most && m_at < total) {
            if (m_at < m_head.size()) {
                data[done++] = m_head.at(m_at++);
            } else if (m_at < fillEnd) {
                const qint64 run = std::min(most - done, fillEnd - m_at);
                std::fill_n(data + done, run, 'x');
                done += run;
                m_at += run;
            } else {
                data[done++] = m_tail.at(m_at++ - fillEnd);
            }
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kFiller = qint64(1) << 30;
    QByteArray m_result;
    QByteArray m_head;
    QByteArray m_tail;
    qint64 m_at = 0;
};

void lineOf1GiB(benchmark::State& state)
{
    double peak = 0;
    qsizetype routes = 0;
    for (auto _ : state) {
        resetPeak();
        LongLine input(atlasResult(0));
        if (!readOnce(state, input, routes, peak))
            return;
    }
    state.counters["routes"] = double(routes);
    state.counters["peak_RSS_MiB"] = peak;
}

} // namespace

BENCHMARK(atlasArray)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(atlasLines)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(lineOf1GiB)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return benchMain<QCoreApplication>(argc, argv);
}
