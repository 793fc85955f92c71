/*
 * Reads the numbered tables of a project: [config] entries straight into configuration ids, and
 * message texts from [messages] and each [[languages]] block. Every key is parsed by parseId as a
 * decimal id; message texts are checked against the launcher's printf-style formats where one is
 * known and converted to UTF-16. [messages] entries replace texts by id, but fail when a readable
 * key already set the same message, as recorded in messageSetBy_. Language blocks are appended in
 * order, each with its key and its own messages.
 */
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format_messages.h"
#include "project/project_loader.h"
#include "project/quoted.h"

namespace qdrpack::project_loading {

namespace {

// Only digits are accepted, at most 10 so std::stoll cannot overflow: "2147483648" then fails the
// bound below, "0007" reads as 7, and "00000000001" fails on length alone.
std::optional<int> parseId(std::string_view text) {
    if (text.empty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const long long value = std::stoll(std::string(text));
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int>(value);
}

}  // namespace

void ProjectLoader::loadRawConfig(const toml::table& config) {
    for (auto&& [key, node] : config) {
        const std::string keyPath = "config." + std::string(key.str());
        const std::optional<int> id = parseId(key.str());
        if (!id) fail(key.source(), keyPath + ": a configuration id must be a decimal number below 2^31");
        // These two ids are reserved for the included files, which [[files]] fills in.
        if (*id == ids::kIncludedFileCountId || *id == ids::kIncludedFileNamesId)
            fail(key.source(), keyPath + ": ids 2002 and 2003 describe the included files and come from [[files]]");
        std::string text;
        // Integers are written in decimal and booleans as flagText gives them; floats, arrays,
        // tables and dates are rejected.
        if (const auto* s = node.as<std::string>())
            text = s->get();
        else if (const auto* n = node.as<std::int64_t>())
            text = std::to_string(n->get());
        else if (const auto* b = node.as<bool>())
            text = flagText(b->get());
        else
            fail(node.source(),
                 keyPath + " must be a string, an integer or a boolean, not " + std::string(typeName(node.type())));
        // setConfig receives the key's place, so its messages point at the key rather than the
        // value.
        setConfig(*id, std::move(text), keyPath, key.source());
    }
}

// A text value must be valid UTF-8; toml++ has checked that while parsing.
std::u16string ProjectLoader::utf16(const toml::node& node, const std::string& text) const {
    try {
        return payload::utf16FromUtf8(text);
    } catch (const payload::FormatError& error) {
        // fail never returns, so no value is needed after the catch.
        fail(node.source(), error.what());
    }
}

std::vector<payload::Message> ProjectLoader::readMessages(const toml::table& table,
                                                          const std::string& tablePath) const {
    std::vector<payload::Message> messages;
    for (auto&& [key, node] : table) {
        const std::string keyPath = tablePath + "." + std::string(key.str());
        const std::optional<int> id = parseId(key.str());
        if (!id) fail(key.source(), keyPath + ": a message id must be a decimal number below 2^31");
        const auto* text = node.as<std::string>();
        if (!text) fail(node.source(), keyPath + " must be a string, not " + std::string(typeName(node.type())));
        // Checked on the UTF-8 text before conversion, so a mismatch is reported at the value with
        // its text quoted.
        checkFormat(*id, text->get(), node, keyPath);
        messages.push_back({*id, utf16(node, text->get())});
    }
    return messages;
}

// The launcher fills some messages in with printf-style arguments: their texts must take the
// same arguments as the built-in ones, or the installer would read them as something else.
void ProjectLoader::checkFormat(int id, const std::string& text, const toml::node& node,
                                const std::string& keyPath) const {
    const payload::MessageFormat* format = payload::findMessageFormat(id);
    // Ids without a known format accept any text.
    if (format && !payload::fitsFormat(*format, text))
        fail(node.source(), keyPath + ": " + quoted(text) + " does not fit the launcher's format: it needs " +
                                payload::describeArguments(*format));
}

void ProjectLoader::loadMessages(const toml::table& messages) {
    for (const payload::Message& message : readMessages(messages, "messages")) {
        // A clash with a readable key is reported at the key in [messages]: readMessages keeps
        // only ids, so the table is scanned again for the key whose id matches.
        if (const auto earlier = messageSetBy_.find(message.id); earlier != messageSetBy_.end()) {
            for (auto&& [key, node] : messages)
                if (parseId(key.str()) == message.id)
                    fail(key.source(), "messages." + std::string(key.str()) + " and " + earlier->second +
                                           " both set message " + std::to_string(message.id) + "; keep one of them");
        }
        overrideMessage(message);
    }
}

void ProjectLoader::overrideMessage(const payload::Message& message) {
    auto& messages = contents_.messages;
    const auto same = std::find_if(messages.begin(), messages.end(),
                                   [&](const payload::Message& known) { return known.id == message.id; });
    // An existing message is replaced in place, keeping its position; a new id is appended.
    if (same != messages.end())
        same->text = message.text;
    else
        messages.push_back(message);
}

void ProjectLoader::loadLanguages(const toml::array& languages) {
    for (std::size_t i = 0; i < languages.size(); ++i) {
        const std::string blockPath = "languages[" + std::to_string(i) + "]";
        const toml::node& node = *languages.get(i);
        const auto* block = node.as<toml::table>();
        if (!block) fail(node.source(), blockPath + " must be a table, not " + std::string(typeName(node.type())));
        checkKeys(*block, "languages");
        const auto key = value<std::string>(block, "key", blockPath + ".key");
        if (!key) fail(block->source(), blockPath + ".key is required");
        // Only letters and underscores are allowed, as in "de" or "pt_BR"; an empty key fails too.
        if (key->empty() || !std::all_of(key->begin(), key->end(), [](char c) {
                return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
            }))
            fail(block->get("key")->source(),
                 blockPath + ".key must be a locale name or its prefix, such as \"de\" or \"pt_BR\"");
        payload::LanguageBlock language{*key, {}};
        // Without a messages table the block still goes in, with no entries.
        if (const toml::table* messages = get<toml::table>(*block, "messages", blockPath + ".messages"))
            language.entries = readMessages(*messages, blockPath + ".messages");
        contents_.languages.push_back(std::move(language));
    }
}

}  // namespace qdrpack::project_loading
