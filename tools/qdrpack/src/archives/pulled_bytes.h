// Bytes that arrive piece by piece, for readers that need only the start of a file or an entry
// (a class file's constant pool, a jimage's index) and stop pulling there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qdrpack {

// Gives the next piece on each call and an empty one at the end. A piece need stay valid only
// until the next call.
using ByteSource = std::function<std::string_view()>;

// `bytes` as a source of one piece.
ByteSource wholeSource(std::string_view bytes);

// The start of a source, pulled as far as asked. The first piece is used where it lies; later
// ones are gathered in a buffer.
class PulledBytes {
   public:
    explicit PulledBytes(ByteSource source) : source_(std::move(source)) {}
    PulledBytes(const PulledBytes&) = delete;
    PulledBytes& operator=(const PulledBytes&) = delete;

    // Pulls until at least `size` bytes are there; false when the source ends before.
    bool have(std::size_t size);
    // Everything pulled so far; valid until the next call of `have`.
    std::string_view bytes() const { return view_; }

   private:
    ByteSource source_;
    std::string gathered_;
    std::string_view view_;
    bool ended_ = false;
};

}  // namespace qdrpack
