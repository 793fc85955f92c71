/*
 * Reads the data appended after the launcher's own executable. openPayloadFile opens the running
 * executable, and seekPayloadStart walks its PE headers to the end of the last section's raw data.
 * The typed readers then take little-endian values and length-prefixed blocks from that shared
 * file position. loadPayload uses them in a fixed order: magic and header fields, the
 * configuration table, the base messages, the locale choice, then language blocks that overwrite
 * messages. Every reader ends the process through fatalText on a short or malformed read, so
 * callers never get partial values.
 */
#include "setup/payload.h"

#include <cstring>

#include "../payload/format.h"
#include "base/config.h"
#include "base/fatal.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/winapi_twins.h"
#include "holders.h"
#include "ids.h"
#include "setup/language.h"
#include "textconv.h"

namespace qdr {

// Set by loadPayload to the position reached after the last language block; stays 0 until
// loadPayload has run.
long long includedFilesOffset = 0;

namespace {

// True only when ReadFile succeeds and delivers all `size` bytes; `got` is reset first so that a
// failed call reports 0 bytes to the caller's log.
bool readExactly(HANDLE file, void* buffer, DWORD size, DWORD& got) {
    got = 0;
    return ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// A zero move relative to FILE_CURRENT reports the current position without changing it; if the
// call fails, the result is 0.
long long filePosition(HANDLE file) {
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(file, zero, &position, FILE_CURRENT);
    return position.QuadPart;
}

// Bytes between the current position and the end of the file.
long long bytesLeft(HANDLE file) {
    LARGE_INTEGER size{};
    // With an unknown size no bytes count as left, so readBlock then refuses every non-zero
    // length.
    if (!GetFileSizeEx(file, &size)) return 0;
    return size.QuadPart - filePosition(file);
}

void seekTo(HANDLE file, long offset) { SetFilePointer(file, offset, nullptr, FILE_BEGIN); }

// Reads a length-prefixed block of `length` bytes, refusing lengths the file cannot hold. A short
// read of the length itself fails the block too, so the string's reader names the failure.
bool readBlock(HANDLE file, std::string& bytes) {
    int length = 0;
    DWORD got = 0;
    if (!readExactly(file, &length, sizeof length, got)) return false;
    // Checking against the remaining bytes keeps a corrupt length, say 2,000,000,000 in a 1 MB
    // file, from being allocated before the read could fail.
    if (length < 0 || length > bytesLeft(file)) return false;
    bytes.resize(length);
    // A zero length skips ReadFile and leaves an empty string.
    return length == 0 || readExactly(file, bytes.data(), length, got);
}

// One little-endian value; a failed or short read logs and ends the process with `fatal`.
template <typename Value>
Value readPrimitive(HANDLE file, const wchar_t* fatal, bool logBytesRead) {
    Value value = 0;
    DWORD got = 0;
    if (!readExactly(file, &value, sizeof value, got)) {
        // Only readInt asks for the byte count in its log line.
        if (logBytesRead)
            logMessage(L"error %d %d\n", static_cast<int>(GetLastError()), static_cast<int>(got));
        else
            logMessage(L"error %d\n", static_cast<int>(GetLastError()));
        fatalText(fatal);
    }
    return value;
}


void readMessageRecord(HANDLE file, int& id, std::wstring& text) {
    id = readInt(file);
    text = readWString(file);
}

}  // namespace

HANDLE openPayloadFile() {
    const std::wstring& path = getExePathW();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        logError(L"Could not open %p %d %s", file, static_cast<int>(GetLastError()), path.c_str());
        fatalText(L"Error opening media file.");
    }
    return file;
}

void seekPayloadStart(HANDLE file) {
    // Follows the PE layout: the header offset is read at 0x3C, then the section count 6 bytes
    // into that header and the optional header size 20 bytes into it.
    seekTo(file, 0x3C);
    const int peOffset = readInt(file);
    seekTo(file, peOffset + 6);
    const int sections = readShort(file);
    logMessage(L"number of sections: %d", sections);
    seekTo(file, peOffset + 20);
    const int optionalHeaderSize = readShort(file);
    logMessage(L"size of optional headers: %d", optionalHeaderSize);
    // Section entries are 40 bytes and start 24 bytes past peOffset plus the optional header, so
    // this is the last entry's start. With peOffset 128, an optional header of 240 and 5 sections
    // it is 128+240+200-16 = 552, so the raw size is read at 568 and the raw offset at 572.
    const int lastSection = peOffset + optionalHeaderSize + 40 * sections - 16;
    logMessage(L"resSectionTableStart: %d", lastSection);
    seekTo(file, lastSection + 16);
    const int rawSize = readInt(file);
    seekTo(file, lastSection + 20);
    const int rawOffset = readInt(file);
    logMessage(L"rawDataSize: %d, rawDataOffset: %d", rawSize, rawOffset);
    // The payload begins right where the last section's raw data ends.
    seekTo(file, rawSize + rawOffset);
}

long long readLong(HANDLE file) { return readPrimitive<long long>(file, L"Internal Error: readLong", false); }
int readInt(HANDLE file) { return readPrimitive<int>(file, L"Internal Error: readInt", true); }
short readShort(HANDLE file) { return readPrimitive<short>(file, L"Internal Error: readShort", false); }

std::string readString(HANDLE file) {
    std::string bytes;
    if (!readBlock(file, bytes)) fatalText(L"Internal Error: readString");
    return bytes;
}

std::wstring readWString(HANDLE file) {
    std::string bytes;
    if (!readBlock(file, bytes)) fatalText(L"Internal Error: readWString");
    std::wstring text(bytes.size() / 2, L'\0');
    // Two bytes per wchar_t; a trailing odd byte was already dropped by the halving above.
    if (!text.empty()) memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    return text;
}

void loadPayload(const std::vector<std::wstring>& argList) {
    const qdr::UniqueFile payloadFile(openPayloadFile());
    HANDLE file = payloadFile.get();
    seekPayloadStart(file);
    // The three fields after the magic are read only to move the position past them.
    if (static_cast<unsigned>(readInt(file)) != payload::kMagic) fatalText(L"Internal Error: magic");
    readInt(file);   // check flag, for the integrity check
    readInt(file);   // checksum
    readLong(file);  // covered length

    // A repeated id keeps the record read last.
    const int configCount = readInt(file);
    for (int i = 0; i < configCount; ++i) {
        const int id = readInt(file);
        configTable[id] = readString(file);
    }
    const int messageCount = readInt(file);
    for (int i = 0; i < messageCount; ++i) {
        int id = 0;
        std::wstring text;
        readMessageRecord(file, id, text);
        messageTable[id] = text;
    }

    // Chosen after the base messages and before the language blocks, which are matched against it.
    localeName = selectLocaleName(argList);

    const int blockCount = readInt(file);
    for (int block = 0; block < blockCount; ++block) {
        const std::string key = readString(file);
        // A block applies when its key is a prefix of the locale: key "de" matches "de_AT", but
        // not the locale "d", which the size check refuses. Blocks that do not apply are still
        // read through so the position stays in step, and later matching blocks overwrite earlier
        // ones.
        const bool applies = localeName.compare(0, key.size(), key) == 0 && key.size() <= localeName.size();
        const int entries = readInt(file);
        for (int i = 0; i < entries; ++i) {
            int id = 0;
            std::wstring text;
            readMessageRecord(file, id, text);
            if (applies) messageTable[id] = text;
        }
    }

    includedFilesOffset = filePosition(file);
    const int launcherType = getConfigInt(ids::kLauncherTypeId);
    // Launcher types other than 1 and 5 switch GUI messages off.
    if (launcherType != 1 && launcherType != 5) guiMessages = false;
}

}  // namespace qdr
