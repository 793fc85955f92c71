// The configuration and message tables of the payload, and their accessors. Filled once by the
// payload reader at start-up, read-only afterwards.
#pragma once

#include <map>
#include <string>

namespace qdr {

// A later record with the same id wins.
extern std::map<int, std::string> configTable;
extern std::map<int, std::wstring> messageTable;
// Fatal messages as message boxes (true) or on standard error (false).
extern bool guiMessages;

// Copies at most size - 1 bytes of the value and terminates it; returns the bytes copied (0 for an
// absent id). A longer value is cut and logged.
int getConfigString(int id, char* buffer, int size);
// The value widened byte by byte into `size` units, cut to size - 1 units when longer.
void getConfigStringW(int id, wchar_t* buffer, int size);
std::wstring getConfigStringW(int id);
// A copy of the value; empty for an absent id.
std::string dupConfigString(int id);
// The value as strtol base 10 would read it; 0 when absent or not numeric.
int getConfigInt(int id);

// The message text, empty for an absent id.
std::wstring getMessage(int id);
// getMessage, falling back to the configuration value of the same id when empty.
std::wstring getMessageText(int id);

// The text of a message that the launcher fills in with arguments (20005, 20006, 20008): the
// payload's text when it has the conversions of the built-in English text, in the same order;
// otherwise, also when absent, the English text, with one log line per rejected text. Empty for
// any other id.
std::wstring formatMessage(int id);
// formatMessage(id) filled in with the arguments of its conversions: an 8-bit string for 20005 and
// 20006, four doubles for 20008. Never cut.
std::wstring formattedMessage(int id, ...);

}  // namespace qdr
