// The deletion mode: deletes, on behalf of a process that is ending, the files and directories of
// a list that process wrote, once it has gone; what still resists is handed to Windows for deletion
// at the next restart, and the list can ask for a restart.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qdr {

// Runs the whole mode on the list file: reads it once from a handle that keeps others from changing
// or replacing it, only when one of the accounts a work directory admits owns it; waits for the
// launcher that wrote it; deletes its items (of a plain drive path form, reached through no link),
// the list itself after the files. Always returns 0.
int runDeferredDeletion(const std::wstring& listPath);

// Writes a new list file at `path` in the form the mode reads (UTF-16LE lines ending in CR LF):
// the semaphore to wait for, the mode "delete" without messages, the files, an empty line, the
// directories; with the access rules of a work directory. False when `path` exists or cannot be
// written whole, or the access rules cannot be built (nothing is left then).
bool writeDeletionList(const std::wstring& path, const std::wstring& semaphore, const std::vector<std::wstring>& files,
                       const std::vector<std::wstring>& directories);

// Returns true once no process holds the semaphore `name`, false when that has not happened by
// `deadline` (GetTickCount64).
bool waitForSemaphore(const std::wstring& name, ULONGLONG deadline);
// Schedules an empty marker file for deletion at restart and, only then, stores its path as
// "RebootCheckFile" in both registry hives.
void scheduleRebootMarker();
// Restarts Windows with the shutdown privilege; whether the restart was started.
bool rebootSystem();

// The pause between two passes over the list.
extern const DWORD kDeletionPassDelayMs;
// How long the mode waits for the launcher that wrote the list to end; after it, nothing is deleted
// and the list is left alone.
extern const DWORD kDeletionWaitLimitMs;
// Asks Windows for the restart; in a unit of its own so that a test build can link a stand-in that
// only records the request.
bool requestSystemRestart();

}  // namespace qdr
