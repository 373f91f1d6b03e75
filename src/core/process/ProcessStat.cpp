/*
 * Extracts a process's state, parent and group from its /proc stat line; read only fetches the
 * text and leaves all checking to parse.
 */
#include "ProcessStat.h"

#include <QByteArray>
#include <QFile>
#include <QList>

std::optional<ProcessStat> ProcessStat::parse(QByteArrayView text)
{
    // In "12 (a) b) S 1 12 0" the last parenthesis leaves S, 1 and 12 as the first fields.
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return std::nullopt;
    // state, parent, group: the three fields after the name.
    const QList<QByteArray> fields = text.sliced(nameEnd + 1).toByteArray().simplified().split(' ');
    // Further fields are ignored.
    if (fields.size() < 3 || fields.at(0).size() != 1)
        return std::nullopt;
    ProcessStat stat;
    stat.state = fields.at(0).at(0);
    bool parentOk = false;
    bool groupOk = false;
    stat.parent = fields.at(1).toLongLong(&parentOk);
    stat.group = fields.at(2).toLongLong(&groupOk);
    if (!parentOk || !groupOk)
        return std::nullopt;
    return stat;
}

std::optional<ProcessStat> ProcessStat::read(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(file.readAll());
}
