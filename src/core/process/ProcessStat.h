#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The fields of /proc/PID/stat that our callers read: the state letter, the parent and the
// process group.
struct ProcessStat {
    char state = 0;
    qint64 parent = -1;
    qint64 group = -1;

    // The fields of text, a /proc/PID/stat line. The name stands in parentheses and may itself
    // hold blanks and parentheses, so the fields are read after its last closing one. Absent
    // when the line is cut short or a field is not what it should be.
    static std::optional<ProcessStat> parse(QByteArrayView text);
    // The fields of process pid now; absent when it is gone or cannot be read.
    static std::optional<ProcessStat> read(qint64 pid);
};
