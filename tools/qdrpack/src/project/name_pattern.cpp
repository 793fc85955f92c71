#include "project/name_pattern.h"

#include <cctype>
#include <optional>

namespace qdrpack {

namespace {

constexpr std::size_t npos = std::string_view::npos;

std::optional<bool> inClass(std::string_view name, unsigned char c) {
    if (name == "alnum") return std::isalnum(c) != 0;
    if (name == "alpha") return std::isalpha(c) != 0;
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "cntrl") return std::iscntrl(c) != 0;
    if (name == "digit") return std::isdigit(c) != 0;
    if (name == "graph") return std::isgraph(c) != 0;
    if (name == "lower") return std::islower(c) != 0;
    if (name == "print") return std::isprint(c) != 0;
    if (name == "punct") return std::ispunct(c) != 0;
    if (name == "space") return std::isspace(c) != 0;
    if (name == "upper") return std::isupper(c) != 0;
    if (name == "xdigit") return std::isxdigit(c) != 0;
    return std::nullopt;
}

// One member byte at `at`, a `\` taking the next one as it is; `at` moves past it.
unsigned char memberByte(std::string_view pattern, std::size_t& at) {
    if (pattern[at] == '\\' && at + 1 < pattern.size()) ++at;
    return static_cast<unsigned char>(pattern[at++]);
}

struct Bracket {
    std::size_t end = npos;  // just after its ']'; npos when it is not closed
    bool matches = false;
};

// The bracket expression whose '[' is at `at`, applied to `c`. An unknown class matches nothing.
Bracket bracket(std::string_view pattern, std::size_t at, unsigned char c) {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool found = false;
    bool valid = true;
    for (bool first = true;; first = false) {
        if (i >= pattern.size()) return {};
        if (pattern[i] == ']' && !first) break;
        if (pattern.compare(i, 2, "[:") == 0) {
            const std::size_t close = pattern.find(":]", i + 2);
            if (close == npos) return {};
            const std::optional<bool> member = inClass(pattern.substr(i + 2, close - i - 2), c);
            valid = valid && member.has_value();
            found = found || member.value_or(false);
            i = close + 2;
            continue;
        }
        const unsigned char low = memberByte(pattern, i);
        unsigned char high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            high = memberByte(pattern, i);
        }
        found = found || (low <= c && c <= high);
    }
    return {i + 1, valid && found != negated};
}

// Whether the single-byte element of `pattern` at `at` (not a '*') matches `c`; `next` is set to
// the element after it.
bool elementMatches(std::string_view pattern, std::size_t at, char c, bool leadingDot, std::size_t& next) {
    if (pattern[at] == '?') {
        next = at + 1;
        return !leadingDot;
    }
    if (pattern[at] == '[') {
        const Bracket set = bracket(pattern, at, static_cast<unsigned char>(c));
        if (set.end != npos) {
            next = set.end;
            return !leadingDot && set.matches;
        }
    }
    next = at;
    return static_cast<char>(memberByte(pattern, next)) == c;
}

}  // namespace

// Scans once, going back only to the last '*' seen: a later star can take over whatever an
// earlier one would have matched, so no pattern takes more than length times length steps.
bool matchesNamePattern(std::string_view pattern, std::string_view name) {
    std::size_t p = 0, n = 0;
    std::size_t starPattern = npos, starName = 0;
    while (n < name.size()) {
        const bool leadingDot = n == 0 && name[0] == '.';
        if (p < pattern.size() && pattern[p] == '*') {
            if (leadingDot) return false;
            starPattern = ++p;
            starName = n;
            continue;
        }
        std::size_t next = p;
        if (p < pattern.size() && elementMatches(pattern, p, name[n], leadingDot, next)) {
            p = next;
            ++n;
        } else if (starPattern != npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace qdrpack
