/*
 * Keeps the payload's configuration and message tables and answers lookups by id. Values are
 * copied into caller buffers with cutting and a log line, read as integers, or widened byte by
 * byte. Format messages are checked against the built-in English format before use, and each
 * rejected text is logged once per change.
 */
#include "base/config.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "../payload/format_messages.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "textconv.h"

namespace qdr {

std::map<int, std::string> configTable;
std::map<int, std::wstring> messageTable;
bool guiMessages = true;

namespace {

// The last rejected text of each format message, so that a text used again is not logged again.
std::map<int, std::wstring> rejectedFormats;

}  // namespace

// The buffer is always terminated, even for an absent id. With size 4 and value "12345", 3 bytes
// "123" are copied and the cut is logged.
int getConfigString(int id, char* buffer, int size) {
    if (size <= 0) return 0;
    buffer[0] = '\0';
    const auto entry = configTable.find(id);
    if (entry == configTable.end()) return 0;
    const char* value = entry->second.c_str();
    const int length = static_cast<int>(strlen(value));
    const int copied = length < size - 1 ? length : size - 1;
    memcpy(buffer, value, copied);
    buffer[copied] = '\0';
    if (copied < length) logError(L"config string %d truncated (%d %d)", id, size, length);
    return copied;
}

void getConfigStringW(int id, wchar_t* buffer, int size) {
    if (size <= 0) return;
    const std::wstring value = getConfigStringW(id);
    const std::size_t copied = value.size() < static_cast<std::size_t>(size - 1) ? value.size() : size - 1;
    wmemcpy(buffer, value.data(), copied);
    buffer[copied] = L'\0';
}

std::wstring getConfigStringW(int id) { return widenBytes(dupConfigString(id)); }

std::string dupConfigString(int id) {
    const auto entry = configTable.find(id);
    return entry == configTable.end() ? std::string() : std::string(entry->second.c_str());
}

// The value goes through a kPathCapacity buffer, so a longer value is cut and logged first. strtol
// stops at the first non-digit: "12abc" gives 12, "" gives 0.
int getConfigInt(int id) {
    char buffer[kPathCapacity];
    getConfigString(id, buffer, kPathCapacity);
    return static_cast<int>(strtol(buffer, nullptr, 10));
}

// c_str() stops at the first embedded null before the cut to kPathCapacity - 1 units.
std::wstring getMessage(int id) {
    const auto entry = messageTable.find(id);
    if (entry == messageTable.end()) return {};
    // Callers hold 6000 units; longer texts are cut as a copy into such a buffer would be.
    return std::wstring(entry->second.c_str()).substr(0, kPathCapacity - 1);
}

// The fallback widens the configuration value byte by byte and cuts it to kPathCapacity - 1 units.
std::wstring getMessageText(int id) {
    std::wstring text = getMessage(id);
    if (text.empty()) {
        wchar_t buffer[kPathCapacity];
        getConfigStringW(id, buffer, kPathCapacity);
        text = buffer;
    }
    return text;
}

std::wstring formatMessage(int id) {
    const payload::MessageFormat* format = payload::findMessageFormat(id);
    if (!format || format->style != payload::PlaceholderStyle::Conversions) return {};
    std::wstring text = getMessage(id);
    if (payload::fitsFormat(*format, text)) return text;
    // A text is logged only when it differs from the last one rejected for this id, so the same
    // text used again stays silent while a new bad text is logged again.
    if (const auto rejected = rejectedFormats.find(id); rejected == rejectedFormats.end() || rejected->second != text) {
        logError(L"message %d \"%s\" does not fit its arguments; the built-in text is used", id, text.c_str());
        rejectedFormats[id] = text;
    }
    return widenBytes(format->englishText);
}

// The variadic arguments must match the conversions of whichever format is returned; an empty
// format gives empty text.
std::wstring formattedMessage(int id, ...) {
    const std::wstring format = formatMessage(id);
    va_list args;
    va_start(args, id);
    std::wstring text = formatText(format.c_str(), args);
    va_end(args);
    return text;
}

}  // namespace qdr
