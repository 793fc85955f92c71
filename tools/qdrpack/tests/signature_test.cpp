// The Authenticode signatures of installers: as real signing tools leave them (osslsigncode, jsign,
// with the test PKI), as qdrpack inspect reports them, and what becomes of damaged ones; then
// structures written by hand for what the tools here do not make (a legacy countersignature) and
// for the faults a reader must name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include "bytes.h"
#include "der_builder.h"
#include "format_error.h"
#include "pe_image.h"
#include "reader.h"
#include "signature/authenticode.h"
#include "signing_fixture.h"
#include "test_support.h"

namespace {

namespace auth = qdrpack::authenticode;
namespace make = qdrtest::der;
using qdrtest::SigningStep;

// These are the names as readSignatures reports them for the test PKI; kTestCa issued both
// certificates.
constexpr const char* kCodeSigner = "CN=qdr Code Signer, O=qdr tests";
constexpr const char* kServer = "CN=qdr Server, O=qdr tests";
constexpr const char* kTestCa = "CN=qdr Test CA, O=qdr tests";

// Each byte becomes two uppercase hex digits, as osslsigncode prints its digest; the byte 0xAB
// gives "AB".
std::string upperHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : bytes) text += std::string{kDigits[byte >> 4], kDigits[byte & 15]};
    return text;
}

// The error of readSignatures, or "" when it reads.
std::string readingError(const std::string& image) {
    // Only FormatError is turned into text. Any other exception propagates and fails the calling
    // test.
    try {
        auth::readSignatures(image);
    } catch (const payload::FormatError& error) {
        return error.what();
    }
    return "";
}

// Seconds between now and a "YYYY-MM-DD HH:MM:SS UTC" time.
double secondsFromNow(const std::string& time) {
    std::tm parts{};
    // sscanf must fill all six fields, or the time is not in the form the report uses.
    EXPECT_EQ(std::sscanf(time.c_str(), "%d-%d-%d %d:%d:%d UTC", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                          &parts.tm_hour, &parts.tm_min, &parts.tm_sec),
              6)
        << time;
    // std::tm counts years from 1900 and months from 0, so "2026-01-..." becomes tm_year 126 and
    // tm_mon 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the fields as UTC, where mktime would apply the local zone. The result is
    // positive for a time in the past.
    return std::difftime(std::time(nullptr), timegm(&parts));
}

// A test PKI and an installer built by qdrpack from the real stub, made once for all the tests.
class SignedInstallerTest : public ::testing::Test {
   protected:
    // This runs once before the suite's tests. With no stub configured it leaves dir_ null, which
    // SetUp turns into a skip for each test.
    static void SetUpTestSuite() {
        if (qdrtest::configuredStub().empty()) return;
        dir_ = std::make_unique<qdrtest::TempDir>();
        pki_ = std::make_unique<qdrtest::TestPki>(*dir_ / "pki");
        qdrtest::writeFile(*dir_ / "app.jar", qdrtest::zipOf({{"test/App.class", "c"}}));
        qdrtest::writeFile(*dir_ / "project.toml", qdrtest::kApplication + "[[files]]\nsource = \"app.jar\"\n");
        // The build's result is only stored here and checked in SetUp, so a failed build fails
        // each test and shows its output.
        built_ = qdrtest::qdrpack({"build", (*dir_ / "project.toml").string(), "-o", (*dir_ / "unsigned.exe").string(),
                                   "--stub", qdrtest::configuredStub()});
    }
    // The PKI is released before the folder it was made in.
    static void TearDownTestSuite() {
        pki_.reset();
        dir_.reset();
    }

    void SetUp() override {
        if (!dir_) GTEST_SKIP() << "qdrpack was built without QDR_STUB, the launcher stub that signing tools take";
        ASSERT_EQ(built_.exitCode, 0) << built_.output;
    }

    static bool needsJsign(const std::vector<SigningStep>& steps) {
        return std::find(steps.begin(), steps.end(), SigningStep::jsign) != steps.end();
    }

    // A copy of the unsigned installer named `name` after `steps`.
    qdrtest::fs::path signedCopy(const std::vector<SigningStep>& steps, const std::string& name) {
        // Each call starts from a fresh copy of the unsigned installer, overwriting any file of
        // that name left by an earlier test.
        const qdrtest::fs::path file = *dir_ / name;
        qdrtest::fs::copy_file(*dir_ / "unsigned.exe", file, qdrtest::fs::copy_options::overwrite_existing);
        qdrtest::applySigning(*pki_, steps, file);
        return file;
    }

    // The serial number of a PEM certificate as openssl prints it.
    static std::string serialOf(const qdrtest::fs::path& certificate) {
        const qdrtest::RunResult result =
            qdrtest::run({"openssl", "x509", "-noout", "-serial", "-in", certificate.string()});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // openssl prints "serial=" followed by hex digits; the text between '=' and the first
        // newline is kept.
        return result.output.substr(result.output.find('=') + 1,
                                    result.output.find('\n') - result.output.find('=') - 1);
    }

    // What osslsigncode computes as the file's digest for its first signature.
    static std::string osslsigncodeDigest(const qdrtest::fs::path& file) {
        const qdrtest::RunResult verified = qdrtest::run({"osslsigncode", "verify", "-CAfile", pki_->caCert.string(),
                                                          "-TSA-CAfile", pki_->caCert.string(), "-in", file.string()});
        const std::string label = "Calculated message digest : ";
        const std::size_t at = verified.output.find(label);
        // Returning the tool's output instead of a digest makes the failed comparison show why
        // osslsigncode gave none.
        if (at == std::string::npos) return "none in: " + verified.output;
        return verified.output.substr(at + label.size(), 64);
    }

    // These are shared by every test of this fixture and of SignedByTool, so the installer is
    // built once per suite.
    static inline std::unique_ptr<qdrtest::TempDir> dir_;
    static inline std::unique_ptr<qdrtest::TestPki> pki_;
    static inline qdrtest::RunResult built_;
};

// depth 0 is the outer signature; depth 1 is one nested in its unsigned attributes.
struct ExpectedSignature {
    const char* subject;
    const char* digestAlgorithm;
    bool timestamped;
    bool codeSigningUsage;
    int depth;
};

struct SignerCase {
    const char* name;
    std::vector<SigningStep> steps;
    std::vector<ExpectedSignature> signatures;
};

// Test names show the case, not its bytes.
void PrintTo(const SignerCase& signerCase, std::ostream* out) { *out << signerCase.name; }

// The report lines qdrpack inspect should print for `expected`, with the time that was read.
std::string reportOf(const std::vector<ExpectedSignature>& expected, const std::vector<auth::Signature>& read) {
    // One block is written per expected signature. "matches the file" is added only for SHA-256.
    // The timestamp comes from what was read, or "?" when fewer signatures were read than
    // expected.
    if (expected.empty()) return "signature: none\n";
    std::string report;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedSignature& e = expected[i];
        const bool sha256 = std::string(e.digestAlgorithm) == "SHA-256";
        report += std::string(e.depth == 0 ? "signature: " : "nested signature: ") + e.subject +
                  "\n  issuer: " + kTestCa + "\n  digest: " + e.digestAlgorithm + (sha256 ? ", matches the file" : "") +
                  "\n  timestamp: " + (i < read.size() ? read[i].timestampTime.value_or("not timestamped") : "?") +
                  "\n";
    }
    return report;
}

class SignedByTool : public SignedInstallerTest, public ::testing::WithParamInterface<SignerCase> {};

TEST_P(SignedByTool, SignaturesReadAsTheToolWroteThem) {
    const SignerCase& c = GetParam();
    if (needsJsign(c.steps) && qdrtest::configuredJsignJar().empty())
        GTEST_SKIP() << "qdrpack's tests were built without QDR_JSIGN_JAR (jsign's jar, which scripts/deps.sh fetches)";
    const qdrtest::fs::path file = signedCopy(c.steps, std::string("by-") + c.name + ".exe");
    // applySigning's fatal failures only return from that helper, so the test must stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    const std::string image = qdrtest::readFile(file);
    const std::vector<auth::Signature> signatures = auth::readSignatures(image);
    ASSERT_EQ(signatures.size(), c.signatures.size());
    const std::string fileDigest = auth::authenticodeSha256(image);
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        SCOPED_TRACE("signature " + std::to_string(i));
        const auth::Signature& read = signatures[i];
        const ExpectedSignature& expected = c.signatures[i];
        EXPECT_EQ(read.subject, expected.subject);
        EXPECT_EQ(read.issuer, kTestCa);
        // The server certificate's serial is read from server.pem; every other signer's comes from
        // the code-signing certificate.
        EXPECT_EQ(read.serial,
                  serialOf(expected.subject == std::string(kServer) ? pki_->dir / "server.pem" : pki_->codeCert));
        EXPECT_EQ(read.digestAlgorithm, expected.digestAlgorithm);
        EXPECT_EQ(read.codeSigningUsage, expected.codeSigningUsage);
        EXPECT_EQ(read.depth, expected.depth);
        // Only a SHA-256 stored digest is compared with the file. A SHA-1 one is only checked to
        // be 20 bytes long.
        if (read.digestAlgorithm == "SHA-256") {
            EXPECT_EQ(upperHex(read.storedDigest), upperHex(fileDigest));
        }
        if (read.digestAlgorithm == "SHA-1") {
            EXPECT_EQ(read.storedDigest.size(), 20u);
        }
        ASSERT_EQ(read.timestampTime.has_value(), expected.timestamped);
        if (read.timestampTime) {
            // Timestamps are made while the test runs, so they must lie within a minute of now.
            EXPECT_LT(std::abs(secondsFromNow(*read.timestampTime)), 60) << *read.timestampTime;
        }
    }
    if (!signatures.empty() && signatures[0].digestAlgorithm == "SHA-256") {
        // As a second opinion, osslsigncode's own digest of the file must equal the one computed
        // here.
        EXPECT_EQ(upperHex(fileDigest), osslsigncodeDigest(file)) << "osslsigncode's own digest";
    }

    const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", file.string()});
    EXPECT_EQ(inspected.exitCode, 0) << inspected.output;
    const std::string end = "checksum holds\n";
    // The signature report follows the line that ends the payload report, so everything after that
    // line is compared.
    const std::size_t signatureLines = inspected.output.find(end);
    ASSERT_NE(signatureLines, std::string::npos) << inspected.output;
    EXPECT_EQ(inspected.output.substr(signatureLines + end.size()), reportOf(c.signatures, signatures));
}

const ExpectedSignature kPlainSha256{kCodeSigner, "SHA-256", false, true, 0};

// Each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Signers, SignedByTool,
    ::testing::Values(
        SignerCase{"unsigned", {}, {}}, SignerCase{"osslsigncode", {SigningStep::osslsigncode}, {kPlainSha256}},
        SignerCase{"osslsigncodeSha1", {SigningStep::osslsigncodeSha1}, {{kCodeSigner, "SHA-1", false, true, 0}}},
        SignerCase{"timestamped", {SigningStep::osslsigncodeTimestamped}, {{kCodeSigner, "SHA-256", true, true, 0}}},
        SignerCase{"nested",
                   {SigningStep::osslsigncode, SigningStep::osslsigncodeNested},
                   {kPlainSha256, {kCodeSigner, "SHA-1", false, true, 1}}},
        // osslsigncode puts every further signature beside the first nested one.
        SignerCase{
            "nestedTwice",
            {SigningStep::osslsigncodeTimestamped, SigningStep::osslsigncodeNested, SigningStep::osslsigncodeNested},
            {{kCodeSigner, "SHA-256", true, true, 0},
             {kCodeSigner, "SHA-1", false, true, 1},
             {kCodeSigner, "SHA-1", false, true, 1}}},
        SignerCase{"removedAgain", {SigningStep::osslsigncode, SigningStep::removeSignature}, {}},
        SignerCase{"serverCertificate", {SigningStep::osslsigncodeServer}, {{kServer, "SHA-256", false, false, 0}}},
        SignerCase{"jsign", {SigningStep::jsign}, {kPlainSha256}},
        SignerCase{"jsignOverOsslsigncode",
                   {SigningStep::osslsigncodeSha1, SigningStep::jsign},
                   {{kCodeSigner, "SHA-1", false, true, 0}, {kCodeSigner, "SHA-256", false, true, 1}}}),
    [](const ::testing::TestParamInfo<SignerCase>& info) { return std::string(info.param.name); });

// The Authenticode digest leaves out the PE checksum, so only that change keeps the stored digest
// matching; every other byte changed here is hashed.
TEST_F(SignedInstallerTest, AByteChangedAfterSigningBreaksTheDigestUnlessTheSignatureLeavesItOut) {
    const std::string image = qdrtest::readFile(signedCopy({SigningStep::osslsigncode}, "changed.exe"));
    ASSERT_FALSE(HasFatalFailure());
    const payload::PeLayout layout = payload::readPeLayout(image);
    // The offsets count from the PE signature. Its 4 bytes and the 20-byte file header put the
    // optional header at 24, whose CheckSum lies at 64. The file header's TimeDateStamp lies at 8.
    const struct {
        const char* name;
        std::size_t offset;
        bool stillMatches;
    } cases[] = {
        {"the PE checksum", layout.peOffset + 24 + 64, true},
        {"the file header's time stamp", layout.peOffset + 8, false},
        {"a byte of the stub's last section", layout.lastSectionEnd - 100, false},
        {"the last byte of the last included file", payload::readInstaller(image).applicationDataOffset - 1, false},
        {"the last byte before the certificate table", auth::certificateTable(image)->offset - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = image;
        // XOR with 0x5A changes the byte whatever its value.
        changed[c.offset] ^= 0x5A;
        const std::vector<auth::Signature> signatures = auth::readSignatures(changed);
        ASSERT_EQ(signatures.size(), 1u);
        EXPECT_EQ(signatures[0].storedDigest == auth::authenticodeSha256(changed), c.stillMatches);
        qdrtest::writeFile(*dir_ / "changed.exe", changed);
        const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", (*dir_ / "changed.exe").string()});
        const std::string line =
            c.stillMatches ? "  digest: SHA-256, matches the file\n" : "  digest: SHA-256, does not match the file\n";
        EXPECT_NE(inspected.output.find(line), std::string::npos) << inspected.output;
        // inspect exits with 1 when the digest does not match.
        EXPECT_EQ(inspected.exitCode, c.stillMatches ? 0 : 1) << inspected.output;
    }
}

TEST_F(SignedInstallerTest, DamagedCertificateTablesAreNamedAfterThePayloadReport) {
    const std::string image = qdrtest::readFile(signedCopy({SigningStep::osslsigncode}, "damaged.exe"));
    ASSERT_FALSE(HasFatalFailure());
    const auth::CertificateTable table = *auth::certificateTable(image);
    // This is the security directory entry: the table's offset, then its size, each 4 bytes
    // little-endian.
    const std::size_t directory = payload::readPeLayout(image).securityDirOffset;
    // This writes `value` as `size` little-endian bytes at `at`.
    auto putLe = [](std::string& bytes, std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    const std::string tableText = "the certificate table (offset " + std::to_string(table.offset) + ", ";
    // At the directory the cases touch the table's offset and size. At the table they touch an
    // entry's 4-byte length, its 2-byte revision at 4, its 2-byte type at 6 and the signature at
    // 8. 0xFFFF reads the same in either byte order, so the DER length bytes give 65535.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string error;
    } cases[] = {
        {"file cut inside the table", [&](std::string& b) { b.resize(table.offset + table.size / 2); },
         tableText + std::to_string(table.size) + " bytes) runs past the end of the file (" +
             std::to_string(table.offset + table.size / 2) + " bytes)"},
        {"directory entry past the file", [&](std::string& b) { putLe(b, directory + 4, table.size + 4096, 4); },
         tableText + std::to_string(table.size + 4096) + " bytes) runs past the end of the file"},
        {"directory entry on the headers", [&](std::string& b) { putLe(b, directory, 0x40, 4); },
         "the certificate table at offset 64 overlaps the PE headers"},
        {"entry header cut", [&](std::string& b) { putLe(b, directory + 4, 5, 4); },
         "certificate table entry 0: only 5 bytes left of its 8-byte header"},
        {"entry length past the table", [&](std::string& b) { putLe(b, table.offset, table.size + 8, 4); },
         "certificate table entry 0: length " + std::to_string(table.size + 8) + " does not fit the " +
             std::to_string(table.size) + " bytes left of the table"},
        {"entry length below its header", [&](std::string& b) { putLe(b, table.offset, 7, 4); },
         "certificate table entry 0: length 7 does not fit"},
        {"old revision", [&](std::string& b) { putLe(b, table.offset + 4, 0x0100, 2); },
         "certificate table entry 0: revision 0x0100, not 0x0200"},
        {"X.509 entry", [&](std::string& b) { putLe(b, table.offset + 6, 1, 2); },
         "certificate table entry 0: type 1, not PKCS#7 SignedData (2)"},
        // The outer SEQUENCE's two length bytes.
        {"DER length past the end", [&](std::string& b) { putLe(b, table.offset + 8 + 2, 0xFFFF, 2); },
         "signature: SEQUENCE of 65535 bytes runs past the end of its data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = image;
        c.damage(damaged);
        EXPECT_NE(readingError(damaged).find(c.error), std::string::npos) << readingError(damaged);
        qdrtest::writeFile(*dir_ / "damaged.exe", damaged);
        const qdrtest::RunResult inspected = qdrtest::qdrpack({"inspect", (*dir_ / "damaged.exe").string()});
        EXPECT_EQ(inspected.exitCode, 1);
        // inspect still prints the payload report, then names the signature unreadable with the
        // same error, and exits with 1.
        EXPECT_NE(inspected.output.find("checksum holds\nsignature: unreadable (" + c.error), std::string::npos)
            << inspected.output;
    }
}

TEST_F(SignedInstallerTest, NoDamagedOrCutSignatureIsReadPastItsEnd) {
    // Every byte of a signature with a timestamp and a nested signature changed in turn, and the
    // entry cut at every length: each is read or named, none crashes or reads beyond the table.
    std::string image = qdrtest::readFile(
        signedCopy({SigningStep::osslsigncodeTimestamped, SigningStep::osslsigncodeNested}, "fuzzed.exe"));
    ASSERT_FALSE(HasFatalFailure());
    const auth::CertificateTable table = *auth::certificateTable(image);
    // This is the entry's length field, which counts its own 8-byte header.
    const std::uint64_t entryLength = payload::getLe(image, table.offset, 4);
    // The outer SEQUENCE, with two length bytes; padding may follow it inside the entry.
    ASSERT_EQ(image.substr(table.offset + 8, 2), "\x30\x82");
    // This is where the DER ends within the entry: 8 header bytes, 4 bytes of tag and length, then
    // the content. A content length of 0x0A00 would give 2572.
    const std::uint64_t signatureEnd = 8 + 4 +
                                       (static_cast<unsigned char>(image[table.offset + 10]) << 8 |
                                        static_cast<unsigned char>(image[table.offset + 11]));
    int named = 0;
    // Each byte from the signature to the entry's end is inverted, read and restored, so each pass
    // holds only one change.
    for (std::size_t at = table.offset + 8; at < table.offset + entryLength; ++at) {
        image[at] ^= 0xFF;
        named += !readingError(image).empty();
        image[at] ^= 0xFF;
    }
    // At least one changed byte must be named, showing that the reader checks what it reads.
    EXPECT_GT(named, 0);
    // The image keeps all its bytes; only the entry's length is rewritten, to each value short of
    // the DER's end. Each must be refused, so the reader has to stop at the length it was given.
    for (std::uint64_t length = 8; length < signatureEnd; ++length) {
        for (int i = 0; i < 4; ++i) image[table.offset + i] = static_cast<char>(length >> (8 * i));
        EXPECT_NE(readingError(image), "") << "an entry cut to " << length << " bytes";
    }
}

// --- Signatures written by hand ---

constexpr const char* kSha256 = "2.16.840.1.101.3.4.2.1";
// These are the OIDs for PKCS#7 signedData and for the code-signing extended key usage.
constexpr const char* kSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kCodeSigningUsage = "1.3.6.1.5.5.7.3.3";

// This issuer name holds a single common name and is used by the certificate and by signers that
// name it.
const std::string kIssuer = make::name({{"2.5.4.3", make::utf8("Hand CA")}});

// This builds an extension SEQUENCE: the extended key usage OID and an OCTET STRING holding a
// SEQUENCE of the usage OIDs.
std::string extendedKeyUsage(std::initializer_list<const char*> usages) {
    std::string oids;
    for (const char* usage : usages) oids += make::oid(usage);
    return make::seq({make::oid("2.5.29.37"), make::octets(make::tlv(0x30, oids))});
}

// This builds a PKCS#9 attribute: its type and a SET holding one value.
std::string attribute(const std::string& type, const std::string& value) {
    return make::seq({make::oid(type), make::set({value})});
}

// The default fields make a signature that reads, and each case changes one of them. The signer's
// certificate is found by matching signerSerial against certificateSerial.
struct HandSignature {
    std::string digestAlgorithm = kSha256;
    std::string contentType = "1.3.6.1.4.1.311.2.1.4";
    std::string certificateSerial = "\x01\x02";
    std::string signerSerial = "\x01\x02";
    std::string extensions = extendedKeyUsage({kCodeSigningUsage});
    // When set, the signer is named by this raw element instead of by issuer and serial.
    std::string signerIdentifier;  // instead of issuer and serial number, when set
    std::string unsignedAttributes;
    // This is how many SignerInfos to write, all alike.
    int signers = 1;
};

// This builds a SignerInfo of version 1 with SHA-256 and RSA algorithms, and the text "signature"
// in place of a signature value. An empty attribute string leaves out its tagged field.
std::string signerInfo(const std::string& identifier, const std::string& signedAttributes,
                       const std::string& unsignedAttributes) {
    return make::seq({make::integer("\x01"), identifier, make::seq({make::oid(kSha256)}),
                      signedAttributes.empty() ? "" : make::tagged(0, {signedAttributes}),
                      make::seq({make::oid("1.2.840.113549.1.1.1")}), make::octets("signature"),
                      unsignedAttributes.empty() ? "" : make::tagged(1, {unsignedAttributes})});
}

// This builds a ContentInfo of signedData holding one certificate and the signers. The certificate
// is a version 3 TBSCertificate with an empty key. The indirect data carries s.digestAlgorithm and
// 32 'd' bytes as its digest.
std::string contentInfo(const HandSignature& s) {
    const std::string certificate =
        make::seq({make::seq({make::tagged(0, {make::integer("\x02")}), make::integer(s.certificateSerial),
                              make::seq({make::oid("1.2.840.113549.1.1.11")}), kIssuer,
                              make::seq({make::utcTime("260101000000Z"), make::utcTime("270101000000Z")}),
                              make::name({{"2.5.4.3", make::utf8("Hand Signer")}}),
                              make::seq({make::seq({}), make::tlv(3, std::string(1, '\0'))}),
                              make::tagged(3, {make::seq({s.extensions})})}),
                   make::seq({make::oid("1.2.840.113549.1.1.11")}), make::tlv(3, std::string(1, '\0'))});
    // Issuer and serial are used by default, so a changed signerSerial no longer finds the
    // certificate.
    const std::string identifier =
        s.signerIdentifier.empty() ? make::seq({kIssuer, make::integer(s.signerSerial)}) : s.signerIdentifier;
    std::string signers;
    // Every signer gets the same identifier and unsigned attributes.
    for (int i = 0; i < s.signers; ++i) signers += signerInfo(identifier, "", s.unsignedAttributes);
    const std::string indirectData =
        make::seq({make::seq({make::oid("1.3.6.1.4.1.311.2.1.15")}),
                   make::seq({make::seq({make::oid(s.digestAlgorithm)}), make::octets(std::string(32, 'd'))})});
    // The signers are wrapped in a raw SET, so zero signers still write an empty one.
    const std::string signedData = make::seq({make::integer("\x01"), make::set({make::seq({make::oid(kSha256)})}),
                                              make::seq({make::oid(s.contentType), make::tagged(0, {indirectData})}),
                                              make::tagged(0, {certificate}), make::tlv(0x31, signers)});
    return make::seq({make::oid(kSignedData), make::tagged(0, {signedData})});
}

// This builds a countersignature attribute holding one SignerInfo for the hand certificate with
// `signedAttributes`, which is where the signing time is read from.
std::string countersignature(const std::string& signedAttributes) {
    return attribute("1.2.840.113549.1.9.6",
                     signerInfo(make::seq({kIssuer, make::integer("\x01\x02")}), signedAttributes, ""));
}

// A PE image whose certificate table holds `entries`, each a WIN_CERTIFICATE padded to 8 bytes.
std::string imageWithTable(const std::vector<std::string>& entries) {
    std::string image = qdrtest::minimalPe();
    // By this offset minimalPe's optional header starts at 0x40 + 24. Its data directories start
    // 112 bytes in, and the security entry is the fifth of them, hence 4 * 8.
    const std::size_t optional = 0x40 + 24;
    image[optional + 108] = 16;  // NumberOfRvaAndSizes
    std::string table;
    for (const std::string& entry : entries) {
        // Each WIN_CERTIFICATE header holds a length that counts its own 8 bytes, revision 0x0200,
        // and type 2 for PKCS#7 SignedData.
        payload::putLe(table, 8 + entry.size(), 4);
        payload::putLe(table, 0x0200, 2);
        payload::putLe(table, 2, 2);
        table += entry;
        // Padding is taken from the whole table's size, which equals the entry's own padding
        // because each entry starts at a multiple of 8. An entry of 1203 bytes makes 1211 with its
        // header, padded by 5 to 1216.
        table.append((8 - table.size() % 8) % 8, '\0');
    }
    std::string directory;
    // The table is appended to the image, so its offset is the image's size before the append.
    payload::putLe(directory, image.size(), 4);
    payload::putLe(directory, table.size(), 4);
    image.replace(optional + 112 + 4 * 8, 8, directory);
    return image + table;
}

// This makes one line per signature with every reported field, so a case can match any part of it.
std::string summary(const auth::Signature& s) {
    return s.subject + " / " + s.issuer + " / " + s.serial + " / " + s.digestAlgorithm + " / " +
           (s.codeSigningUsage ? "code signing" : "no code signing") + " / " + s.timestampTime.value_or("no time") +
           " / depth " + std::to_string(s.depth);
}

TEST(HandMadeSignature, FieldsAndFaults) {
    // This builds a default HandSignature, changes it with `change`, and returns it as a
    // ContentInfo.
    auto with = [](auto change) {
        HandSignature signature;
        change(signature);
        return contentInfo(signature);
    };
    // This wraps the signature `levels` times, each as a nested-signature attribute of a new outer
    // one. 17 levels put the innermost at depth 17, past the limit of 16.
    auto nestedDeep = [&](int levels) {
        std::string inner = contentInfo({});
        for (int i = 0; i < levels; ++i)
            inner = with([&](HandSignature& s) { s.unsignedAttributes = attribute("1.3.6.1.4.1.311.2.4.1", inner); });
        return inner;
    };
    const std::string plain = "CN=Hand Signer / CN=Hand CA / 0102 / SHA-256 / code signing / ";
    // In "serial with its sign byte", the leading zero that keeps the DER integer positive is
    // dropped from the printed serial, giving 8001.
    const struct {
        const char* name;
        std::string signature;
        std::string expected;  // the summaries, or the error
    } cases[] = {
        {"plain", contentInfo({}), plain + "no time / depth 0"},
        {"countersignature with UTCTime", with([](HandSignature& s) {
             s.unsignedAttributes = countersignature(attribute("1.2.840.113549.1.9.5", make::utcTime("261213203140Z")));
         }),
         plain + "2026-12-13 20:31:40 UTC / depth 0"},
        {"countersignature with GeneralizedTime", with([](HandSignature& s) {
             s.unsignedAttributes =
                 countersignature(attribute("1.2.840.113549.1.9.3", make::oid("1.2.840.113549.1.7.1")) +
                                  attribute("1.2.840.113549.1.9.5", make::generalizedTime("20510102030405Z")));
         }),
         plain + "2051-01-02 03:04:05 UTC / depth 0"},
        {"countersignature without time", with([](HandSignature& s) {
             s.unsignedAttributes = countersignature(attribute("1.2.840.113549.1.9.3", make::oid("1.2.3")));
         }),
         "the countersignature has no signing time"},
        {"serial with its sign byte",
         with([](HandSignature& s) { s.certificateSerial = s.signerSerial = std::string("\x00\x80\x01", 3); }),
         "CN=Hand Signer / CN=Hand CA / 8001 / SHA-256 / code signing / no time / depth 0"},
        {"SHA-384", with([](HandSignature& s) { s.digestAlgorithm = "2.16.840.1.101.3.4.2.2"; }), "SHA-384"},
        {"SHA-512", with([](HandSignature& s) { s.digestAlgorithm = "2.16.840.1.101.3.4.2.3"; }), "SHA-512"},
        {"MD5 by its OID", with([](HandSignature& s) { s.digestAlgorithm = "1.2.840.113549.2.5"; }),
         "1.2.840.113549.2.5"},
        {"no extended key usage", with([](HandSignature& s) {
             s.extensions = make::seq({make::oid("2.5.29.19"), make::octets(make::seq({}))});
         }),
         "no code signing"},
        {"other usages only", with([](HandSignature& s) { s.extensions = extendedKeyUsage({"1.3.6.1.5.5.7.3.1"}); }),
         "no code signing"},
        {"code signing among others", with([](HandSignature& s) {
             s.extensions = extendedKeyUsage({"1.3.6.1.5.5.7.3.1", kCodeSigningUsage, "1.3.6.1.5.5.7.3.8"});
         }),
         "/ code signing /"},
        {"nested once",
         with([](HandSignature& s) { s.unsignedAttributes = attribute("1.3.6.1.4.1.311.2.4.1", contentInfo({})); }),
         plain + "no time / depth 0\n" + plain + "no time / depth 1"},
        {"nested too deep", nestedDeep(17), "signatures nested deeper than 16 levels"},
        {"signer's certificate missing", with([](HandSignature& s) { s.signerSerial = "\x01\x03"; }),
         "the signer's certificate (serial 0103) is not in the signature"},
        {"signer named by key identifier", with([](HandSignature& s) { s.signerIdentifier = make::tlv(0x80, "key"); }),
         "SignerInfo: the signer is named by [0] (primitive), not by issuer and serial number"},
        {"other content", with([](HandSignature& s) { s.contentType = "1.2.840.113549.1.7.1"; }),
         "the signed content is 1.2.840.113549.1.7.1, not Authenticode's SpcIndirectDataContent"},
        {"two signers", with([](HandSignature& s) { s.signers = 2; }), "a signature has 2 signers, not one"},
        {"no signer", with([](HandSignature& s) { s.signers = 0; }), "a signature has 0 signers, not one"},
        {"no signed data", make::seq({make::oid("1.2.840.113549.1.7.1"), make::tagged(0, {make::octets("x")})}),
         "ContentInfo: content type 1.2.840.113549.1.7.1 is not signedData"},
    };
    // A result is either the reader's error or the summaries, and each case's text only has to
    // appear within it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = imageWithTable({c.signature});
        std::string result = readingError(image);
        if (result.empty())
            for (const auth::Signature& signature : auth::readSignatures(image)) result += summary(signature) + '\n';
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    }
}

TEST(HandMadeSignature, CertificateTableEntriesAndDirectory) {
    const std::string one = contentInfo({});
    const std::string image = imageWithTable({one, one});
    EXPECT_EQ(auth::readSignatures(image).size(), 2u) << "two entries, each padded to 8 bytes";
    // Signers that count the padding in the entry's length.
    std::string padded = imageWithTable({one + std::string(7, '\0')});
    // An entry whose length counts 7 padding bytes still reads as one signature.
    EXPECT_EQ(auth::readSignatures(padded).size(), 1u);

    // This is the security entry's offset field, placed as in imageWithTable.
    const std::size_t directory = 0x40 + 24 + 112 + 4 * 8;
    std::string fewDirectories = image;
    // With 4 directories the fifth, the security entry, is absent, so there is no table and no
    // signature.
    fewDirectories[0x40 + 24 + 108] = 4;  // the certificate table's entry is not among them
    EXPECT_TRUE(auth::readSignatures(fewDirectories).empty());
    EXPECT_FALSE(auth::certificateTable(fewDirectories).has_value());
    std::string emptyEntry = image;
    // A size of zero means there is no table.
    emptyEntry.replace(directory + 4, 4, std::string(4, '\0'));
    EXPECT_TRUE(auth::readSignatures(emptyEntry).empty());
    // The digest of the image leaves the table out, so one with and one without it agree once the
    // directory entry is cleared, which is left out as well.
    std::string unsignedImage = qdrtest::minimalPe();
    // This gives the same directory count as in image, so the two images differ only in the
    // security entry and the appended table.
    unsignedImage[0x40 + 24 + 108] = 16;
    EXPECT_EQ(auth::authenticodeSha256(image), auth::authenticodeSha256(unsignedImage));
    // Bytes past the image that form no table are hashed.
    EXPECT_NE(auth::authenticodeSha256(image), auth::authenticodeSha256(unsignedImage + "x"));
    EXPECT_EQ(readingError("MZ not a PE image"), "stub is not a PE image: no MZ header");
}

}  // namespace
