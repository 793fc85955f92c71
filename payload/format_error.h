// The error of a stub image or a container that does not have the form the reader or writer needs.
#pragma once

#include <stdexcept>

namespace payload {

class FormatError : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
};

}  // namespace payload
