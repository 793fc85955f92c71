// The Authenticode signatures of a PE image: who signed it, with what digest, when it was
// timestamped, and the digest that a signature of the image as it is now would hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qdrpack::authenticode {

struct Signature {
    std::string subject;          // of the signer's certificate: "CN=qdr Code Signer, O=qdr tests" (as stored)
    std::string issuer;           // of the signer's certificate, written the same way
    std::string serial;           // of the signer's certificate, hex, upper case, without a sign byte
    std::string digestAlgorithm;  // of the file digest: "SHA-256", "SHA-1", "SHA-384", "SHA-512", else the dotted OID
    std::optional<std::string> timestampTime;  // "2026-12-13 20:31:40 UTC"; none when not timestamped
    bool codeSigningUsage = false;  // the signer's certificate names codeSigning among its extended key usages
    std::string storedDigest;       // the file digest that was signed (raw bytes)
    int depth = 0;                  // 0 for a signature of the certificate table, 1 for one nested in it, ...
};

struct CertificateTable {
    std::uint32_t offset = 0;  // file offset
    std::uint32_t size = 0;
};

// Where the PE certificate table lies (data directory 4), or nothing when the image has none.
// Throws payload::FormatError when the image is no PE image or the entry points outside the file.
std::optional<CertificateTable> certificateTable(const std::string& image);

// All signatures of the PE image `image`: for each entry of its certificate table the signature
// and then those nested in it. Empty when it is not signed. Throws payload::FormatError naming
// what cannot be read.
std::vector<Signature> readSignatures(const std::string& image);

// The SHA-256 Authenticode digest of `image` (32 raw bytes): of everything but the PE checksum
// field, the certificate table's directory entry and the certificate table. Throws
// payload::FormatError as certificateTable does.
std::string authenticodeSha256(const std::string& image);

}  // namespace qdrpack::authenticode
