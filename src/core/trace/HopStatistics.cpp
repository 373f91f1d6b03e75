#include "HopStatistics.h"

#include <algorithm>
#include <cmath>

void HopStatistics::add(std::optional<double> rttMs)
{
    ++m_sent;
    if (!rttMs)
        return;
    const double time = *rttMs;
    if (m_answered > 0) {
        // Times of 10, 14 and 11 ms add 4 and 3, so jitter() gives 7 / 2 = 3.5 ms.
        m_jitterSum += std::abs(time - m_last);
        ++m_jitterCount;
        m_best = std::min(m_best, time);
        m_worst = std::max(m_worst, time);
    } else {
        // The initial zeros are no measured times, so the first answer sets both extremes.
        m_best = time;
        m_worst = time;
    }
    ++m_answered;
    m_sum += time;
    m_last = time;
    if (m_recent.size() == kRecentTimes)
        m_recent.removeFirst();
    m_recent.append(time);
}

std::optional<double> HopStatistics::lossPercent() const
{
    if (m_sent == 0)
        return std::nullopt;
    return 100.0 * double(m_sent - m_answered) / double(m_sent);
}

std::optional<double> HopStatistics::last() const
{
    return m_answered > 0 ? std::optional<double>(m_last) : std::nullopt;
}

std::optional<double> HopStatistics::average() const
{
    return m_answered > 0 ? std::optional<double>(m_sum / m_answered) : std::nullopt;
}

std::optional<double> HopStatistics::best() const
{
    return m_answered > 0 ? std::optional<double>(m_best) : std::nullopt;
}

std::optional<double> HopStatistics::worst() const
{
    return m_answered > 0 ? std::optional<double>(m_worst) : std::nullopt;
}

std::optional<double> HopStatistics::jitter() const
{
    return m_jitterCount > 0 ? std::optional<double>(m_jitterSum / m_jitterCount) : std::nullopt;
}

HopStatistics HopStatistics::fromFigures(int sent, int answered, std::optional<double> last,
    std::optional<double> average, std::optional<double> best, std::optional<double> worst,
    std::optional<double> jitter)
{
    HopStatistics figures;
    figures.m_sent = std::max(0, sent);
    figures.m_answered = std::clamp(answered, 0, figures.m_sent);
    if (figures.m_answered == 0)
        return figures;
    figures.m_last = last.value_or(average.value_or(0));
    figures.m_best = best.value_or(figures.m_last);
    figures.m_worst = worst.value_or(figures.m_last);
    figures.m_sum = average.value_or(figures.m_last) * figures.m_answered;
    if (jitter && figures.m_answered > 1) {
        figures.m_jitterCount = figures.m_answered - 1;
        figures.m_jitterSum = *jitter * figures.m_jitterCount;
    }
    figures.m_recent = { figures.m_last };
    return figures;
}
