// Which modules a Java runtime has: the MODULES line of its release file, or else the modules of
// its lib/modules, a jimage file whose index (at its start) names every resource with its module.
#pragma once

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "archives/pulled_bytes.h"

namespace qdrpack {

class JimageError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

// The modules of the jimage that `source` gives: each module has its module-info.class there.
// Only the header and the index are pulled, never the resources after them. Every offset and
// length is checked against the header's sizes and the bytes; a file that is no jimage of version
// 1.0, is cut short, or whose index leads outside itself throws JimageError with the reason.
std::set<std::string> jimageModules(const ByteSource& source);

struct RuntimeModules {
    enum class State {
        NotModular,  // neither a MODULES line nor lib/modules: a runtime of Java 8 or older
        Listed,      // `names` holds every module
        Unknown,     // `problem` tells why the list cannot be read
    };
    State state = State::NotModular;
    std::set<std::string> names;
    std::string source;   // where the list was read: "release" or "lib/modules" (Listed, Unknown)
    std::string problem;  // "its release file's MODULES line is empty" (Unknown)
};

// From the text of a release file: Listed by its MODULES line (MODULES="java.base java.sql"),
// Unknown when that line is empty or holds no module names, NotModular when there is none.
RuntimeModules modulesFromRelease(std::string_view release);

// From a lib/modules file: Listed, or Unknown with jimageModules' reason.
RuntimeModules modulesFromJimage(const ByteSource& jimage);

}  // namespace qdrpack
