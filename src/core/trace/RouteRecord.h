#pragma once

#include "core/trace/Hop.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Where a route was traced from, as the file that holds it says.
struct RecordVantage {
    // What traced it: "ripe-atlas", "scamper", "mtr", "trippy", "traceroute", "mtr-packet".
    QString engine;
    // The measuring machine and the measurement, where the file names them (an Atlas probe's
    // prb_id and msm_id); empty when it does not.
    QString probeId;
    QString measurementId;
    QString sourceAddress;
    // The measuring machine's name, when the file gives a name and no address (mtr's src).
    QString host;
    // When it traced (UTC); invalid when not given.
    QDateTime time;
    bool operator==(const RecordVantage&) const = default;
};

// A hop's figures where the file holds figures instead of single probes (mtr, Trippy) or
// beside them (Hopscope's own record of a watch). Times in milliseconds.
struct RecordStatistics {
    int sent = 0;
    std::optional<int> received;
    std::optional<double> lossPercent;
    std::optional<double> last;
    std::optional<double> average;
    std::optional<double> best;
    std::optional<double> worst;
    std::optional<double> standardDeviation;
    std::optional<double> jitter;
    bool operator==(const RecordStatistics&) const = default;
};

// An optional value held on the heap: the many hops of a format that has no such value pay a
// pointer for it, not its size. Reads like std::optional.
template <typename T> class HeldOptional {
public:
    HeldOptional() = default;
    HeldOptional(std::nullopt_t) { }
    HeldOptional(T value)
        : m_value(std::make_unique<T>(std::move(value)))
    {
    }
    HeldOptional(const HeldOptional& other)
        : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr)
    {
    }
    HeldOptional(HeldOptional&&) noexcept = default;
    HeldOptional& operator=(const HeldOptional& other)
    {
        if (this != &other)
            m_value = other.m_value ? std::make_unique<T>(*other.m_value) : nullptr;
        return *this;
    }
    HeldOptional& operator=(HeldOptional&&) noexcept = default;
    ~HeldOptional() = default;

    bool has_value() const { return m_value != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *m_value; }
    T& operator*() { return *m_value; }
    const T* operator->() const { return m_value.get(); }
    T* operator->() { return m_value.get(); }
    bool operator==(const HeldOptional& other) const
    {
        return m_value && other.m_value ? *m_value == *other.m_value : m_value == other.m_value;
    }

private:
    std::unique_ptr<T> m_value;
};

// An address that answered at a hop, with the name the file gives it (empty when none).
struct RecordHost {
    QString address;
    QString name;
    bool operator==(const RecordHost&) const = default;
};

// A reply that came after its probe's timeout: its probe counts as a timeout.
struct LateReply {
    // The index of its probe (a timeout) in the hop's probes.
    int probe = 0;
    QString address;
    std::optional<double> rttMs;
    bool operator==(const LateReply&) const = default;
};

// One hop of a route read from a file.
struct RecordHop {
    int number = 0;
    // In the order they were sent; a timeout is a Probe without address.
    QList<Probe> probes;
    // Beside probes, one for each: the TTL its reply came with, none for a timeout or when not
    // given.
    QList<std::optional<int>> replyTtls;
    QList<LateReply> late;
    // Further replies to a probe that already had one; they are no probes of their own.
    QList<Probe> duplicates;
    // The names the file gives to the hop's addresses, and the addresses that answered where
    // no probe shows them (mtr and Trippy hold figures instead of probes; a Hopscope watch
    // lists the addresses of every cycle), in order of first appearance.
    QList<RecordHost> hosts;
    // What the tracer said in place of replies (an Atlas hop's "error"); empty when none.
    QString error;
    // The label stack of a format that gives it for the hop, not for a probe (Trippy).
    QList<MplsLabel> mpls;
    HeldOptional<RecordStatistics> statistics;

    // The first name the file gives, empty when none.
    QString name() const;
    // Every address that answered, in order of first appearance: the probes', then the hosts'.
    QStringList addresses() const;
    void addProbe(const Probe& probe, std::optional<int> replyTtl = std::nullopt);
    // Adds the address (and its name, when it had none yet) to hosts unless it is there.
    void addHost(const QString& address, const QString& name = {});
    bool operator==(const RecordHop&) const = default;
};

// One route as another tool (or Hopscope itself) wrote it, neutral of the format.
struct RouteRecord {
    // "ripe-atlas", "scamper", "mtr", "trippy", or Hopscope's own "traceroute"/"mtr-packet".
    QString engine;
    // The destination as given, else its address.
    QString destination;
    QString destinationAddress;
    QString sourceAddress;
    // "udp", "icmp", "tcp", or empty when the file does not say.
    QString protocol;
    QDateTime started;
    QDateTime ended;
    RecordVantage vantage;
    // The destination answered.
    bool reached = false;
    // In number order, each number once.
    QList<RecordHop> hops;
    // The line of the file where the route began, 1-based.
    int line = 0;
    bool operator==(const RouteRecord&) const = default;
};

// Every route a file holds, with one message for each that could not be read.
struct RouteFile {
    // "RIPE Atlas", "scamper", "mtr", "Trippy" or "Hopscope".
    QString format;
    QList<RouteRecord> routes;
    // "line 12: result[3].rtt: a string where a number belongs"; the first 1,000, then how
    // many more there are.
    QStringList problems;
};
