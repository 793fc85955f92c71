// The single-instance guard: one numbered semaphore per running instance, or in single-instance
// mode one semaphore per executable path, whose second holder activates the first instance, can
// hand it its command line through a mailslot, and ends.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qdr {

// Runs once at start-up. Returns in the first (or only) instance; a second instance in
// single-instance mode ends the process with exit code 0. With `notifyRunning`, a second instance
// sends its command-line tail to the first, and the first listens for such messages.
void singleInstanceGuard(bool notifyRunning);

// Writes the own process id under the lower-cased executable path; returns the registry result.
LSTATUS registerOwnPid();
// The process id a first instance registered, or 0 when there is no REG_DWORD of four bytes.
DWORD readRunningPid();

// `source` with every "\" and blank replaced by "_", as kernel object names need.
std::string toObjectNameChars(const std::string& source);
// "\\.\mailslot\quilder_notification_<pid>"; logged.
std::string mailslotNameFor(DWORD processId);

// What follows the program on a command line: after a quoted program its closing quote, else the
// start, then the first blank and the blanks after it. Empty without a blank or a closing quote.
std::wstring commandLineTail(const std::wstring& commandLine);

// Sends `tail` (or the empty-line marker) to the mailslot of `processId`, retrying the open for
// about five seconds.
void sendCommandLine(DWORD processId, const std::wstring& tail);

// The next message of a mailslot as UTF-16 units (an odd last byte is left out); logged when the
// mailslot is empty or cannot be read.
enum class MailslotRead { message, empty, failed };
MailslotRead readMailslotMessage(HANDLE mailslot, std::vector<wchar_t>& message);

// Thread procedure: reads messages from the mailslot handle and hands each to the Java side's
// Controller.startupPerformed (null for the empty-line marker), once the virtual machine exists.
DWORD WINAPI mailslotListener(void* mailslot);


// The message a second instance sends for an empty command-line tail.
constexpr const wchar_t* kEmptyCommandLineMarker = L"__qdr_empty_command_line";

}  // namespace qdr
