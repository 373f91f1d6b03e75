#pragma once

#include "core/record/RecordFields.h"
#include "core/trace/RouteRecord.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// The hops of one result as a reader meets them: in number order at the end, a number met
// again merged into the hop of that number, numbers above kMostHops left out; each of these
// said once in the notes.
class RecordHops {
public:
    static constexpr int kMostHops = 255;

    // Whether the file writes each hop once (a hop met again or out of order is noted) or
    // each reply with its hop's number (scamper), where both are the rule.
    enum class Entries { OnePerHop, OnePerReply };
    explicit RecordHops(Entries entries = Entries::OnePerHop)
        : m_entries(entries)
    {
    }

    // The hop of this number (field names it for messages); none when it is above kMostHops.
    // A number below 1 throws BadField.
    RecordHop* hop(qint64 number, const RecordFields& fields, QStringView field);
    int highest() const { return m_hops.isEmpty() ? 0 : m_hops.lastKey(); }
    // The hop of this number (at most kMostHops), made silently when there is none.
    RecordHop& at(int number);
    void remove(int number) { m_hops.remove(number); }
    QList<RecordHop> take(QStringList& notes);

private:
    Entries m_entries;
    QMap<int, RecordHop> m_hops;
    int m_previous = 0;
    QList<int> m_repeated;
    bool m_unordered = false;
    QSet<qint64> m_above;
};
