// The text of a certificate's subject or issuer.
#pragma once

#include <string>

#include "signature/der.h"

namespace qdrpack {

// The X.501 Name `name` (a SEQUENCE of relative names) as RFC 4514 writes it, but in the order
// the certificate stores it: "CN=qdr Code Signer, O=qdr tests". CN, O, OU, C, L, ST and E are
// named so, other attribute types by their dotted OID; values that are no strings are written as
// # and the hex of their encoding. Throws payload::FormatError.
std::string distinguishedName(const der::Element& name);

}  // namespace qdrpack
