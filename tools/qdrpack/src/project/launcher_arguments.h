// The configured application arguments as the launcher splits them, and the marker that tells the
// Java side where the configured arguments end and the command line begins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qdrpack {

// The markers of com.vantle.runtime.LauncherSwitches: after the first, the launcher's switches are
// taken out of what the application receives; after the second, they reach it.
inline constexpr std::string_view kCommandLineMarker = "__qdr_command_line";
inline constexpr std::string_view kCommandLineAsGivenMarker = "__qdr_command_line_as_given";

// Splits a command-line-like text the way the launcher does: blanks (U+0020 only) separate, double
// or single quotes group and are dropped, an unclosed quote takes the rest of the text.
std::vector<std::string> splitLikeTheLauncher(std::string_view text);

}  // namespace qdrpack
