// Java files for the tests: class files made by hand, constant by constant, or compiled with the
// host's javac, and jimage files (a runtime's lib/modules) made by hand.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qdrtest {

// A constant pool written entry by entry; each call gives the new entry's index.
class ConstantPool {
   public:
    std::uint16_t utf8(std::string_view text);
    std::uint16_t classNamed(std::string_view name);  // a Class constant and its name
    std::uint16_t nameAndType(std::string_view name, std::string_view descriptor);
    std::uint16_t methodType(std::string_view descriptor);
    // Any constant, its tag and the bytes after it as given; long and double take two slots.
    std::uint16_t raw(std::uint8_t tag, const std::string& body);
    std::uint16_t count() const { return next_; }
    const std::string& bytes() const { return bytes_; }

   private:
    std::string bytes_;
    std::uint16_t next_ = 1;
};

std::string u2(std::uint32_t value);
std::string u4(std::uint32_t value);

// A class file of Java 17 with `pool` and `thisClass`, no super class, members or attributes;
// `count` replaces the pool's count when given.
std::string classFileOf(const ConstantPool& pool, std::uint16_t thisClass, int count = -1);

// A class named `name` ("com/example/Db") whose pool names each of `used` as a Class constant.
std::string classUsing(std::string_view name, const std::vector<std::string>& used);

// Compiles the Java sources (path under the source folder: text) with `javac --release 17` and gives
// each class file by its path ("com/example/Db.class"); fails the test when javac does.
std::map<std::string, std::string> compiledClasses(const std::map<std::string, std::string>& sources,
                                                   const std::vector<std::string>& options = {});

// One resource of a jimage: /MODULE/PARENT/BASE.EXTENSION.
struct JimageResource {
    std::string module, parent, base, extension;
};

// A jimage of version 1.0 whose index locates `resources` (each of 8 bytes, after the index), in
// the byte order asked for.
std::string jimageOf(const std::vector<JimageResource>& resources, bool bigEndian = false);

// The resources of a jimage of these modules: each one's module-info.class and a class, and the
// /modules and /packages folders that jlink adds.
std::vector<JimageResource> jimageResourcesOf(const std::vector<std::string>& modules);

}  // namespace qdrtest
