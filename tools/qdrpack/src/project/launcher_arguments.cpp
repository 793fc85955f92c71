/*
 * Splits the text by scanning from a position. Blanks there are skipped, and whichever comes first
 * in the rest, a blank or a quote, decides where the next token ends.
 */
#include "project/launcher_arguments.h"

#include <algorithm>

namespace qdrpack {

std::vector<std::string> splitLikeTheLauncher(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        if (rest.front() == ' ') {
            ++at;
            continue;
        }
        const std::size_t blank = rest.find(' ');
        // min over two finds keeps npos only when neither quote occurs.
        const std::size_t quote = std::min(rest.find('"'), rest.find('\''));
        if (blank != std::string_view::npos && blank < quote) {
            tokens.emplace_back(rest.substr(0, blank));
            at += blank + 1;
        } else if (quote != std::string_view::npos) {
            // Only the same quote character closes a group, so the other kind stays in the token
            // literally.
            const std::size_t close = rest.find(rest[quote], quote + 1);
            std::string token(rest.substr(0, quote));
            // The text before the quote joins the quoted text: ab"c d" gives "abc d". Text after
            // the closing quote starts a new token, so "a"b gives "a" and "b".
            token += rest.substr(quote + 1, close == std::string_view::npos ? std::string_view::npos : close - quote - 1);
            tokens.push_back(std::move(token));
            if (close == std::string_view::npos) break;
            at += close + 1;
            if (at < text.size() && text[at] == ' ') ++at;
        } else {
            tokens.emplace_back(rest);
            break;
        }
    }
    return tokens;
}

}  // namespace qdrpack
