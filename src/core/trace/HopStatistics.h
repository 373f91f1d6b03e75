#pragma once

#include <QList>

#include <optional>

// A hop's probe statistics over every cycle of a watch, in constant memory: running sums for
// the figures, and only the most recent times for a sparkline.
class HopStatistics {
public:
    static constexpr qsizetype kRecentTimes = 100;

    // One probe: its round-trip time, or none when it got no answer.
    void add(std::optional<double> rttMs);
    // The figures of a tool that reports them instead of its probes (mtr, Trippy): sent probes,
    // answered ones and their times; the recent times are the last one alone.
    static HopStatistics fromFigures(int sent, int answered, std::optional<double> last,
        std::optional<double> average, std::optional<double> best, std::optional<double> worst,
        std::optional<double> jitter);

    int sent() const { return m_sent; }
    int answered() const { return m_answered; }
    // Lost probes in percent; none before the first probe.
    std::optional<double> lossPercent() const;
    std::optional<double> last() const;
    std::optional<double> average() const;
    std::optional<double> best() const;
    std::optional<double> worst() const;
    // The mean absolute difference of consecutive answered times; none before two.
    std::optional<double> jitter() const;
    // The last answered times, oldest first, at most kRecentTimes.
    const QList<double>& recent() const { return m_recent; }

    bool operator==(const HopStatistics&) const = default;

private:
    int m_sent = 0;
    int m_answered = 0;
    double m_sum = 0;
    double m_best = 0;
    double m_worst = 0;
    double m_last = 0;
    double m_jitterSum = 0;
    int m_jitterCount = 0;
    QList<double> m_recent;
};
