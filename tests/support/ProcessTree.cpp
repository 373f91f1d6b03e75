/*
 * Answers questions about running processes by reading /proc afresh on each call; nothing is kept
 * between calls. For the tree, one pass over /proc gives a map from each process to its parent,
 * and children are found by searching that map for a parent's id. A process may end at any moment,
 * so one that cannot be read is left out or reported as empty or 0, not as an error.
 */
#include "ProcessTree.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>

namespace ProcessTree {

namespace {

struct Stat {
    char state = 0;
    qint64 parent = -1;
};

// The name in /proc/PID/stat stands in parentheses and may itself hold blanks and parentheses,
// so the fields are read from after the last closing one.
bool readStat(qint64 pid, Stat* stat)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return false;
    // For "42 (a) b) S 7 ..." the part after the last parenthesis is "S 7 ...", which gives state
    // 'S' and parent 7.
    const QList<QByteArray> fields = text.mid(nameEnd + 1).simplified().split(' ');
    if (fields.size() < 2 || fields.at(0).size() != 1)
        return false;
    bool ok = false;
    const qint64 parent = fields.at(1).toLongLong(&ok);
    if (!ok)
        return false;
    stat->state = fields.at(0).at(0);
    stat->parent = parent;
    return true;
}

// Every process's parent, read in one pass so that a tree is built from one moment.
QHash<qint64, qint64> parents()
{
    QHash<qint64, qint64> result;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        Stat stat;
        // Folders without a numeric name are not processes, and a process that ended after the
        // listing fails in readStat().
        if (numeric && readStat(pid, &stat))
            result.insert(pid, stat.parent);
    }
    return result;
}

QList<qint64> childrenIn(const QHash<qint64, qint64>& parentOf, qint64 pid)
{
    QList<qint64> children;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        if (it.value() == pid)
            children.append(it.key());
    }
    // QHash yields its keys in no fixed order.
    std::sort(children.begin(), children.end());
    return children;
}

} // namespace

QList<qint64> childProcesses(qint64 pid)
{
    return childrenIn(parents(), pid);
}

QList<qint64> descendants(qint64 pid)
{
    const QHash<qint64, qint64> parentOf = parents();
    QList<qint64> result = childrenIn(parentOf, pid);
    // The list grows while it is walked, so size() must be read anew each time: each process found
    // is later searched for children of its own, level by level.
    for (qsizetype i = 0; i < result.size(); ++i)
        result.append(childrenIn(parentOf, result.at(i)));
    return result;
}

QString processName(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray name = file.readAll();
    if (name.endsWith('\n'))
        name.chop(1);
    return QString::fromUtf8(name);
}

char processState(qint64 pid)
{
    Stat stat;
    return readStat(pid, &stat) ? stat.state : 0;
}

} // namespace ProcessTree
