// What leftovers.cpp needs from the system: the handlers that clean up on an interruption.
// leftovers_posix.cpp and leftovers_windows.cpp implement it.
#pragma once

namespace qdrpack::leftovers_platform {

// Makes an interruption call removeRecordedLeftovers() and then end the process as it would have
// without the handler; an interruption that the caller ignores stays ignored.
void installHandlers();
// Puts back what was there before installHandlers().
void restoreHandlers();

}  // namespace qdrpack::leftovers_platform

namespace qdrpack {

// Removes every recorded leftover with one system call each, which is safe in a signal handler;
// the lists stay as they are. Call it with the removal held off or from the handler itself.
void removeRecordedLeftovers();

}  // namespace qdrpack
