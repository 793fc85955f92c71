// What a class file's constant pool says about the classes it uses: read from the start of the
// file up to the class's own name, which follows the pool; the fields, methods and attributes
// after it are never read.
#pragma once

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "archives/pulled_bytes.h"

namespace qdrpack {

class ClassFileError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// Reads the constant pool of the class file that `source` gives and hands `use` the internal name
// ("java/sql/SQLException") of each class it refers to: the names of CONSTANT_Class entries (an
// array's element class for an array type) and the classes in the descriptors of
// CONSTANT_NameAndType (fields and methods used) and CONSTANT_MethodType entries. A class may be
// handed more than once; primitive types are left out. Gives the name of the class itself. Every
// tag of the pool is known (long and double take two slots) and every index and length is checked
// against the pool and the bytes: a file that is no class file, is cut short or has a malformed
// pool or descriptor throws ClassFileError with the reason, after `use` may have been called.
std::string readClassConstants(const ByteSource& source, const std::function<void(std::string_view)>& use);

struct ClassConstants {
    std::string thisClass;
    std::set<std::string> used;
};

// The same for a class file held in memory, the names gathered.
ClassConstants readClassConstants(std::string_view classFile);

// Hands `use` the class names of a field descriptor ("[Ljava/sql/Date;") or a method descriptor
// ("(Ljava/sql/Connection;I)V"); false, after calling `use` for those before the fault, when it is
// none.
bool classesOfDescriptor(std::string_view descriptor, const std::function<void(std::string_view)>& use);

}  // namespace qdrpack
