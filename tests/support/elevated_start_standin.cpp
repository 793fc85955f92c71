// The tests' stand-in for the elevated start, so that no test starts a program elevated: it appends
// one line "verb|file|parameters|directory|show command|sspicli loaded" (a null text as "<null>")
// to the file named by QDR_ELEVATED_RECORD, and returns the number in the file of the same name
// with ".result" appended, 42 when there is none.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "elevated_start.h"

namespace qdr {

namespace {
std::wstring shown(const wchar_t* text) { return text ? text : L"<null>"; }
}  // namespace

INT_PTR elevatedShellExecute(HWND, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                             const wchar_t* directory, int showCommand) {
    const wchar_t* record = _wgetenv(L"QDR_ELEVATED_RECORD");
    if (!record) return 0;
    const std::wstring line = shown(verb) + L"|" + shown(file) + L"|" + shown(parameters) + L"|" + shown(directory) +
                              L"|" + std::to_wstring(showCommand) + L"|" +
                              (GetModuleHandleW(L"sspicli.dll") ? L"yes" : L"no") + L"\n";
    if (FILE* out = _wfopen(record, L"ab")) {
        fwrite(line.data(), sizeof(wchar_t), line.size(), out);
        fclose(out);
    }
    INT_PTR result = 42;
    if (FILE* in = _wfopen((std::wstring(record) + L".result").c_str(), L"r")) {
        long long value = 0;
        if (fscanf(in, "%lld", &value) == 1) result = static_cast<INT_PTR>(value);
        fclose(in);
    }
    return result;
}

}  // namespace qdr
