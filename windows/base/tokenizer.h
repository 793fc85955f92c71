// The launcher's own splitting of a command line into its elements.
#pragma once

#include <string>
#include <vector>

namespace qdr {

using ArgList = std::vector<std::wstring>;

// Appends one element per token of `line`. Blanks (U+0020 only) separate tokens; a token holding a
// double or single quote runs to the matching quote, both quotes dropped.
void tokenizeCommandLine(const std::wstring& line, ArgList& argList);

// Appends the token that starts at `start` and holds the quote `quoteChar` at `quote`; returns
// where scanning resumes (one blank right after the closing quote is skipped).
std::size_t takeQuotedToken(const std::wstring& line, std::size_t start, std::size_t quote, wchar_t quoteChar,
                            ArgList& argList);

}  // namespace qdr
