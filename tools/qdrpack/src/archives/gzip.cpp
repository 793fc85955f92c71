#include "archives/gzip.h"

#include <climits>
#include <new>

namespace qdrpack {

namespace {

constexpr int kGzipWindowBits = 15 + 16;  // the largest window, with a gzip header and trailer
constexpr int kLevel = 6;
constexpr int kMemLevel = 8;
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxSlice = UINT_MAX;  // zlib counts its input in unsigned ints
// The header's operating system byte, which zlib would take from the system it was built for: Unix
// everywhere, so that qdrpack for Windows writes the same bytes as qdrpack for Linux.
constexpr int kHeaderSystemUnix = 3;

Bytef* inputPointer(std::string_view bytes) { return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data())); }

}  // namespace

GzipCompressor::GzipCompressor() {
    if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    header_.os = kHeaderSystemUnix;
    deflateSetHeader(&stream_, &header_);
}

GzipCompressor::~GzipCompressor() { deflateEnd(&stream_); }

void GzipCompressor::write(std::string_view bytes) {
    bytesIn_ += bytes.size();
    while (bytes.size() > kMaxSlice) {
        deflateSlice(bytes.substr(0, kMaxSlice), Z_NO_FLUSH);
        bytes.remove_prefix(kMaxSlice);
    }
    deflateSlice(bytes, Z_NO_FLUSH);
}

std::string GzipCompressor::finish() {
    deflateSlice({}, Z_FINISH);
    return std::move(out_);
}

// Runs deflate until it has taken all of `slice` and, for Z_FINISH, written the trailer. The
// output grows by whole chunks, so a long stream costs amortised linear copying.
void GzipCompressor::deflateSlice(std::string_view slice, int flush) {
    stream_.next_in = inputPointer(slice);
    stream_.avail_in = static_cast<uInt>(slice.size());
    do {
        const std::size_t used = out_.size();
        out_.resize(used + kChunk);
        stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + used);
        stream_.avail_out = static_cast<uInt>(kChunk);
        deflate(&stream_, flush);
        out_.resize(used + kChunk - stream_.avail_out);
    } while (stream_.avail_out == 0);
}

}  // namespace qdrpack
