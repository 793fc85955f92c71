// The payload appended to the launcher's image: finding it, its primitive readers, and the loading
// of the configuration and message tables (config.h) at start-up.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qdr {

// File offset just after the last language block, where the included files start.
extern long long includedFilesOffset;

// Opens the launcher's own executable for reading; ends the process when it cannot.
HANDLE openPayloadFile();
// Moves the file pointer to the end of the raw data of the last section in the PE section table.
void seekPayloadStart(HANDLE file);

// Read at the current position; a failed or short read ends the process with the reader's fatal
// text. A length larger than what is left of the file counts as a short read.
long long readLong(HANDLE file);
int readInt(HANDLE file);
short readShort(HANDLE file);
std::string readString(HANDLE file);
std::wstring readWString(HANDLE file);

// Reads the container up to the included files, chooses the locale (argList may carry the
// format-locale switch), applies the matching language blocks and sets guiMessages.
void loadPayload(const std::vector<std::wstring>& argList);

}  // namespace qdr
