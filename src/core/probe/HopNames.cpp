#include "HopNames.h"

#include <algorithm>

HopNames::HopNames(QObject* parent)
    : HopNames(Nameserver::system(), parent)
{
    m_fromSystem = true;
}

HopNames::HopNames(const QList<Nameserver>& nameservers, QObject* parent)
    : QObject(parent)
    , m_nameservers(nameservers)
{
    m_skippedTimer.setSingleShot(true);
    m_skippedTimer.setInterval(0);
    connect(&m_skippedTimer, &QTimer::timeout, this, &HopNames::answerSkipped);
}

HopNames::~HopNames()
{
    for (ReverseDns* lookup : m_underWay.keys())
        drop(lookup);
}

void HopNames::lookUp(const QString& address)
{
    const QString key = address.toLower();
    if (m_entries.contains(key))
        return;
    Entry entry;
    entry.address = address;
    entry.sequence = m_nextSequence++;
    m_entries.insert(key, entry);
    m_queue.push_back(key);
    startQueued();
}

QString HopNames::name(const QString& address) const
{
    return m_entries.value(address.toLower()).name;
}

bool HopNames::idle() const
{
    return m_queue.empty() && m_underWay.isEmpty() && m_skipped.isEmpty();
}

void HopNames::clear()
{
    ++m_run;
    for (ReverseDns* lookup : m_underWay.keys())
        drop(lookup);
    m_underWay.clear();
    m_queue.clear();
    m_skipped.clear();
    m_skippedTimer.stop();
    m_entries.clear();
    m_privateSilent = false;
    m_resolverHeard = false;
    m_resolverGone = false;
    if (m_fromSystem)
        m_nameservers = Nameserver::system();
}

void HopNames::startQueued()
{
    while (m_underWay.size() < kMostAtOnce && !m_queue.empty()) {
        const QString key = m_queue.front();
        m_queue.pop_front();
        const IpAddress address(m_entries.value(key).address);
        if (address.isNull() || m_resolverGone || (m_privateSilent && address.isPrivate())) {
            m_skipped.append(key);
            m_skippedTimer.start();
            continue;
        }
        auto* lookup = new ReverseDns(m_nameservers, this);
        connect(lookup, &ReverseDns::finished, this,
            [this, lookup](const QString& name, ReverseDns::Outcome outcome) {
                finished(lookup, name, outcome);
            });
        m_underWay.insert(lookup, key);
        lookup->start(address);
    }
}

void HopNames::finished(ReverseDns* lookup, const QString& name, ReverseDns::Outcome outcome)
{
    const QString key = m_underWay.take(lookup);
    lookup->deleteLater();
    const bool replied
        = outcome == ReverseDns::Outcome::Named || outcome == ReverseDns::Outcome::NoName;
    m_resolverHeard = m_resolverHeard || replied;
    // A resolver that has answered nothing this run and let a lookup go unanswered is taken
    // as gone: the queued lookups would each wait out the bound for nothing.
    if (!replied && !m_resolverHeard)
        m_resolverGone = true;
    if (outcome == ReverseDns::Outcome::Silent && !m_privateSilent
        && IpAddress(m_entries.value(key).address).isPrivate()) {
        m_privateSilent = true;
        skipPrivateUnderWay();
    }
    startQueued();
    if (answer(key, name) && idle())
        emit allAnswered();
}

// The private addresses under way would most likely wait out the bound as well.
void HopNames::skipPrivateUnderWay()
{
    QStringList skipped;
    for (ReverseDns* lookup : m_underWay.keys()) {
        const QString key = m_underWay.value(lookup);
        if (!IpAddress(m_entries.value(key).address).isPrivate())
            continue;
        m_underWay.remove(lookup);
        drop(lookup);
        skipped.append(key);
    }
    // Told in the order they were asked for.
    std::sort(skipped.begin(), skipped.end(), [this](const QString& a, const QString& b) {
        return m_entries.value(a).sequence < m_entries.value(b).sequence;
    });
    m_skipped += skipped;
    if (!m_skipped.isEmpty())
        m_skippedTimer.start();
}

void HopNames::answerSkipped()
{
    while (!m_skipped.isEmpty()) {
        if (!answer(m_skipped.takeFirst(), {}))
            return;
    }
    if (idle())
        emit allAnswered();
}

bool HopNames::answer(const QString& key, const QString& name)
{
    const auto entry = m_entries.find(key);
    if (entry == m_entries.end())
        return true;
    entry->name = name;
    entry->answered = true;
    const QString address = entry->address;
    const quint64 run = m_run;
    emit named(address, name);
    return run == m_run;
}

void HopNames::drop(ReverseDns* lookup)
{
    disconnect(lookup, nullptr, this, nullptr);
    lookup->abandon();
    lookup->deleteLater();
}
