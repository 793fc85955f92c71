#include "archives/pulled_bytes.h"

namespace qdrpack {

ByteSource wholeSource(std::string_view bytes) {
    return [bytes, given = false]() mutable {
        if (given) return std::string_view();
        given = true;
        return bytes;
    };
}

bool PulledBytes::have(std::size_t size) {
    while (view_.size() < size) {
        if (ended_) return false;
        // The piece in view may be overwritten by the next pull, also when that pull ends the
        // source: keep a copy first, and look at the copy from here on.
        if (!view_.empty() && view_.data() != gathered_.data()) {
            gathered_.assign(view_);
            view_ = gathered_;
        }
        const std::string_view piece = source_();
        if (piece.empty()) {
            ended_ = true;
            return false;
        }
        if (gathered_.empty()) {
            view_ = piece;
        } else {
            gathered_.append(piece);
            view_ = gathered_;
        }
    }
    return true;
}

}  // namespace qdrpack
