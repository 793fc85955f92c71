// Helpers shared by the natives and the launcher.
#pragma once

#include <jni.h>
#include <windows.h>

#include <string>
#include <vector>

// Loads the shell's support libraries "davhlpr.dll" and "fwbase.dll" by bare name, once per
// process, before anything can plant them in the current directory. Results are ignored and the
// modules stay loaded.
void preloadShellDependencies();

// Enables or disables a privilege of the current process's token; true only when Windows reports
// that the change was made in full.
bool setTokenPrivilege(const wchar_t* privilege, bool enable);

// The string SID of the user this process runs as; empty when its token cannot be read.
std::wstring currentUserSid();

// A protected DACL as SDDL (nothing inherited from the parent) that gives full access to `userSid`,
// SYSTEM and the Administrators only; `inheritance` holds the entries' inheritance flags ("OICI").
std::wstring ownerOnlySddl(const std::wstring& userSid, const wchar_t* inheritance = L"");

// An export of `module` as a typed function pointer, or nullptr.
template <typename Function>
Function procAddress(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A new NUL-terminated UTF-16 copy of a Java string (cut at an embedded U+0000), or nullptr for a
// null reference. The caller frees it with delete[].
wchar_t* jstringToWide(JNIEnv* env, jstring text);
// jstringToWide's copy, freed with this object; null for a null reference.
class WideArgument {
   public:
    WideArgument(JNIEnv* env, jstring text) : text_(jstringToWide(env, text)) {}
    ~WideArgument() { delete[] text_; }
    WideArgument(const WideArgument&) = delete;
    WideArgument& operator=(const WideArgument&) = delete;
    const wchar_t* get() const { return text_; }
    bool null() const { return text_ == nullptr; }

   private:
    wchar_t* text_;
};

// The elements of a String[] as UTF-16 texts, a null element as the empty text; empty for a null
// array.
std::vector<std::wstring> wideStrings(JNIEnv* env, jobjectArray array);

// The Java string of a NUL-terminated UTF-16 text.
jstring wideToJstring(JNIEnv* env, const wchar_t* text);
// A String[] of the texts in their order; each string's local reference goes as soon as the array
// holds it, so that any number of texts fits the native's frame. nullptr when the array or a string
// cannot be made (an exception is then pending).
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts);

// SHChangeNotify and ShellExecuteW, bound at run time from shell32.dll; false until both are found.
bool loadShellEntryPoints();
void notifyShellChange(LONG eventId, UINT flags, const void* item1, const void* item2);
// ShellExecuteW's result as an integer, 0 when the shell cannot be reached.
INT_PTR shellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand);
