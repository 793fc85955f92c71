// The parts of PKCS#7 / CMS signed data that a code signature and its timestamp are made of:
// SignedData, SignerInfo with its attributes, and the few fields of an X.509 certificate that
// name it and its use. Every reader throws payload::FormatError naming what is wrong.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signature/der.h"

namespace qdrpack::pkcs7 {

struct Attribute {
    std::string type;                  // dotted OID
    std::vector<der::Element> values;  // the members of its SET OF values
};

struct SignedData {
    std::string contentType;                 // of the signed content, dotted OID
    std::optional<der::Element> content;     // the element inside the content's [0], when present
    std::vector<der::Element> certificates;  // each an X.509 Certificate SEQUENCE
    std::vector<der::Element> signerInfos;   // each a SignerInfo SEQUENCE
};

// The SignedData inside the ContentInfo `contentInfo`, which must be of type signedData.
SignedData readSignedData(const der::Element& contentInfo);

// The element that signed content carries: CMS wraps it in an OCTET STRING, PKCS#7 (and so
// Authenticode) stores it as it is.
der::Element unwrappedContent(const der::Element& content, const char* what);

struct SignerInfo {
    std::string_view issuer;  // encoding of the issuer's Name, as in its certificate
    std::string serial;       // the certificate's serial number, as INTEGER bytes
    std::vector<Attribute> signedAttributes;
    std::vector<Attribute> unsignedAttributes;
};

// A SignerInfo that names its certificate by issuer and serial number.
SignerInfo readSignerInfo(const der::Element& signerInfo);

// The first attribute of `type`, or null.
const Attribute* findAttribute(const std::vector<Attribute>& attributes, std::string_view type);

struct Certificate {
    std::string_view issuer;  // encoding of the issuer's Name
    std::string serial;       // INTEGER bytes
    der::Element issuerName;
    der::Element subjectName;
    std::vector<std::string> extendedKeyUsages;  // dotted OIDs; empty when it has no such extension
};

Certificate readCertificate(const der::Element& certificate);

}  // namespace qdrpack::pkcs7
