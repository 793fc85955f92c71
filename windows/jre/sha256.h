// SHA-256 through the system's CNG provider, fed piece by piece, so that bytes can be hashed on
// their way to a file instead of being read back from it.
#pragma once

#include <cstddef>
#include <string>

namespace qdr {

class Sha256 {
   public:
    // Binds bcrypt.dll from the system directory (once per process) and starts a digest; a failure
    // there is logged and makes hexDigest empty.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything fed so far as 64 lower-case hex digits, once; empty when the provider
    // failed at any point.
    std::string hexDigest();

   private:
    void* algorithm_ = nullptr;
    void* hash_ = nullptr;
    std::string object_;
    bool failed_ = false;
};

}  // namespace qdr
