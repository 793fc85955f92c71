/*
 * Reads the Authenticode signatures of a PE image and computes its Authenticode SHA-256 digest.
 * signatureFields finds the checksum field and the certificate table's directory entry in the
 * optional header. tableOf reads that table and checks its bounds, and signedDataEntries splits it
 * into WIN_CERTIFICATE entries. readSignature parses each entry for the file digest, the signer's
 * certificate and the timestamp, then recurses into nested signatures up to kMaxDepth.
 * authenticodeSha256 hashes the image with the checksum, the directory entry and the table left
 * out. Every malformed structure throws payload::FormatError through fail.
 */
#include "signature/authenticode.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "archives/sha256.h"
#include "bytes.h"
#include "format_error.h"
#include "pe_image.h"
#include "signature/der.h"
#include "signature/distinguished_name.h"
#include "signature/pkcs7.h"

namespace qdrpack::authenticode {

namespace {

// These two values are what each WIN_CERTIFICATE header must carry.
constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kCertificateTypeSignedData = 2;
// Object identifiers are kept as dotted text and compared with what der::oidText and the pkcs7
// readers return.
constexpr const char* kIndirectDataType = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* kNestedSignature = "1.3.6.1.4.1.311.2.4.1";
constexpr const char* kTimestampToken = "1.3.6.1.4.1.311.3.3.1";
constexpr const char* kTstInfoType = "1.2.840.113549.1.9.16.1.4";
constexpr const char* kCounterSignature = "1.2.840.113549.1.9.6";
constexpr const char* kSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kCodeSigningUsage = "1.3.6.1.5.5.7.3.3";
// Each level is a whole signature inside the one above; real files have one or two.
constexpr int kMaxDepth = 16;

// Never returns: each problem throws payload::FormatError, which ends the whole read.
[[noreturn]] void fail(const std::string& problem) { throw payload::FormatError(problem); }

// Prints zero-padded upper-case hex with a 0x prefix; digits is the minimum width. For example,
// hex(0x200, 4) gives "0x0200".
std::string hex(std::uint64_t value, int digits) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// The fields of the headers that a signature leaves out of the digest it signs.
struct SignatureFields {
    // Absolute file offset of the 4-byte checksum field.
    std::size_t checksumOffset = 0;
    std::optional<std::size_t> directoryOffset;  // of the certificate table's entry; none in fewer directories
};

SignatureFields signatureFields(const std::string& image) {
    const payload::PeLayout layout = payload::readPeLayout(image);
    // readPeLayout saw the section headers, which follow the optional header, inside the file.
    const std::size_t optional = layout.peOffset + 24;
    // The optional header starts 24 bytes after the PE offset, past the 4-byte signature and the
    // 20-byte file header. Its checksum lies at offset 64 in both formats, so the header needs 68
    // bytes to hold it.
    if (layout.optionalHeaderSize < 68)
        fail("the PE optional header of " + std::to_string(layout.optionalHeaderSize) + " bytes has no checksum field");
    const std::uint64_t magic = payload::getLe(image, optional, 2);
    if (magic != 0x10B && magic != 0x20B) fail("the PE optional header has the unknown magic " + hex(magic, 4));
    // PE32 and PE32+ differ in the size of four fields before the directories.
    const std::size_t countField = magic == 0x10B ? 92 : 108, directories = countField + 4;
    // The directory count lies at 92 (PE32) or 108 (PE32+), and 8-byte directories follow it. The
    // certificate table is the one at index 4.
    SignatureFields fields;
    fields.checksumOffset = optional + 64;
    // The entry is used only when the header can hold five directories and declares more than
    // four. For example, a PE32 header needs 96 + 40 = 136 bytes.
    if (layout.optionalHeaderSize >= directories + 5 * 8 && payload::getLe(image, optional + countField, 4) > 4)
        fields.directoryOffset = optional + directories + 4 * 8;
    return fields;
}

// No directory entry, or a size of zero, means an unsigned image, which gives nullopt rather than
// an error.
std::optional<CertificateTable> tableOf(const std::string& image, const SignatureFields& fields) {
    if (!fields.directoryOffset) return std::nullopt;
    CertificateTable table;
    table.offset = static_cast<std::uint32_t>(payload::getLe(image, *fields.directoryOffset, 4));
    table.size = static_cast<std::uint32_t>(payload::getLe(image, *fields.directoryOffset + 4, 4));
    if (table.size == 0) return std::nullopt;
    // The sum is taken in 64 bits, so offset plus size cannot wrap around.
    if (std::uint64_t{table.offset} + table.size > image.size())
        fail("the certificate table (offset " + std::to_string(table.offset) + ", " + std::to_string(table.size) +
             " bytes) runs past the end of the file (" + std::to_string(image.size()) + " bytes)");
    // The table must start after the directory entry; authenticodeSha256 relies on this to skip
    // ranges in file order.
    if (table.offset < *fields.directoryOffset + 8)
        fail("the certificate table at offset " + std::to_string(table.offset) + " overlaps the PE headers");
    return table;
}

// The PKCS#7 SignedData of each WIN_CERTIFICATE entry; an entry is padded to 8 bytes.
std::vector<std::string_view> signedDataEntries(std::string_view table) {
    std::vector<std::string_view> entries;
    // Each entry holds a 4-byte length that includes the 8-byte header, a 2-byte revision and a
    // 2-byte type, followed by the SignedData.
    for (std::size_t at = 0; at < table.size();) {
        const std::string where = "certificate table entry " + std::to_string(entries.size());
        const std::size_t left = table.size() - at;
        if (left < 8) fail(where + ": only " + std::to_string(left) + " bytes left of its 8-byte header");
        const std::uint64_t length = payload::getLe(table, at, 4);
        const std::uint64_t revision = payload::getLe(table, at + 4, 2), type = payload::getLe(table, at + 6, 2);
        if (length < 8 || length > left)
            fail(where + ": length " + std::to_string(length) + " does not fit the " + std::to_string(left) +
                 " bytes left of the table");
        if (revision != kCertificateRevision) fail(where + ": revision " + hex(revision, 4) + ", not 0x0200");
        if (type != kCertificateTypeSignedData)
            fail(where + ": type " + std::to_string(type) + ", not PKCS#7 SignedData (2)");
        entries.push_back(table.substr(at + 8, static_cast<std::size_t>(length) - 8));
        // The next entry starts at the length rounded up to 8, capped at what is left. For
        // example, a length of 1501 advances 1504 bytes, and a last entry without its padding ends
        // the loop instead of failing.
        at += static_cast<std::size_t>(std::min<std::uint64_t>((length + 7) / 8 * 8, left));
    }
    return entries;
}

// Known digest algorithms get a name; any other identifier is returned as its dotted text.
std::string digestName(const std::string& oid) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"1.3.14.3.2.26", "SHA-1"},
        {"2.16.840.1.101.3.4.2.1", "SHA-256"},
        {"2.16.840.1.101.3.4.2.2", "SHA-384"},
        {"2.16.840.1.101.3.4.2.3", "SHA-512"},
    };
    for (const auto& [algorithm, name] : kNames)
        if (oid == algorithm) return std::string(name);
    return oid;
}

// The serial as tools show it: hex of the number, so without the zero byte that keeps it positive.
std::string serialHex(std::string_view bytes) {
    // Drops a leading zero byte only when the byte after it has its high bit set: 00 80 01 gives
    // "8001", but 00 7F stays "007F".
    if (bytes.size() > 1 && bytes[0] == 0 && (static_cast<unsigned char>(bytes[1]) & 0x80)) bytes.remove_prefix(1);
    std::string text;
    for (const char c : bytes) text += hex(static_cast<unsigned char>(c), 2).substr(2);
    return text;
}

// Takes the element that pkcs7::unwrappedContent gives for content and requires it to be a
// SEQUENCE, naming name in any error.
der::Element sequenceContent(const der::Element& content, const char* name) {
    const der::Element element = pkcs7::unwrappedContent(content, name);
    if (element.tag != der::kSequence)
        fail(std::string(name) + ": should be SEQUENCE, not " + der::tagName(element.tag));
    return element;
}

// Only the first value is used; an attribute with no values is an error, not a missing attribute.
const der::Element& firstValue(const pkcs7::Attribute& attribute) {
    if (attribute.values.empty()) fail("attribute " + attribute.type + " has no value");
    return attribute.values.front();
}

// SpcIndirectDataContent: what is signed, then the DigestInfo of the file.
void readFileDigest(const der::Element& indirectData, Signature& signature) {
    // The first SEQUENCE is stepped over unread. From DigestInfo, the algorithm's OID and the
    // digest bytes are kept; anything after the OID in the algorithm sequence is not read.
    der::Reader content(sequenceContent(indirectData, "SpcIndirectDataContent"), "SpcIndirectDataContent");
    content.read(der::kSequence, "data");
    der::Reader digestInfo(content.read(der::kSequence, "message digest"), "file digest");
    der::Reader algorithm(digestInfo.read(der::kSequence, "algorithm"), "file digest algorithm");
    signature.digestAlgorithm = digestName(der::oidText(algorithm.read(der::kOid, "algorithm")));
    signature.storedDigest = std::string(digestInfo.read(der::kOctetString, "digest").contents);
}

void describeSigner(const pkcs7::SignerInfo& signer, const std::vector<der::Element>& certificates,
                    Signature& signature) {
    // The signer's certificate is the one whose issuer and serial equal those in the SignerInfo;
    // every other certificate is skipped.
    for (const der::Element& element : certificates) {
        const pkcs7::Certificate certificate = pkcs7::readCertificate(element);
        if (certificate.issuer != signer.issuer || certificate.serial != signer.serial) continue;
        signature.subject = distinguishedName(certificate.subjectName);
        signature.issuer = distinguishedName(certificate.issuerName);
        signature.serial = serialHex(certificate.serial);
        const std::vector<std::string>& usages = certificate.extendedKeyUsages;
        // Only records whether the code-signing usage is listed; nothing here rejects a
        // certificate that lacks it.
        signature.codeSigningUsage = std::find(usages.begin(), usages.end(), kCodeSigningUsage) != usages.end();
        return;
    }
    fail("the signer's certificate (serial " + serialHex(signer.serial) + ") is not in the signature");
}

// genTime of the TSTInfo that an RFC 3161 timestamp token signs.
std::string tokenTime(const der::Element& token) {
    const pkcs7::SignedData data = pkcs7::readSignedData(token);
    if (data.contentType != kTstInfoType) fail("the timestamp token holds " + data.contentType + ", not TSTInfo");
    if (!data.content) fail("the timestamp token holds no TSTInfo");
    der::Reader info(sequenceContent(*data.content, "TSTInfo"), "TSTInfo");
    // The fields before genTime are read in order and discarded, since the Reader reaches genTime
    // only after them.
    info.read(der::kInteger, "version");
    info.read(der::kOid, "policy");
    info.read(der::kSequence, "message imprint");
    info.read(der::kInteger, "serial number");
    return der::timeText(info.read(der::kGeneralizedTime, "genTime"));
}

// The signing time of a countersignature, a SignerInfo of its own.
std::string counterSignatureTime(const der::Element& counterSignature) {
    const pkcs7::SignerInfo counter = pkcs7::readSignerInfo(counterSignature);
    const pkcs7::Attribute* time = pkcs7::findAttribute(counter.signedAttributes, kSigningTime);
    if (!time) fail("the countersignature has no signing time");
    return der::timeText(firstValue(*time));
}

// An RFC 3161 token is preferred over a countersignature. With neither, the signature has no
// timestamp.
std::optional<std::string> timestampTime(const pkcs7::SignerInfo& signer) {
    if (const pkcs7::Attribute* token = pkcs7::findAttribute(signer.unsignedAttributes, kTimestampToken))
        return tokenTime(firstValue(*token));
    if (const pkcs7::Attribute* counter = pkcs7::findAttribute(signer.unsignedAttributes, kCounterSignature))
        return counterSignatureTime(firstValue(*counter));
    return std::nullopt;
}

void readSignature(const der::Element& contentInfo, int depth, std::vector<Signature>& out) {
    // depth starts at 0, so levels 0 through 16 are read and a 17th nested level fails.
    if (depth > kMaxDepth) fail("signatures nested deeper than " + std::to_string(kMaxDepth) + " levels");
    const pkcs7::SignedData data = pkcs7::readSignedData(contentInfo);
    if (data.contentType != kIndirectDataType)
        fail("the signed content is " + data.contentType + ", not Authenticode's SpcIndirectDataContent");
    if (!data.content) fail("the signed content is missing");
    // Exactly one signer is accepted.
    if (data.signerInfos.size() != 1)
        fail("a signature has " + std::to_string(data.signerInfos.size()) + " signers, not one");
    Signature signature;
    signature.depth = depth;
    readFileDigest(*data.content, signature);
    const pkcs7::SignerInfo signer = pkcs7::readSignerInfo(data.signerInfos.front());
    describeSigner(signer, data.certificates, signature);
    signature.timestampTime = timestampTime(signer);
    // Each signature is pushed before its nested ones, so out lists them depth first, each parent
    // ahead of its children.
    out.push_back(std::move(signature));
    // Every value of the nested-signature attribute is a whole ContentInfo, read at depth + 1.
    if (const pkcs7::Attribute* nested = pkcs7::findAttribute(signer.unsignedAttributes, kNestedSignature))
        for (const der::Element& value : nested->values) readSignature(value, depth + 1, out);
}

}  // namespace

// Gives nullopt when the header has no certificate-table entry or the entry's size is zero.
std::optional<CertificateTable> certificateTable(const std::string& image) {
    return tableOf(image, signatureFields(image));
}

std::vector<Signature> readSignatures(const std::string& image) {
    const std::optional<CertificateTable> table = certificateTable(image);
    // An image with no table gives an empty list; tableOf has already checked the table's bounds.
    if (!table) return {};
    std::vector<Signature> signatures;
    const std::string_view bytes = std::string_view(image).substr(table->offset, table->size);
    for (const std::string_view entry : signedDataEntries(bytes)) {
        // Signers pad the entry to 8 bytes, some inside its length: what follows the element is left alone.
        readSignature(der::firstElement(entry, "signature"), 0, signatures);
    }
    return signatures;
}

// Hashes the whole file except the 4-byte checksum, the 8-byte directory entry and the table. For
// a PE32 image with its PE offset at 128, the checksum lies at 216 and the entry at 280. With a
// 2000-byte table at 9000, the hashed ranges are 0 to 215, 220 to 279, 288 to 8999, and 11000 to
// the end.
std::string authenticodeSha256(const std::string& image) {
    const SignatureFields fields = signatureFields(image);
    const std::optional<CertificateTable> table = tableOf(image, fields);
    // The parts left out, in the order they lie in the file (tableOf keeps the table after the headers).
    std::vector<std::pair<std::size_t, std::size_t>> skipped = {{fields.checksumOffset, 4}};
    if (fields.directoryOffset) skipped.emplace_back(*fields.directoryOffset, 8);
    if (table) skipped.emplace_back(table->offset, table->size);
    Sha256 hash;
    const std::string_view bytes = image;
    std::size_t at = 0;
    for (const auto& [offset, size] : skipped) {
        // Relies on the ranges ascending: the header layout puts the checksum before the entry,
        // and tableOf puts the table after the entry.
        hash.update(bytes.substr(at, offset - at));
        at = offset + size;
    }
    hash.update(bytes.substr(at));
    return hash.digest();
}

}  // namespace qdrpack::authenticode
