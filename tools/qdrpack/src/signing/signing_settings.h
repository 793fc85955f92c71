// What the [signing] table of a project file asks for: the key, where its secret comes from, and
// what goes into the signature.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qdrpack {

struct SigningSettings {
    // A PKCS#12 file holding the key and its chain, opened with the password in `passwordEnv`.
    std::optional<std::filesystem::path> pkcs12;
    std::string passwordEnv;
    // Or a key in a token, through a PKCS#11 module: its URI without the PIN, the PEM chain of its
    // certificate, and the variable that holds the PIN (empty: the token asks for none).
    std::optional<std::filesystem::path> pkcs11Module;
    std::string key;
    std::filesystem::path certificate;
    std::string pinEnv;

    std::vector<std::string> timestampUrls;  // RFC 3161 servers, tried in order
    std::string description;                 // the signed program's name as Windows shows it
    std::string url;                         // and its address

    // The environment variable whose value is the secret of the key; empty when none is needed.
    const std::string& secretEnv() const { return pkcs12 ? passwordEnv : pinEnv; }
};

}  // namespace qdrpack
