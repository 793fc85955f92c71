// Tar streams, gzip members and zip archives made by the tests, byte for byte as they ask.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qdrkit {

// How a tar archive names its entries: as GNU tar does (magic "ustar  ", a long name in a
// "././@LongLink" entry, as the launcher reads it), in the POSIX form (magic "ustar" and version
// "00", the folders of a long name in the prefix field, or a long name in a pax header), or as old
// tars did (no magic, names of at most 100 bytes).
enum class TarForm { Gnu, PosixPrefix, Pax, Old };

struct TarEntry {
    std::string name;  // a folder's ends with "/"
    std::string data;
    std::optional<char> type = std::nullopt;  // none: '5' for a folder, '0' for a file; anything else as given, NUL too
    std::string sizeField = {};               // as written; empty: eleven octal digits of the data's size
};

// The tar stream of `entries` in the order given, closed by two zero blocks unless told otherwise.
std::string tarOf(const std::vector<TarEntry>& entries, TarForm form = TarForm::Gnu, bool closingBlocks = true);
// One gzip member holding `bytes`.
std::string gzipOf(const std::string& bytes);
// A zip archive of `entries` (name, bytes), stored or deflated, as jars are.
std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = false);

}  // namespace qdrkit
