#pragma once

#include <sys/types.h>

namespace ProcessGroup {

// Sends SIGTERM to the process group led by pid, SIGKILL after graceMs if the leader
// is still there, and reaps the leader. Only for children that this process forked.
void terminate(pid_t pid, int graceMs);

// Sends signal to the group led by pid without waiting.
void signalGroup(pid_t pid, int signal);

// Sends SIGKILL to what is left of the group led by pid once its leader has been reaped; never
// to pid alone, which may have gone to another process by then.
void killLeftovers(pid_t pid);

} // namespace ProcessGroup
