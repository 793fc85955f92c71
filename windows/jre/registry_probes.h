// The Java runtimes the registry knows: the JavaSoft keys, the runtimes located before (under
// HKCU and HKLM) and the runtimes of previous installations of this application.
#pragma once

#include <windows.h>

#include <string>

#include "jre/java_version.h"

namespace qdr {

// True when a usable executable was found (javaExe, version filled).
bool probeRegistry(std::string& javaExe, std::string& version, const VersionParts& minimum,
                   const VersionParts& maximum);
bool probePreviousInstallations(std::string& javaExe, std::string& version, HKEY root, const VersionParts& minimum,
                                const VersionParts& maximum);

}  // namespace qdr
