// The messages that the launcher fills in with arguments, in either of its two styles, and the rule
// a text for one of them must follow. A printf-style text must have the same conversions, in the
// same order, as its built-in English text: an installer is built by one party and run by another,
// so a text that would make the C runtime read an argument of another type (or write through one,
// as "%n" does) is refused by the builder and replaced by the built-in text in the launcher. A
// "{0}"-style text is filled in as text and fits whatever it says. Portable C++, shared by qdrpack
// and the launcher.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace payload {

// What a conversion takes from the arguments.
enum class FormatArgument {
    NarrowString,  // "%S": an 8-bit string in the wide C runtime's functions
    Double,        // "%f", "%e", "%E", "%g", "%G"
};

// How the launcher fills a message in.
enum class PlaceholderStyle {
    Conversions,  // printf conversions, checked against the English text's
    FirstBrace,   // the first "{0}" is replaced by one text; nothing else in the text is read
};

// A message that the launcher fills in with arguments.
struct MessageFormat {
    int id;
    const char* englishText;  // ASCII; also the default text that the builder writes
    PlaceholderStyle style = PlaceholderStyle::Conversions;
};

// Conversions: 20005 and 20006 (one 8-bit string, "64") and 20008 (four doubles: megabytes
// received and in all, percent, kb/s). FirstBrace: 1006, 1008, 1009, 1016, 1018 and 1020.
std::span<const MessageFormat> messageFormats();

// The entry of message `id`, or null for a message that is shown as it is.
const MessageFormat* findMessageFormat(int id);

// The arguments that the conversions of `text` take, in order; "%%" takes none. The text ends at
// its first NUL, as it does for the C runtime. Accepted conversions: "%", optional flags "-+ #0",
// an optional width and an optional "." precision of one or two digits each, then one of the
// letters above. Anything else after a "%" (another letter, a length modifier, "*", "$", the end of
// the text) gives nullopt. `text` is ASCII-compatible: UTF-8, UTF-16 or UTF-32 units.
std::optional<std::vector<FormatArgument>> formatArguments(std::string_view text);
std::optional<std::vector<FormatArgument>> formatArguments(std::wstring_view text);

// Whether `text` takes exactly the arguments of `message`'s English text, in the same order; any
// text fits a FirstBrace message.
bool fitsFormat(const MessageFormat& message, std::string_view text);
bool fitsFormat(const MessageFormat& message, std::wstring_view text);

// `text` with its first "{0}" replaced by `argument`, as the launcher fills in FirstBrace messages.
std::wstring fillFirstPlaceholder(std::wstring text, std::wstring_view argument);

// What a Conversions `message` needs, for error messages: "%f, %f, %f, %f (doubles) in this order",
// "%S (an 8-bit string)".
std::string describeArguments(const MessageFormat& message);

}  // namespace payload
