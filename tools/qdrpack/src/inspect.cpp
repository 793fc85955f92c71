/*
 * Implements the inspect command: reads an installer file and decodes its payload with
 * payload::readInstaller. It writes a plain-text report of the header fields, records, files and
 * checksum, then the Authenticode signatures found in the image. The exit status combines two
 * results: whether the payload checksum holds, and whether the signatures can be read and their
 * SHA-256 digests equal the one computed over the image. File and format errors end the command
 * with status 1 after a message on the error stream.
 */
#include "inspect.h"

#include <cstdio>

#include "file_io.h"
#include "format_error.h"
#include "platform/utf8_path.h"
#include "project/quoted.h"
#include "signature/authenticode.h"

namespace qdrpack {

namespace {

std::string hex32(std::uint32_t value) {
    // Room for "0x", eight hex digits and the terminator; %08X keeps leading zeros, so 255 prints
    // as 0x000000FF.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

void printMessages(const std::vector<payload::Message>& messages, const char* indent, std::ostream& out) {
    for (const payload::Message& message : messages)
        out << indent << message.id << " = " << quoted(message.text) << "\n";
}

// The lines of one signature; `fileSha256` is the image's Authenticode digest. Returns false when
// the signature's digest does not match the file.
bool printSignature(const authenticode::Signature& signature, const std::string& fileSha256, std::ostream& out) {
    out << (signature.depth == 0 ? "signature: " : "nested signature: ") << signature.subject << "\n"
        << "  issuer: " << signature.issuer << "\n"
        << "  digest: " << signature.digestAlgorithm;
    // Only SHA-256 digests are compared with the file's digest; a signature using another
    // algorithm counts as matching.
    bool matches = true;
    if (signature.digestAlgorithm == "SHA-256") {
        matches = signature.storedDigest == fileSha256;
        out << (matches ? ", matches the file" : ", does not match the file");
    }
    out << "\n  timestamp: " << signature.timestampTime.value_or("not timestamped") << "\n";
    return matches;
}

}  // namespace

void printPayload(const payload::InstallerPayload& installer, std::ostream& out) {
    const payload::Contents& contents = installer.contents;
    out << "payload offset: " << installer.offset << "\n"
        << "check flag: " << installer.checkFlag << "\n"
        << "checksum: stored " << hex32(installer.storedChecksum) << ", computed " << hex32(installer.computedChecksum)
        << "\n"
        << "covered length: " << installer.coveredLength << "\n";

    out << "configuration: " << contents.config.size() << " records\n";
    for (const auto& [id, value] : contents.config) out << "  " << id << " = " << quoted(value) << "\n";

    out << "messages: " << contents.messages.size() << " records\n";
    printMessages(contents.messages, "  ", out);

    out << "language blocks: " << contents.languages.size() << "\n";
    for (const payload::LanguageBlock& block : contents.languages) {
        out << "  " << quoted(block.key) << ": " << block.entries.size() << " entries\n";
        printMessages(block.entries, "    ", out);
    }

    out << "included files: " << contents.files.size() << "\n";
    for (const payload::IncludedFile& file : contents.files)
        out << "  " << quoted(file.name) << ": " << file.data.size() << " bytes\n";

    out << "application data: offset " << installer.applicationDataOffset << ", " << contents.applicationData.size()
        << " bytes\n";
    out << (installer.checksumHolds() ? "checksum holds" : "checksum does not hold") << "\n";
}

bool printSignatures(const std::string& image, std::ostream& out) {
    try {
        const std::vector<authenticode::Signature> signatures = authenticode::readSignatures(image);
        if (signatures.empty()) {
            out << "signature: none\n";
            return true;
        }
        // Computed once and shared by every signature, since each of them is compared with the
        // same image.
        const std::string fileSha256 = authenticode::authenticodeSha256(image);
        bool good = true;
        for (const authenticode::Signature& signature : signatures)
            good = printSignature(signature, fileSha256, out) && good;
        return good;
    } catch (const payload::FormatError& error) {
        out << "signature: unreadable (" << error.what() << ")\n";
        return false;
    }
}

int inspectCommand(const std::string& path, std::ostream& out, std::ostream& err) {
    try {
        const std::string image = readFileBytes(pathFromUtf8(path));
        const payload::InstallerPayload installer = payload::readInstaller(image);
        printPayload(installer, out);
        const bool signaturesHold = printSignatures(image, out);
        // Both checks must pass for 0; the signatures are printed even when the checksum fails.
        return installer.checksumHolds() && signaturesHold ? 0 : 1;
    } catch (const FileError& error) {
        // The message of a FileError already carries its path; a FormatError's does not, so the
        // path is put in front of it below.
        err << "qdrpack: " << error.what() << "\n";
    } catch (const payload::FormatError& error) {
        err << "qdrpack: " << path << ": " << error.what() << "\n";
    }
    return 1;
}

}  // namespace qdrpack
