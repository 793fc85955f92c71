// The rules for texts of the messages that the launcher fills in with arguments, in both styles.
#include "format_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using payload::FormatArgument;

constexpr FormatArgument S = FormatArgument::NarrowString;
constexpr FormatArgument F = FormatArgument::Double;

// The launcher passes "64" to 20005 and 20006 and four doubles to 20008: the built-in texts must
// take exactly these, or the launcher's own fallback would not fit its call.
TEST(FormatMessages, BuiltInTextsTakeWhatTheLauncherPasses) {
    const std::map<int, std::vector<FormatArgument>> expected = {{20005, {S}}, {20006, {S}}, {20008, {F, F, F, F}}};
    std::map<int, std::vector<FormatArgument>> found;
    for (const payload::MessageFormat& message : payload::messageFormats())
        if (message.style == payload::PlaceholderStyle::Conversions)
            found[message.id] = payload::formatArguments(message.englishText).value();
    EXPECT_EQ(found, expected);
    EXPECT_EQ(payload::findMessageFormat(20007), nullptr) << "a message shown as it is";
    ASSERT_NE(payload::findMessageFormat(20008), nullptr);
    EXPECT_STREQ(payload::findMessageFormat(20008)->englishText, "%.2f MB of %.2f MB (%.1f%%) at %.1f kb/s");
}

TEST(FormatMessages, TextFitsOnlyWithTheSameConversionsInTheSameOrder) {
    const payload::MessageFormat progress = *payload::findMessageFormat(20008);
    const payload::MessageFormat prompt = *payload::findMessageFormat(20005);
    // Not one of the launcher's, but the only way to see the order of two kinds.
    const payload::MessageFormat mixed = {1, "%S at %.1f"};
    const struct {
        const char* label;
        const payload::MessageFormat& message;
        std::string text;
        bool fits;
    } cases[] = {
        {"the built-in text", progress, progress.englishText, true},
        {"German", progress, "%.2f MB von %.2f MB (%.1f%%), %.1f kb/s", true},
        {"other double letters", progress, "%e %E %g %G", true},
        {"flags", progress, "%-f %+f % f %#f", true},
        {"zero flag and width", progress, "%08.3f %0f %1f %99f", true},
        {"two-digit precision", progress, "%.99f %.0f %.05f %5.1f", true},
        {"8-bit string", prompt, "Bitte w\xC3\xA4hlen Sie ein passendes %S-Bit-JRE.", true},
        {"8-bit string with width and precision", prompt, "%-10.1S", true},
        {"percent signs beside it", prompt, "100%% %S %%", true},
        {"text ends at NUL", prompt, std::string("%S\0%d", 5), true},
        {"order kept", mixed, "%S, %f", true},
        {"%s", progress, "%s of %.2f MB (%.1f%%) at %.1f kb/s", false},
        {"%n", progress, "%n%f%f%f", false},
        {"%d", progress, "%d MB of %.2f MB (%.1f%%) at %.1f kb/s", false},
        {"%s for the 8-bit string", prompt, "a suitable %s-bit JRE", false},
        {"%d for the 8-bit string", prompt, "%d", false},
        {"%c", prompt, "%c", false},
        {"width from an argument", prompt, "%*d", false},
        {"precision from an argument", progress, "%.*f %f %f %f", false},
        {"positional", prompt, "%1$S", false},
        {"percent at the end", prompt, "%S-bit JRE 100%", false},
        {"percent and blank", prompt, "%S at 50% off", false},
        {"long form", progress, "%lf %f %f %f", false},
        {"wide string", prompt, "%ls", false},
        {"short form", prompt, "%hS", false},
        {"64-bit integer", prompt, "%I64d", false},
        {"swapped order", mixed, "%f, %S", false},
        {"one missing", progress, "%.2f MB of %.2f MB (%.1f%%)", false},
        {"one more", progress, "%f %f %f %f %f", false},
        {"percent signs only", prompt, "100%%", false},
        {"nothing", prompt, "", false},
        {"width of three digits", progress, "%100f %f %f %f", false},
        {"precision of three digits", progress, "%.100f %f %f %f", false},
        {"point without digits", progress, "%.f %f %f %f", false},
        {"not-ASCII letter", prompt, "%\xC3\xA4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(payload::fitsFormat(c.message, c.text), c.fits) << c.text;
        // The launcher checks the UTF-16 text; each byte widened stays ASCII or stays outside it.
        const std::wstring wide(c.text.begin(), c.text.end());
        EXPECT_EQ(payload::fitsFormat(c.message, wide), c.fits) << c.text;
    }
}

// The launcher passes one text to 1006, 1008, 1009, 1016, 1018 and 1020: a built-in text without
// "{0}" would drop it (the error code of 1009, the path of 1006), a second one would stay as it is.
TEST(FormatMessages, BuiltInBraceTextsHaveOnePlaceholder) {
    std::set<int> found;
    for (const payload::MessageFormat& message : payload::messageFormats()) {
        if (message.style != payload::PlaceholderStyle::FirstBrace) continue;
        SCOPED_TRACE(message.id);
        found.insert(message.id);
        const std::string_view text = message.englishText;
        const std::size_t first = text.find("{0}");
        ASSERT_NE(first, text.npos);
        EXPECT_EQ(text.find("{0}", first + 1), text.npos);
    }
    EXPECT_EQ(found, (std::set<int>{1006, 1008, 1009, 1016, 1018, 1020}));
}

// Whatever a "{0}" text says is shown as text, so the builder accepts any of them.
TEST(FormatMessages, AnyTextFitsABraceMessage) {
    const payload::MessageFormat internalError = *payload::findMessageFormat(1009);
    for (const std::string text : {"Interner Fehler ({0})", "no placeholder", "%s %n %d {1}", ""}) {
        EXPECT_TRUE(payload::fitsFormat(internalError, text)) << text;
        EXPECT_TRUE(payload::fitsFormat(internalError, std::wstring(text.begin(), text.end()))) << text;
    }
}

TEST(FormatMessages, ArgumentReplacesTheFirstBraceOnly) {
    const struct {
        const char* label;
        std::wstring text;
        std::wstring argument;
        std::wstring filled;
    } cases[] = {
        {"in the middle", L"error code: {0})", L"34", L"error code: 34)"},
        {"first of two", L"first {0} second {0}", L"X", L"first X second {0}"},
        {"at the start", L"{0}-bit", L"64", L"64-bit"},
        {"none", L"no placeholder", L"X", L"no placeholder"},
        {"other index", L"{1} stays", L"X", L"{1} stays"},
        {"empty argument", L"a {0} b", L"", L"a  b"},
        {"argument with a brace", L"at {0}.", L"C:\\{0}", L"at C:\\{0}."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(payload::fillFirstPlaceholder(c.text, c.argument), c.filled);
    }
}

}  // namespace
