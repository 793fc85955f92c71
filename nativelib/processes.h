// What the natives of Misc share with their tests.
#pragma once

#include <jni.h>
#include <windows.h>

namespace qdr {

using MemoryStatusFunction = BOOL(WINAPI*)(MEMORYSTATUSEX*);

// The total physical memory in bytes by `memoryStatus` (GlobalMemoryStatusEx, or null when it is
// missing), else by GlobalMemoryStatus; a failed call prints "error <code>" to standard output.
jlong totalPhysicalMemory(MemoryStatusFunction memoryStatus);

}  // namespace qdr
