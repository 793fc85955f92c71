/*
 * Holds the launcher's built-in table of messages that take arguments, and checks a candidate text
 * against it. One templated parser handles both narrow and wide text. It jumps from '%' to '%',
 * reads flags, width, precision and a conversion letter, and yields the argument kinds in order,
 * or nullopt as soon as something is not accepted; the public overloads only instantiate it.
 * fitsFormat compares a candidate's parse with the parse of the entry's English text, and
 * FirstBrace entries skip that check. describeArguments turns the English text's parse into the
 * wording of an error message.
 */
#include "format_messages.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "ids.h"

namespace payload {

namespace {

constexpr auto kFirstBrace = PlaceholderStyle::FirstBrace;

// Lookups scan this table linearly by id, so a repeated id would resolve to its first entry.
// Entries without a style are Conversions, and their English text must parse, because
// describeArguments calls value() on that parse.
constexpr std::array<MessageFormat, 9> kMessageFormats = {{
    {ids::kJrePromptDownloadMessageId,
     "The quilder wizard could not find a Java(TM) Runtime Environment on your system. You can locate or download a "
     "suitable %S-bit JRE."},
    {ids::kJrePromptLocateMessageId,
     "The quilder wizard could not find a Java(TM) Runtime Environment on your system. Please locate a suitable "
     "%S-bit JRE."},
    {ids::kDownloadProgressMessageId, "%.2f MB of %.2f MB (%.1f%%) at %.1f kb/s"},
    {ids::kFileNotFoundMessageId, "File or directory {0} not found or empty\n", kFirstBrace},
    {ids::kVariableUndefinedMessageId, "The environment variable {0} has to be defined", kFirstBrace},
    {ids::kInternalErrorMessageId, "An internal error occurred (error code: {0})", kFirstBrace},
    // Ends with the host of the public Java download site.
    {ids::kNoJvmFoundMessageId,
     "No JVM could be found on your system.\nPlease define VANTLE_JAVA_HOME\nto point to an installed {0}-bit JDK or "
     "JRE or download a JRE from www.java.com.",
     kFirstBrace},
    {ids::kVariableJvmBrokenMessageId, "The {0} environment variable does not\npoint to a working 64-bit JDK or JRE.",
     kFirstBrace},
    {ids::kJvmDamagedMessageId,
     "The JVM found at {0} is damaged.\nPlease reinstall or define VANTLE_JAVA_HOME\nto point to an installed 64-bit "
     "JDK or JRE.",
     kFirstBrace},
}};

// Flags are skipped in any number and order: in "%-08.2f", '-' and '0' are passed before the width
// "8".
constexpr std::string_view kFlags = "-+ #0";
constexpr std::string_view kDoubleLetters = "feEgG";
// Width and precision are each limited to two digits: "%100f" and "%.123f" give nullopt.
constexpr std::size_t kMaxDigits = 2;

// The unit at `at` as ASCII: '\0' past the end and '\x7F' for any other unit, which no rule uses.
template <typename Char>
char asciiAt(std::basic_string_view<Char> text, std::size_t at) {
    // '\0' is not a flag, digit, '.' or accepted letter, so a '%' at the very end fails the letter
    // check.
    if (at >= text.size()) return '\0';
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[at]);
    return unit < 0x80 ? static_cast<char>(unit) : '\x7F';
}

template <typename Char>
std::optional<std::vector<FormatArgument>> parse(std::basic_string_view<Char> text) {
    // With no NUL, find returns npos and substr(0, npos) keeps the whole text.
    text = text.substr(0, text.find(Char()));
    std::vector<FormatArgument> arguments;
    std::size_t at = 0;
    const auto next = [&] { return asciiAt(text, at); };
    const auto skipDigits = [&] {
        std::size_t count = 0;
        for (; next() >= '0' && next() <= '9'; ++at) ++count;
        return count;
    };
    // Each search resumes just past the previous conversion, so characters between conversions are
    // never examined.
    while ((at = text.find(Char('%'), at)) != text.npos) {
        ++at;
        // "%%" is stepped over and takes nothing: "(%.1f%%)" yields a single Double.
        if (next() == '%') {
            ++at;
            continue;
        }
        while (kFlags.find(next()) != kFlags.npos) ++at;
        // Trace of "%5.2f": one width digit, then '.', two precision digits, then 'f', which gives
        // Double.
        if (skipDigits() > kMaxDigits) return std::nullopt;
        if (next() == '.') {
            ++at;
            const std::size_t precision = skipDigits();
            // A '.' followed by no digits, as in "%.f", is refused just like a three-digit
            // precision.
            if (precision == 0 || precision > kMaxDigits) return std::nullopt;
        }
        const char letter = next();
        ++at;
        // Only uppercase 'S' is accepted; 's', 'd', 'n', length modifiers such as 'l', and '*' all
        // reach the nullopt branch.
        if (letter == 'S')
            arguments.push_back(FormatArgument::NarrowString);
        else if (kDoubleLetters.find(letter) != kDoubleLetters.npos)
            arguments.push_back(FormatArgument::Double);
        else
            return std::nullopt;
    }
    return arguments;
}

// The plural wording is used when a kind occurs more than once.
const char* kindName(FormatArgument kind, bool plural) {
    if (kind == FormatArgument::Double) return plural ? "doubles" : "a double";
    return plural ? "8-bit strings" : "an 8-bit string";
}

template <typename Char>
bool fits(const MessageFormat& message, std::basic_string_view<Char> text) {
    if (message.style == PlaceholderStyle::FirstBrace) return true;
    const auto given = parse(text);
    // Both parses must succeed and match element by element: "%.2f of %.2f" gives two Doubles,
    // which does not equal the four of the download-progress text.
    return given && *given == formatArguments(message.englishText);
}

}  // namespace

std::span<const MessageFormat> messageFormats() { return kMessageFormats; }

// Ids missing from the table yield null; callers treat those messages as plain text.
const MessageFormat* findMessageFormat(int id) {
    const auto found = std::find_if(kMessageFormats.begin(), kMessageFormats.end(),
                                    [id](const MessageFormat& message) { return message.id == id; });
    return found == kMessageFormats.end() ? nullptr : &*found;
}

std::optional<std::vector<FormatArgument>> formatArguments(std::string_view text) { return parse(text); }
std::optional<std::vector<FormatArgument>> formatArguments(std::wstring_view text) { return parse(text); }

bool fitsFormat(const MessageFormat& message, std::string_view text) { return fits(message, text); }
bool fitsFormat(const MessageFormat& message, std::wstring_view text) { return fits(message, text); }

// Only the first "{0}" is replaced; later ones stay as they are, and a text without any "{0}"
// comes back unchanged.
std::wstring fillFirstPlaceholder(std::wstring text, std::wstring_view argument) {
    const std::size_t at = text.find(L"{0}");
    if (at != std::wstring::npos) text.replace(at, 3, argument);
    return text;
}

// value() throws bad_optional_access if the English text does not parse, so only Conversions
// entries belong here.
std::string describeArguments(const MessageFormat& message) {
    const std::vector<FormatArgument> arguments = formatArguments(message.englishText).value();
    std::string conversions;
    for (const FormatArgument argument : arguments)
        conversions +=
            std::string(conversions.empty() ? "" : ", ") + (argument == FormatArgument::Double ? "%f" : "%S");
    std::string kinds;
    // Strings are named before doubles whatever their order in the text: "%S, %f, %f" gives "%S,
    // %f, %f (an 8-bit string and doubles) in this order".
    for (const FormatArgument kind : {FormatArgument::NarrowString, FormatArgument::Double}) {
        const auto count = std::count(arguments.begin(), arguments.end(), kind);
        if (count == 0) continue;
        kinds += std::string(kinds.empty() ? "" : " and ") + kindName(kind, count > 1);
    }
    return conversions + " (" + kinds + ")" + (arguments.size() > 1 ? " in this order" : "");
}

}  // namespace payload
