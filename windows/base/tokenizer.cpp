/*
 * Splits a command line on plain blanks while keeping quoted stretches whole. At each position the
 * nearest blank or quote decides whether the next token is plain or quoted, and takeQuotedToken
 * returns where scanning resumes.
 */
#include "base/tokenizer.h"

namespace qdr {

void tokenizeCommandLine(const std::wstring& line, ArgList& argList) {
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t doubleQuote = line.find(L'"', at);
        const std::size_t singleQuote = line.find(L'\'', at);
        const std::size_t blank = line.find(L' ', at);
        // Blanks are skipped one at a time, so several in a row never make empty tokens.
        if (line[at] == L' ') {
            ++at;
        } else if (blank != std::wstring::npos && blank < doubleQuote && blank < singleQuote) {
            argList.push_back(line.substr(at, blank - at));
            at = blank + 1;
        } else if (doubleQuote != std::wstring::npos && doubleQuote < singleQuote) {
            at = takeQuotedToken(line, at, doubleQuote, L'"', argList);
        } else if (singleQuote != std::wstring::npos) {
            at = takeQuotedToken(line, at, singleQuote, L'\'', argList);
        } else {
            argList.push_back(line.substr(at));
            at = line.size();
        }
    }
}

// The token starts before the quote and ends at the matching one, so a"b c"d e yields "ab c", then
// "d" and "e" as separate tokens; an unclosed quote runs to the end of the line.
std::size_t takeQuotedToken(const std::wstring& line, std::size_t start, std::size_t quote, wchar_t quoteChar,
                            ArgList& argList) {
    const std::size_t closing = line.find(quoteChar, quote + 1);
    const std::size_t end = closing == std::wstring::npos ? line.size() : closing;
    argList.push_back(line.substr(start, quote - start) + line.substr(quote + 1, end - quote - 1));
    if (closing == std::wstring::npos) return line.size();
    std::size_t resume = closing + 1;
    if (resume < line.size() && line[resume] == L' ') ++resume;
    return resume;
}

}  // namespace qdr
