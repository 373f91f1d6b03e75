#pragma once

#include <QList>
#include <QString>

// The process tree as /proc shows it, for checking that no child is left running or unreaped.
namespace ProcessTree {

// Processes whose parent is pid, zombies included, in ascending order.
QList<qint64> childProcesses(qint64 pid);

// Children, grandchildren and so on, each parent before its children.
QList<qint64> descendants(qint64 pid);

// The name the kernel keeps for the process (at most 15 characters), or empty once it is gone.
QString processName(qint64 pid);

// The state letter of the process ('R', 'S', 'Z' for a zombie ...), or 0 once it is gone.
char processState(qint64 pid);

} // namespace ProcessTree
