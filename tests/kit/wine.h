// What a Windows test program needs to know and do when it runs under Wine.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace qdrkit {

// Whether this program runs under Wine.
bool underWine();
// The Linux path of a Windows path under Wine; empty elsewhere.
std::string unixPathOf(const std::wstring& path);
// Starts a program of the Linux side, which a Windows program may do under Wine, and waits until
// `done` holds (at most `limitMs`): Wine's handle to such a process can be neither waited for nor
// asked for its end.
bool runUnixTool(const std::wstring& tool, const std::vector<std::string>& arguments, const std::function<bool()>& done,
                 DWORD limitMs = 60000);
// Removes a directory link without touching what it leads to; under Wine from the Unix side, since
// Wine can not remove one itself (it shows it as a reparse point).
bool removeDirectoryLink(const std::wstring& link);

}  // namespace qdrkit

#endif
