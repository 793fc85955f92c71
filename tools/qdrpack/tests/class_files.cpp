/*
 * Builds byte-exact inputs for the reader tests. u2 and u4 write big-endian integers. ConstantPool
 * appends constants to one byte string and hands back the index of each, and classFileOf wraps a
 * pool into the smallest class file that names its own class. compiledClasses runs javac in a
 * temporary directory and returns every class file by relative path, while jimageOf lays out a
 * jimage-shaped file from a list of resources.
 */
#include "class_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"

namespace qdrtest {

// Writes the low 16 bits high byte first; higher bits are dropped by the char casts, so 0x1234
// gives the bytes 0x12 0x34 and 0x10000 gives two zero bytes.
std::string u2(std::uint32_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// Two u2 halves, high half first: 0xCAFEBABE gives CA FE BA BE.
std::string u4(std::uint32_t value) { return u2(value >> 16) + u2(value & 0xFFFF); }

// A tag-1 constant: a two-byte length, then the text exactly as given, not re-encoded; a text over
// 65535 bytes gets a truncated length.
std::uint16_t ConstantPool::utf8(std::string_view text) {
    return raw(1, u2(static_cast<std::uint32_t>(text.size())) + std::string(text));
}

// The name is appended before the Class constant that points at it, so the class's index is one
// past its name's.
std::uint16_t ConstantPool::classNamed(std::string_view name) { return raw(7, u2(utf8(name))); }

// The name is appended in a statement of its own so it always precedes the descriptor; the
// operands of one + expression could be evaluated in either order.
std::uint16_t ConstantPool::nameAndType(std::string_view name, std::string_view descriptor) {
    const std::uint16_t nameIndex = utf8(name);
    return raw(12, u2(nameIndex) + u2(utf8(descriptor)));
}

std::uint16_t ConstantPool::methodType(std::string_view descriptor) { return raw(16, u2(utf8(descriptor))); }

// Appends tag and body without checking either and returns the index the constant took; Long (5)
// and Double (6) use two indices, so the constant after them skips one.
std::uint16_t ConstantPool::raw(std::uint8_t tag, const std::string& body) {
    bytes_ += static_cast<char>(tag);
    bytes_ += body;
    const std::uint16_t index = next_;
    next_ += tag == 5 || tag == 6 ? 2 : 1;
    return index;
}

// Magic, minor 0, major 61, the pool's own count unless count is 0 or more, the pool, then access
// flags 0x21, this_class, and zero for super_class and the interface, field, method and attribute
// counts.
std::string classFileOf(const ConstantPool& pool, std::uint16_t thisClass, int count) {
    return u4(0xCAFEBABE) + u2(0) + u2(61) + u2(count < 0 ? pool.count() : static_cast<std::uint32_t>(count)) +
           pool.bytes() + u2(0x21) + u2(thisClass) + u2(0) + u2(0) + u2(0) + u2(0) + u2(0);
}

// Each name in used becomes one more Class constant after the class's own.
std::string classUsing(std::string_view name, const std::vector<std::string>& used) {
    ConstantPool pool;
    const std::uint16_t self = pool.classNamed(name);
    for (const std::string& other : used) pool.classNamed(other);
    return classFileOf(pool, self);
}

// A javac failure is reported through EXPECT and does not stop the test, so the caller gets
// whatever classes were written; keys are generic relative paths such as "com/example/Db.class".
std::map<std::string, std::string> compiledClasses(const std::map<std::string, std::string>& sources,
                                                   const std::vector<std::string>& options) {
    const TempDir dir;
    std::vector<std::string> command = {"javac", "--release", "17", "-d", (dir / "classes").string()};
    command.insert(command.end(), options.begin(), options.end());
    for (const auto& [path, text] : sources) {
        writeFile(dir / "src" / path, text);
        command.push_back((dir / "src" / path).string());
    }
    const RunResult compiled = run(command);
    EXPECT_EQ(compiled.exitCode, 0) << compiled.output;
    std::map<std::string, std::string> classes;
    // Without this check, iterating a directory that javac never created would throw.
    if (!fs::exists(dir / "classes")) return classes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir / "classes"))
        if (entry.is_regular_file())
            classes[entry.path().lexically_relative(dir / "classes").generic_string()] = readFile(entry.path());
    return classes;
}

// Words follow the requested byte order, but attribute values are always big-endian; each
// resource's content is 8 'r' bytes, placed in resource order after the strings.
std::string jimageOf(const std::vector<JimageResource>& resources, bool bigEndian) {
    const auto word = [&](std::uint32_t value) {
        std::string bytes = u4(value);
        if (!bigEndian) std::reverse(bytes.begin(), bytes.end());
        return bytes;
    };
    // stringAt gives each distinct text one offset, adding it NUL-terminated only the first time
    // it is seen.
    std::string strings(1, '\0');  // offset 0: the empty string
    std::map<std::string, std::uint32_t> offsets = {{"", 0}};
    const auto stringAt = [&](const std::string& text) {
        const auto [known, added] = offsets.emplace(text, static_cast<std::uint32_t>(strings.size()));
        if (added) strings += text + '\0';
        return known->second;
    };
    // An attribute: its kind and length in one byte, then its value big-endian in as few bytes as hold it.
    const auto attribute = [](unsigned kind, std::uint64_t value) {
        std::string bytes;
        do {
            bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
            value >>= 8;
        } while (value != 0);
        return static_cast<char>(kind << 3 | (bytes.size() - 1)) + bytes;
    };
    std::string locations, redirect, table;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const JimageResource& resource = resources[i];
        table += word(static_cast<std::uint32_t>(locations.size()));
        redirect += word(0);
        // The offset 8 * i and the size 8 point each location at its own 8 content bytes at the
        // end; the zero byte closes the location's attributes.
        locations += attribute(1, stringAt(resource.module)) + attribute(2, stringAt(resource.parent)) +
                     attribute(3, stringAt(resource.base)) + attribute(4, stringAt(resource.extension)) +
                     attribute(5, 8 * i) + attribute(7, 8) + std::string(1, '\0');
    }
    const auto count = static_cast<std::uint32_t>(resources.size());
    // The header is the magic word, a fixed word, zero, the resource count twice, then the byte
    // sizes of the locations and of the strings.
    return word(0xCAFEDADA) + word(0x00010000) + word(0) + word(count) + word(count) +
           word(static_cast<std::uint32_t>(locations.size())) + word(static_cast<std::uint32_t>(strings.size())) +
           redirect + table + locations + strings + std::string(8 * resources.size(), 'r');
}

std::vector<JimageResource> jimageResourcesOf(const std::vector<std::string>& modules) {
    // Besides the two entries based "modules" and "packages", each module adds four; for example
    // "java.sql" gives module-info.class, x/java.sql/Some.class, an entry under "modules" and the
    // package entry x.java.sql.
    std::vector<JimageResource> resources = {{"", "", "modules", ""}, {"", "", "packages", ""}};
    for (const std::string& module : modules) {
        resources.push_back({module, "", "module-info", "class"});
        resources.push_back({module, "x/" + module, "Some", "class"});
        resources.push_back({"modules", "", module, ""});
        resources.push_back({"packages", "", "x." + module, ""});
    }
    return resources;
}

}  // namespace qdrtest
