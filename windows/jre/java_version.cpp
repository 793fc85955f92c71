/*
 * Turns Java version strings into lists of integers and checks them against the configured minimum
 * and maximum. parseVersion feeds withinBound. versionInRange uses withinBound leniently to
 * pre-select registry names, and acceptJavaVersion uses it strictly, after the pre-release rule,
 * for the final decision. versionGreater and sortKeyNamesAscending order the candidates.
 */
#include "jre/java_version.h"

#include <algorithm>
#include <cstdlib>

#include "base/config.h"
#include "base/log.h"
#include "base/winapi_twins.h"
#include "ids.h"
#include "setup/payload.h"

namespace qdr {

namespace {

bool isSeparator(char ch) { return ch == '.' || ch == '_' || ch == '-' || ch == '+'; }

// Matches any case-sensitive occurrence anywhere in the string, not only a separate component.
bool isPreRelease(const std::string& version) {
    return version.find("beta") != std::string::npos || version.find("ea") != std::string::npos ||
           version.find("rc") != std::string::npos;
}

// An unset bound reads as an empty string and gives empty parts; withinBound then passes every
// candidate.
VersionParts configuredVersion(int id) {
    char buffer[kPathCapacity];
    getConfigString(id, buffer, kPathCapacity);
    return parseVersion(buffer);
}

}  // namespace

VersionParts parseVersion(const std::string& version) {
    VersionParts parts;
    std::size_t at = 0;
    while (at < version.size()) {
        if (isSeparator(version[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < version.size() && !isSeparator(version[end])) ++end;
        // strtol clamps to the 32-bit range of long on Windows.
        parts.push_back(static_cast<int>(strtol(version.substr(at, end - at).c_str(), nullptr, 10)));
        // A piece that does not start with a digit reads as 0, as "b15" does.
        at = end;
    }
    return parts;
}

// Bounds are inclusive: a candidate equal to the bound passes. With minimum {1,8}, {1,8,0,80}
// passes because the bound runs out first, while {1} passes only when lenient.
bool withinBound(const VersionParts& bound, const VersionParts& candidate, bool isMaximum, bool lenient) {
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (i >= candidate.size()) return lenient;
        if (candidate[i] == bound[i]) continue;
        return isMaximum ? candidate[i] < bound[i] : candidate[i] > bound[i];
    }
    return true;
}

bool versionInRange(const std::string& version, const VersionParts& minimum, const VersionParts& maximum) {
    const VersionParts parts = parseVersion(version);
    // Lenient so a short key name survives: "1.8" against minimum 1.8.0_80 ends while equal and is
    // kept for the strict check.
    return withinBound(minimum, parts, false, true) && withinBound(maximum, parts, true, true);
}

bool acceptJavaVersion(const std::string& version, const VersionParts& minimum, const VersionParts& maximum,
                       bool allowPreRelease) {
    // Refused only when neither the argument nor configuration allows pre-releases.
    if (!allowPreRelease && getConfigInt(ids::kAllowPreReleaseId) == 0 && isPreRelease(version)) {
        logMessage(L"beta vm not allowed");
        return false;
    }
    const VersionParts parts = parseVersion(version);
    return withinBound(minimum, parts, false, false) && withinBound(maximum, parts, true, false);
}

// A longer version with an equal prefix is newer: "1.8.0" beats "1.8", but "1.8" does not beat
// "1.8.0".
bool versionGreater(const std::string& a, const std::string& b) {
    const VersionParts first = parseVersion(a);
    const VersionParts second = parseVersion(b);
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (i >= second.size()) return true;
        if (first[i] != second[i]) return first[i] > second[i];
    }
    return false;
}

VersionParts configuredMinimumVersion() { return configuredVersion(ids::kMinVersionId); }
VersionParts configuredMaximumVersion() { return configuredVersion(ids::kMaxVersionId); }

void sortKeyNamesAscending(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());  // std::string orders as unsigned bytes, like strcmp
}

}  // namespace qdr
