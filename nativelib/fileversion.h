// The comparison of two files' version resources, shared by FileVersion.compare0 and the choice
// of the shell folder library.
#pragma once

namespace qdr {

enum FileVersionComparison {
    kVersionsEqual = 0,
    kFirstVersionHigher = 1,
    kFirstVersionLower = 2,
    kVersionUnreadable = 3,
};

// Compares the file versions of the fixed file information of two files; kVersionUnreadable when
// either has none, cannot be read, or version.dll is not available to this process.
FileVersionComparison compareFileVersions(const wchar_t* first, const wchar_t* second);

}  // namespace qdr
