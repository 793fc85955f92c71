// A gzip stream in memory, compressed from pieces fed one after the other.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace qdrpack {

// Compresses everything written to it into one gzip member held in memory.
class GzipCompressor {
   public:
    GzipCompressor();
    ~GzipCompressor();
    GzipCompressor(const GzipCompressor&) = delete;
    GzipCompressor& operator=(const GzipCompressor&) = delete;

    void write(std::string_view bytes);
    // Ends the stream and hands over the compressed bytes; nothing may be written afterwards.
    std::string finish();
    // The uncompressed bytes written so far.
    std::uint64_t bytesIn() const { return bytesIn_; }

   private:
    void deflateSlice(std::string_view slice, int flush);

    z_stream stream_{};
    gz_header header_{};  // read by deflate until it has written the header
    std::string out_;
    std::uint64_t bytesIn_ = 0;
};

}  // namespace qdrpack
