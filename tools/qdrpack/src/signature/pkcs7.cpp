/*
 * Reads from a PKCS #7 signedData ContentInfo the parts the signature code looks at: the
 * encapsulated content type and content, the certificates and the raw signer infos. Callers then
 * parse each SignerInfo and certificate with the functions below. Fields that are not needed
 * (versions, algorithms, the signature value, validity, the public key) are still read with their
 * expected tag, because a Reader must step over elements in order. The returned Elements are views
 * into the bytes of contentInfo, which must outlive them.
 */
#include "signature/pkcs7.h"

#include "format_error.h"

namespace qdrpack::pkcs7 {

namespace {

constexpr const char* kSignedDataType = "1.2.840.113549.1.7.2";
constexpr const char* kExtendedKeyUsage = "2.5.29.37";

// Collects every element of a constructed element in order, with any tag; `what` names the data in
// errors.
std::vector<der::Element> members(const der::Element& set, const std::string& what) {
    std::vector<der::Element> elements;
    der::Reader reader(set, what);
    while (!reader.atEnd()) elements.push_back(reader.next());
    return elements;
}

// Each attribute is a SEQUENCE of a type OID and a SET of values. The values stay as raw elements
// for the caller to decode, and repeated types are all kept in order.
std::vector<Attribute> readAttributes(const der::Element& attributes, const char* what) {
    std::vector<Attribute> result;
    der::Reader reader(attributes, what);
    while (!reader.atEnd()) {
        der::Reader attribute(reader.read(der::kSequence, "attribute"), what);
        Attribute& added = result.emplace_back();
        added.type = der::oidText(attribute.read(der::kOid, "attribute type"));
        added.values = members(attribute.read(der::kSet, "attribute values"), added.type);
    }
    return result;
}

// `extensions` is the [3] wrapper around a SEQUENCE of extensions. Each extension is an id, an
// optional critical BOOLEAN and an OCTET STRING holding DER. Only the first extendedKeyUsage
// extension is read; without one the list is empty.
std::vector<std::string> readExtendedKeyUsages(const der::Element& extensions) {
    der::Reader list(der::Reader(extensions, "certificate extensions").read(der::kSequence, "extensions"),
                     "certificate extensions");
    while (!list.atEnd()) {
        der::Reader extension(list.read(der::kSequence, "extension"), "certificate extension");
        if (der::oidText(extension.read(der::kOid, "extension id")) != kExtendedKeyUsage) continue;
        extension.readOptional(der::kBoolean);  // critical
        const der::Element value = extension.read(der::kOctetString, "extension value");
        // The OCTET STRING holds a DER SEQUENCE of key purpose OIDs, which is parsed from its
        // bytes.
        der::Reader usages(der::firstElement(value.contents, "extended key usage"), "extended key usage");
        std::vector<std::string> oids;
        while (!usages.atEnd()) oids.push_back(der::oidText(usages.read(der::kOid, "key purpose")));
        return oids;
    }
    return {};
}

}  // namespace

SignedData readSignedData(const der::Element& contentInfo) {
    der::Reader info(contentInfo, "ContentInfo");
    const std::string type = der::oidText(info.read(der::kOid, "content type"));
    if (type != kSignedDataType) throw payload::FormatError("ContentInfo: content type " + type + " is not signedData");
    // The content is an explicit [0] around the SignedData SEQUENCE.
    der::Reader wrapper(info.read(der::contextTag(0), "content"), "ContentInfo");
    der::Reader signedData(wrapper.read(der::kSequence, "SignedData"), "SignedData");
    signedData.read(der::kInteger, "version");
    signedData.read(der::kSet, "digest algorithms");
    der::Reader encapsulated(signedData.read(der::kSequence, "content info"), "SignedData content");
    SignedData result;
    result.contentType = der::oidText(encapsulated.read(der::kOid, "content type"));
    // The content is optional; when it is present the element inside the [0] is taken whatever its
    // tag, and unwrappedContent may still need to unwrap it.
    if (const auto explicitContent = encapsulated.readOptional(der::contextTag(0)))
        result.content = der::Reader(*explicitContent, "SignedData content").next();
    if (const auto certificates = signedData.readOptional(der::contextTag(0))) {
        // Other kinds of certificate (attribute certificates, tagged) are no signer's.
        for (const der::Element& certificate : members(*certificates, "certificates"))
            if (certificate.tag == der::kSequence) result.certificates.push_back(certificate);
    }
    // Revocation lists are skipped. The signer infos must come next, and nothing after them is
    // checked.
    signedData.readOptional(der::contextTag(1));  // revocation lists
    result.signerInfos = members(signedData.read(der::kSet, "signer infos"), "signer infos");
    return result;
}

// CMS places the content's DER inside an OCTET STRING, which is parsed here; any other element is
// taken to be the content itself.
der::Element unwrappedContent(const der::Element& content, const char* what) {
    if (content.tag == der::kOctetString) return der::firstElement(content.contents, what);
    return content;
}

SignerInfo readSignerInfo(const der::Element& signerInfo) {
    der::Reader reader(signerInfo, "SignerInfo");
    reader.read(der::kInteger, "version");
    const der::Element identifier = reader.next();
    // Only the issuer-and-serial form (a SEQUENCE) is accepted; a signer named any other way
    // fails.
    if (identifier.tag != der::kSequence)
        throw payload::FormatError("SignerInfo: the signer is named by " + der::tagName(identifier.tag) +
                                   ", not by issuer and serial number");
    der::Reader issuerAndSerial(identifier, "SignerInfo issuer and serial number");
    SignerInfo result;
    // The issuer is kept as its raw encoding, the same form readCertificate keeps in
    // Certificate::issuer.
    result.issuer = issuerAndSerial.read(der::kSequence, "issuer").encoding;
    result.serial = der::integerBytes(issuerAndSerial.read(der::kInteger, "serial number"));
    reader.read(der::kSequence, "digest algorithm");
    if (const auto attributes = reader.readOptional(der::contextTag(0)))
        result.signedAttributes = readAttributes(*attributes, "signed attributes");
    reader.read(der::kSequence, "signature algorithm");
    reader.read(der::kOctetString, "signature");
    if (const auto attributes = reader.readOptional(der::contextTag(1)))
        result.unsignedAttributes = readAttributes(*attributes, "unsigned attributes");
    return result;
}

// Returns the first attribute of that type or nullptr. The pointer points into `attributes` and is
// valid only while that vector is unchanged.
const Attribute* findAttribute(const std::vector<Attribute>& attributes, std::string_view type) {
    for (const Attribute& attribute : attributes)
        if (attribute.type == type) return &attribute;
    return nullptr;
}

// Only the to-be-signed part of the certificate is read. Its version is an optional [0], the
// unique ids are primitive IMPLICIT [1] and [2], and the extensions are an explicit [3].
Certificate readCertificate(const der::Element& certificate) {
    der::Reader outer(certificate, "certificate");
    der::Reader tbs(outer.read(der::kSequence, "to-be-signed part"), "certificate");
    tbs.readOptional(der::contextTag(0));  // version
    Certificate result;
    result.serial = der::integerBytes(tbs.read(der::kInteger, "serial number"));
    tbs.read(der::kSequence, "signature algorithm");
    result.issuerName = tbs.read(der::kSequence, "issuer");
    result.issuer = result.issuerName.encoding;
    tbs.read(der::kSequence, "validity");
    result.subjectName = tbs.read(der::kSequence, "subject");
    tbs.read(der::kSequence, "public key");
    tbs.readOptional(der::contextTag(1, false));  // issuer unique id
    tbs.readOptional(der::contextTag(2, false));  // subject unique id
    if (const auto extensions = tbs.readOptional(der::contextTag(3)))
        result.extendedKeyUsages = readExtendedKeyUsages(*extensions);
    return result;
}

}  // namespace qdrpack::pkcs7
