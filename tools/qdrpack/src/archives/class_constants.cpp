/*
 * Reads a class file's constant pool from a byte source that is pulled as needed, and reports
 * every class name the pool mentions, then returns the class's own name. Fields reads big-endian
 * numbers in order and throws ClassFileError when the source ends early. A first pass over the
 * pool records each constant's tag, the indices it names and where a Utf8 text lies. A second pass
 * resolves Class, NameAndType and MethodType constants to their texts, and DescriptorReader picks
 * class names out of descriptors. The string_view overload gathers the names into ClassConstants.
 */
#include "archives/class_constants.h"

#include <cstdint>
#include <vector>

namespace qdrpack {

namespace {

// Constant pool tags, numbered as the class file format numbers them.
enum Tag : std::uint8_t {
    kUtf8 = 1,
    kInteger = 3,
    kFloat = 4,
    kLong = 5,
    kDouble = 6,
    kClass = 7,
    kString = 8,
    kFieldref = 9,
    kMethodref = 10,
    kInterfaceMethodref = 11,
    kNameAndType = 12,
    kMethodHandle = 15,
    kMethodType = 16,
    kDynamic = 17,
    kInvokeDynamic = 18,
    kModule = 19,
    kPackage = 20,
};

// The bytes after the tag of each kind of constant but Utf8, whose length comes first.
std::size_t fixedSize(std::uint8_t tag) {
    switch (tag) {
        case kClass:
        case kString:
        case kMethodType:
        case kModule:
        case kPackage:
            return 2;
        case kMethodHandle:
            return 3;
        case kInteger:
        case kFloat:
        case kFieldref:
        case kMethodref:
        case kInterfaceMethodref:
        case kNameAndType:
        case kDynamic:
        case kInvokeDynamic:
            return 4;
        case kLong:
        case kDouble:
            return 8;
        default:
            throw ClassFileError("the constant pool has an unknown tag " + std::to_string(tag));
    }
}

// Big-endian fields read in order from the pulled start of the file, each checked against its end.
class Fields {
   public:
    explicit Fields(const ByteSource& source) : bytes_(source) {}

    std::string_view take(std::size_t size) {
        // This pulls until at least at_ + size bytes are held, so the fields are read strictly in
        // order.
        if (!bytes_.have(at_ + size)) throw ClassFileError("the class file ends early");
        at_ += size;
        return bytes_.bytes().substr(at_ - size, size);
    }
    std::uint32_t number(std::size_t size) {
        std::uint32_t value = 0;
        // Each byte is shifted in, so the bytes CA FE BA BE give 0xCAFEBABE; size must be at most
        // 4.
        for (const char byte : take(size)) value = value << 8 | static_cast<std::uint8_t>(byte);
        return value;
    }
    std::uint16_t u2() { return static_cast<std::uint16_t>(number(2)); }
    std::size_t offset() const { return at_; }
    // This pulls nothing, so it may only be used for offsets that take has already passed.
    std::string_view at(std::size_t offset, std::size_t size) const { return bytes_.bytes().substr(offset, size); }

   private:
    PulledBytes bytes_;
    std::size_t at_ = 0;
};

struct Constant {
    std::uint8_t tag = 0;
    std::uint16_t first = 0;   // the index a constant names first (Class: its name; NameAndType: its name)
    std::uint16_t second = 0;  // NameAndType: its descriptor
    // The text is kept as an offset into the pulled bytes rather than as a view, and is looked up
    // through Fields::at once the pool is read.
    std::size_t text = 0;      // Utf8: where its bytes start, and their length
    std::uint16_t length = 0;
};

// Field types from `at` on, as many as `count` (or up to the end for a method's parameters).
class DescriptorReader {
   public:
    DescriptorReader(std::string_view text, const std::function<void(std::string_view)>& use)
        : text_(text), use_(use) {}

    // This reads one field type and reports the class name of an L type, including an array's
    // element class. For example, "[[Ljava/lang/String;" counts two dimensions and reports
    // "java/lang/String". Primitive types report nothing. An empty name, or one holding '.' or
    // '[', fails, as do more than 255 dimensions.
    bool fieldType() {
        std::size_t dimensions = 0;
        while (at_ < text_.size() && text_[at_] == '[') {
            ++at_;
            if (++dimensions > 255) return false;
        }
        if (at_ == text_.size()) return false;
        const char kind = text_[at_++];
        if (kind != 'L') return std::string_view("BCDFIJSZ").find(kind) != std::string_view::npos;
        const std::size_t end = text_.find(';', at_);
        if (end == std::string_view::npos || end == at_) return false;
        const std::string_view name = text_.substr(at_, end - at_);
        if (name.find_first_of(".[") != std::string_view::npos) return false;
        use_(name);
        at_ = end + 1;
        return true;
    }

    // This reads parameters up to ')', then a return type, where 'V' is accepted only in that
    // place. For example, "(I[Ljava/util/List;)V" reports "java/util/List". Without a ')', at_
    // reaches the end and the check after the loop fails.
    bool methodType() {
        if (text_.empty() || text_[at_++] != '(') return false;
        while (at_ < text_.size() && text_[at_] != ')')
            if (!fieldType()) return false;
        if (at_++ == text_.size()) return false;
        if (at_ < text_.size() && text_[at_] == 'V') {
            ++at_;
            return true;
        }
        return fieldType();
    }

    bool atEnd() const { return at_ == text_.size(); }

   private:
    std::string_view text_;
    // This is held by reference, so the reader must not outlive the function it was given.
    const std::function<void(std::string_view)>& use_;
    std::size_t at_ = 0;
};

}  // namespace

bool classesOfDescriptor(std::string_view descriptor, const std::function<void(std::string_view)>& use) {
    DescriptorReader reader(descriptor, use);
    // A leading '(' selects a method descriptor. The whole text must be consumed, so "II" read as
    // a field descriptor fails.
    const bool read = descriptor.starts_with("(") ? reader.methodType() : reader.fieldType();
    return read && reader.atEnd();
}

std::string readClassConstants(const ByteSource& source, const std::function<void(std::string_view)>& use) {
    Fields fields(source);
    if (fields.number(4) != 0xCAFEBABE) throw ClassFileError("it is no class file");
    fields.take(4);  // minor and major version
    // The pool has count - 1 slots, numbered from 1. Slot 0 stays tag 0, so text() refuses index
    // 0.
    const std::uint16_t count = fields.u2();
    if (count == 0) throw ClassFileError("the constant pool's count is 0");
    std::vector<Constant> pool(count);
    for (std::size_t i = 1; i < count; ++i) {
        Constant& constant = pool[i];
        constant.tag = static_cast<std::uint8_t>(fields.number(1));
        if (constant.tag == kUtf8) {
            constant.length = fields.u2();
            constant.text = fields.offset();
            fields.take(constant.length);
            continue;
        }
        const std::size_t size = fixedSize(constant.tag);
        // Only the indices the second pass resolves are kept. Class, MethodType and NameAndType
        // read exactly their fixedSize in u2 fields, and the other constants are skipped whole.
        if (constant.tag == kClass || constant.tag == kMethodType || constant.tag == kNameAndType) {
            constant.first = fields.u2();
            if (constant.tag == kNameAndType) constant.second = fields.u2();
        } else {
            fields.take(size);
        }
        if (constant.tag == kLong || constant.tag == kDouble) {
            // It takes two slots; the second must be inside the pool too.
            if (++i == count)
                throw ClassFileError("the constant pool ends inside the long or double constant " +
                                     std::to_string(i - 1));
        }
    }
    fields.take(2);  // access flags
    // Reading stops here. The super class, interfaces, fields, methods and attributes are never
    // pulled, so only names in the pool are reported.
    const std::uint16_t thisIndex = fields.u2();
    // The pool is complete: the texts stay where they are from here on.
    const auto text = [&](std::uint16_t index, const char* role) {
        // An index out of range, or one pointing at any constant but Utf8 (such as a long's second
        // slot), throws.
        if (index == 0 || index >= count || pool[index].tag != kUtf8)
            throw ClassFileError(std::string("the constant pool names ") + role + " by the index " +
                                 std::to_string(index) + ", which holds no text");
        return fields.at(pool[index].text, pool[index].length);
    };
    const auto malformed = [](std::string_view descriptor) {
        // The descriptor is cut to 100 characters to keep the message short.
        return ClassFileError("the constant pool has the malformed descriptor \"" +
                              std::string(descriptor.substr(0, 100)) + "\"");
    };
    for (std::size_t i = 1; i < count; ++i) {
        const Constant& constant = pool[i];
        if (constant.tag == kClass) {
            const std::string_view name = text(constant.first, "a class");
            // An array class is named by its descriptor, so "[Ljava/lang/Object;" reports
            // "java/lang/Object" and "[I" reports nothing.
            if (name.starts_with("[")) {
                if (!classesOfDescriptor(name, use)) throw malformed(name);
            } else if (name.empty()) {
                throw ClassFileError("the constant pool names a class without a name");
            } else {
                use(name);
            }
        } else if (constant.tag == kNameAndType || constant.tag == kMethodType) {
            const std::uint16_t index = constant.tag == kNameAndType ? constant.second : constant.first;
            const std::string_view descriptor = text(index, "a descriptor");
            // A NameAndType descriptor may be a field or a method descriptor, but a MethodType
            // must be a method descriptor.
            const bool read = constant.tag == kNameAndType
                                  ? classesOfDescriptor(descriptor, use)
                                  : descriptor.starts_with("(") && classesOfDescriptor(descriptor, use);
            if (!read) throw malformed(descriptor);
        }
    }
    // This_class is checked only after the whole pool has been resolved, so a malformed pool is
    // reported first.
    if (thisIndex == 0 || thisIndex >= count || pool[thisIndex].tag != kClass)
        throw ClassFileError("the class's own name is no class constant of the pool");
    return std::string(text(pool[thisIndex].first, "a class"));
}

ClassConstants readClassConstants(std::string_view classFile) {
    ClassConstants constants;
    constants.thisClass =
        readClassConstants(wholeSource(classFile), [&](std::string_view name) { constants.used.emplace(name); });
    return constants;
}

}  // namespace qdrpack
