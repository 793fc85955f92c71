// File name patterns of [[files]] sources: `*`, `?` and `[...]`, matched byte by byte as the C
// library's fnmatch does in the C locale with FNM_PERIOD, but the same on every system qdrpack
// runs on (Windows has no fnmatch).
#pragma once

#include <string_view>

namespace qdrpack {

// Whether the file name `name` matches `pattern`: `*` any bytes, `?` one byte, `[...]` one byte of
// a set (ranges, `!` or `^` to negate, classes such as `[:digit:]`, a `]` first is a member), `\`
// takes the next byte as it is; a `[` without its `]` is an ordinary byte. A leading `.` of the
// name is matched only by a `.` in the pattern.
bool matchesNamePattern(std::string_view pattern, std::string_view name);

}  // namespace qdrpack
