#include "RecordHops.h"

RecordHop* RecordHops::hop(qint64 number, const RecordFields& fields, QStringView field)
{
    if (number < 1)
        fields.fail(field, QStringLiteral("hop %1, where hops count from 1").arg(number));
    if (number > kMostHops) {
        m_above.insert(number);
        return nullptr;
    }
    const int at = int(number);
    if (m_entries == Entries::OnePerHop) {
        if (m_hops.contains(at)) {
            if (!m_repeated.contains(at))
                m_repeated.append(at);
        } else if (at < m_previous) {
            m_unordered = true;
        }
    }
    m_previous = at;
    RecordHop& hop = m_hops[at];
    hop.number = at;
    return &hop;
}

RecordHop& RecordHops::at(int number)
{
    RecordHop& hop = m_hops[number];
    hop.number = number;
    return hop;
}

QList<RecordHop> RecordHops::take(QStringList& notes)
{
    if (m_unordered)
        notes.append(QStringLiteral("its hops are out of order; read in number order"));
    for (const int number : std::as_const(m_repeated))
        notes.append(QStringLiteral("hop %1 comes more than once; its replies are read as one hop")
                         .arg(number));
    if (!m_above.isEmpty())
        notes.append(
            QStringLiteral("%1 hops above hop %2 are not read").arg(m_above.size()).arg(kMostHops));
    QList<RecordHop> hops;
    hops.reserve(m_hops.size());
    for (RecordHop& hop : m_hops)
        hops.append(std::move(hop));
    m_hops.clear();
    return hops;
}
