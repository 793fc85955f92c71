/*
 * Reads a class file only as far as its module declaration. ClassReader yields big-endian fields
 * with bounds checks; readConstants keeps the Utf8, Class and Module constants and skips the
 * others by their fixed sizes; readModuleInfo then skips flags, interfaces, fields and methods to
 * reach the class attributes, taking from them Module and ModuleMainClass. jarModule chooses
 * between module-info.class at the jar's root and the copy under the highest-numbered
 * META-INF/versions directory.
 */
#include "archives/module_info.h"

#include <cstdint>
#include <map>
#include <vector>

namespace qdrpack {

namespace {

// Constant pool tags of the class file format.
constexpr std::uint8_t kUtf8 = 1, kClass = 7, kModule = 19, kLong = 5, kDouble = 6;
// requires_flags: ACC_STATIC_PHASE, a dependence at compile time only.
constexpr std::uint16_t kStaticPhase = 0x0040;

// Big-endian fields of a class file, each read checked against its end.
class ClassReader {
   public:
    explicit ClassReader(std::string_view bytes) : bytes_(bytes) {}

    std::uint32_t number(std::size_t size) {
        // at_ never passes the end, so the subtraction cannot wrap; it gives the bytes left.
        if (bytes_.size() - at_ < size) throw ModuleInfoError("the class file ends early");
        std::uint32_t value = 0;
        // Used for 1, 2 and 4 bytes only: CA FE BA BE becomes 0xCAFEBABE.
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes_[at_ + i]);
        at_ += size;
        return value;
    }
    std::uint16_t u2() { return static_cast<std::uint16_t>(number(2)); }
    std::string_view take(std::size_t size) {
        if (bytes_.size() - at_ < size) throw ModuleInfoError("the class file ends early");
        at_ += size;
        // A view into the caller's bytes: constants keep these views, and nameOf copies them
        // before readModuleInfo returns.
        return bytes_.substr(at_ - size, size);
    }

   private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

struct Constant {
    std::uint8_t tag = 0;
    std::uint16_t reference = 0;  // of Class and Module: the index of their name
    std::string_view text;        // of Utf8
};

// The size of the fixed part of each constant kind that is only skipped.
std::size_t skippedSize(std::uint8_t tag) {
    switch (tag) {
        case 3:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 17:
        case 18:
            return 4;
        case kLong:
        case kDouble:
            return 8;
        case 8:
        case 16:
        case 20:
            return 2;
        case 15:
            return 3;
        default:
            throw ModuleInfoError("the constant pool has an unknown tag " + std::to_string(tag));
    }
}

std::vector<Constant> readConstants(ClassReader& reader) {
    // The stored count is one more than the entries, and slot 0 is unused; the second slot of a
    // long or double keeps tag 0, so nameOf refuses an index to it.
    std::vector<Constant> pool(reader.u2());
    for (std::size_t i = 1; i < pool.size(); ++i) {
        Constant& constant = pool[i];
        constant.tag = static_cast<std::uint8_t>(reader.number(1));
        if (constant.tag == kUtf8)
            constant.text = reader.take(reader.u2());
        else if (constant.tag == kClass || constant.tag == kModule)
            constant.reference = reader.u2();
        else
            reader.take(skippedSize(constant.tag));
        if (constant.tag == kLong || constant.tag == kDouble) ++i;  // they take two slots
    }
    return pool;
}

// The text of the Utf8 that the constant `index` of kind `tag` names.
std::string nameOf(const std::vector<Constant>& pool, std::uint16_t index, std::uint8_t tag) {
    // Both links of the chain are checked: a Module at index 5 naming index 9 needs pool[9] to be
    // Utf8.
    if (index == 0 || index >= pool.size() || pool[index].tag != tag || pool[index].reference >= pool.size() ||
        pool[pool[index].reference].tag != kUtf8)
        throw ModuleInfoError("the class file refers to a constant it does not have");
    return std::string(pool[pool[index].reference].text);
}

void skipMembers(ClassReader& reader) {
    for (std::uint16_t members = reader.u2(); members > 0; --members) {
        // access flags, name index and descriptor index.
        reader.take(6);
        for (std::uint16_t attributes = reader.u2(); attributes > 0; --attributes) {
            reader.take(2);
            // Skips the attribute's body by its four-byte length.
            reader.take(reader.number(4));
        }
    }
}

}  // namespace

ModuleInfo readModuleInfo(std::string_view classFile) {
    ClassReader reader(classFile);
    if (reader.number(4) != 0xCAFEBABE) throw ModuleInfoError("it is no class file");
    reader.take(4);  // the class file's version
    const std::vector<Constant> pool = readConstants(reader);
    reader.take(6);  // access flags, this and super class
    reader.take(2 * std::size_t{reader.u2()});
    skipMembers(reader);  // fields
    skipMembers(reader);  // methods
    std::optional<ModuleInfo> info;
    std::optional<std::string> mainClass;
    for (std::uint16_t attributes = reader.u2(); attributes > 0; --attributes) {
        const std::uint16_t nameIndex = reader.u2();
        // The body gets its own reader over exactly the declared length, so an attribute that
        // reads past it throws instead of running into the next.
        ClassReader body(reader.take(reader.number(4)));
        if (nameIndex == 0 || nameIndex >= pool.size() || pool[nameIndex].tag != kUtf8)
            throw ModuleInfoError("an attribute's name is no text of the constant pool");
        if (pool[nameIndex].text == "Module") {
            // A later Module attribute replaces an earlier one; the exports, opens, uses and
            // provides after the requires are not read.
            info = ModuleInfo{nameOf(pool, body.u2(), kModule), std::nullopt, {}};
            body.take(4);  // module_flags, module_version_index
            for (std::uint16_t count = body.u2(); count > 0; --count) {
                const std::string required = nameOf(pool, body.u2(), kModule);
                // The flags are read for every entry, so the reader moves on past each one, even
                // one left out.
                if ((body.u2() & kStaticPhase) == 0) info->requiredModules.push_back(required);
                body.take(2);  // requires_version_index
            }
        }
        if (pool[nameIndex].text == "ModuleMainClass") mainClass = nameOf(pool, body.u2(), kClass);
    }
    if (!info) throw ModuleInfoError("it declares no module");
    if (mainClass) {
        // "com/example/Main" becomes "com.example.Main".
        for (char& c : *mainClass)
            if (c == '/') c = '.';
        info->mainClass = std::move(mainClass);
    }
    return *info;
}

std::optional<ModuleInfo> jarModule(const ZipArchive& jar) {
    std::optional<std::string> bytes = jar.read("module-info.class");
    if (!bytes) {
        // Ordered, so rbegin is the numerically highest version: 10 beats 9.
        std::map<int, std::string> versioned;
        for (const std::string& name : jar.names()) {
            constexpr std::string_view kPrefix = "META-INF/versions/", kSuffix = "/module-info.class";
            if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) continue;
            const std::string number = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
            // At most three digits, so stoi cannot overflow; "09" and "9" both become 9, and the
            // one later in names() wins.
            if (!number.empty() && number.size() < 4 && number.find_first_not_of("0123456789") == std::string::npos)
                versioned[std::stoi(number)] = name;
        }
        if (versioned.empty()) return std::nullopt;
        bytes = jar.read(versioned.rbegin()->second);
    }
    return readModuleInfo(*bytes);
}

}  // namespace qdrpack
