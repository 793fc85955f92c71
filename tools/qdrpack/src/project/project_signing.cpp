/*
 * Reads the [signing] table of a project into SigningSettings and stores the result in signing_.
 * loadSigning first rejects unknown keys, with a pointed message for any key that looks like it
 * would hold a secret. It then chooses between the PKCS#12 form (a key file and a password
 * variable) and the PKCS#11 form (a module, a key URI, a certificate and a PIN variable), and
 * requires the keys of the chosen form. Each file path it accepts is resolved and added to
 * inputs_. Timestamp URLs, description and url are checked last.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "project/project_loader.h"

namespace qdrpack::project_loading {

namespace {

// Each byte goes to std::tolower through unsigned char, so bytes at 0x80 and above are never
// passed as negative values.
std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A key that would hold a password, a PIN or the like itself rather than name where it comes from.
bool looksLikeSecret(std::string_view key) {
    // The match is on substrings, so "keystore_password" and "token_pin" both count. Only keys
    // that isKnownKey rejected reach this check.
    const std::string lower = lowerCase(key);
    for (std::string_view part : {"pass", "pin", "secret", "credential"})
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

bool isHttpAddress(const std::string& text) {
    const std::string lower = lowerCase(text);
    return (lower.starts_with("http://") && lower.size() > 7) || (lower.starts_with("https://") && lower.size() > 8);
}

}  // namespace

void ProjectLoader::loadSigning(const toml::table& signing) {
    // Known keys are skipped. An unknown key that looks like a secret gets a message pointing to
    // pin_env or password_env; every other unknown key goes to failUnknownKey.
    for (auto&& [key, node] : signing) {
        if (isKnownKey("signing", key.str())) continue;
        if (looksLikeSecret(key.str()))
            fail(key.source(),
                 "signing." + std::string(key.str()) +
                     ": secrets must not stand in the project file, where everyone who reads it or its "
                     "history sees them; name the environment variable that holds it with " +
                     (lowerCase(key.str()).find("pin") != std::string::npos ? "pin_env" : "password_env"));
        failUnknownKey(key, "signing");
    }
    SigningSettings settings;
    // text reads an optional string and uses "signing.<key>" as the key path in messages.
    auto text = [&](std::string_view key) { return value<std::string>(&signing, key, "signing." + std::string(key)); };
    // where dereferences the node without a check. Each call site uses it only for a key that text
    // found or that require demanded.
    auto where = [&](std::string_view key) { return signing.get(key)->source(); };
    // variable returns "" when the key is absent. A present name must be non-empty and must hold
    // no '=' or newline.
    auto variable = [&](std::string_view key) {
        const std::optional<std::string> name = text(key);
        if (name && (name->empty() || name->find_first_of("=\n") != std::string::npos))
            fail(where(key), "signing." + std::string(key) + " must name an environment variable");
        return name.value_or("");
    };
    // existing resolves the path through resolve, requires a regular file and records the file in
    // inputs_; an absent key gives nullopt. The error_code overload keeps is_regular_file from
    // throwing on a path it cannot inspect.
    auto existing = [&](std::string_view key) {
        const std::optional<std::string> path = text(key);
        if (!path) return std::optional<fs::path>();
        const fs::path resolved = resolve(*signing.get(key), *path);
        std::error_code error;
        if (!fs::is_regular_file(resolved, error))
            fail(where(key), "signing." + std::string(key) + ": " + resolved.string() + " is not a file");
        inputs_.push_back({resolved, "signing." + std::string(key)});
        return std::optional<fs::path>(resolved);
    };

    // The form follows from which keys are present. For example, a table with only password_env
    // still counts as PKCS#12, and require then reports pkcs12 as missing.
    const bool pkcs12Form = signing.contains("pkcs12") || signing.contains("password_env");
    const bool tokenForm = signing.contains("pkcs11_module") || signing.contains("key") ||
                           signing.contains("certificate") || signing.contains("pin_env");
    if (pkcs12Form && tokenForm)
        fail(signing.source(),
             "[signing] mixes the PKCS#12 form (pkcs12, password_env) with the PKCS#11 form (pkcs11_module, key, "
             "certificate, pin_env); use one of them");
    if (!pkcs12Form && !tokenForm)
        fail(signing.source(), "[signing] needs pkcs12 and password_env, or pkcs11_module, key and certificate");
    // require collects every absent key into one message, for example "[signing] is missing
    // pkcs11_module, certificate".
    auto require = [&](std::initializer_list<std::string_view> keys) {
        std::string missing;
        for (std::string_view key : keys)
            if (!signing.contains(key)) missing += (missing.empty() ? "" : ", ") + std::string(key);
        if (!missing.empty()) fail(signing.source(), "[signing] is missing " + missing);
    };
    if (pkcs12Form) {
        require({"pkcs12", "password_env"});
        settings.pkcs12 = existing("pkcs12");
        settings.passwordEnv = variable("password_env");
    } else {
        // pin_env is not required: variable gives "" when it is absent.
        require({"pkcs11_module", "key", "certificate"});
        settings.pkcs11Module = existing("pkcs11_module");
        settings.key = *text("key");
        // Both checks are case-insensitive, and the PIN check runs first. So a key holding
        // "PIN-VALUE=" is refused for carrying the PIN, whatever its scheme.
        if (lowerCase(settings.key).find("pin-value") != std::string::npos)
            fail(where("key"),
                 "signing.key must not carry the PIN (pin-value); name the environment variable that "
                 "holds it with pin_env");
        if (!lowerCase(settings.key).starts_with("pkcs11:"))
            fail(where("key"), "signing.key must be a PKCS#11 URI such as \"pkcs11:token=build;object=codesign\"");
        const std::string certificate = *text("certificate");
        // The certificate path is resolved here and also read as text through readReferenced. That
        // text must hold a PEM begin line somewhere.
        settings.certificate = resolve(*signing.get("certificate"), certificate);
        if (readReferenced(*signing.get("certificate"), certificate, "signing.certificate")
                .find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            fail(where("certificate"), "signing.certificate: " + settings.certificate.string() +
                                           " holds no PEM certificate (-----BEGIN CERTIFICATE-----)");
        settings.pinEnv = variable("pin_env");
    }

    if (const toml::array* urls = get<toml::array>(signing, "timestamp_urls", "signing.timestamp_urls")) {
        for (std::size_t i = 0; i < urls->size(); ++i) {
            const std::string keyPath = "signing.timestamp_urls[" + std::to_string(i) + "]";
            const std::optional<std::string> url = (*urls)[i].value<std::string>();
            if (!url || !isHttpAddress(*url))
                fail((*urls)[i].source(), keyPath + " must be an http:// or https:// address");
            settings.timestampUrls.push_back(*url);
        }
    }
    // description and url default to "" and reject every byte below 0x20, including tab and
    // newline; bytes from 0x7F up are allowed.
    for (const auto& [key, target] : {std::pair{"description", &settings.description}, {"url", &settings.url}}) {
        *target = text(key).value_or("");
        if (std::any_of(target->begin(), target->end(), [](unsigned char c) { return c < 0x20; }))
            fail(where(key), "signing." + std::string(key) + " must not contain control characters");
    }
    signing_ = std::move(settings);
}

}  // namespace qdrpack::project_loading
