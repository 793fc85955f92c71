#include "support.h"

#include <windows.h>
#include <sddl.h>

#include "holders.h"

namespace {
bool shellDependenciesLoaded = false;
}

void preloadShellDependencies() {
    if (shellDependenciesLoaded) return;
    LoadLibraryW(L"davhlpr.dll");
    LoadLibraryW(L"fwbase.dll");
    shellDependenciesLoaded = true;
}

bool setTokenPrivilege(const wchar_t* privilege, bool enable) {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return false;
    TOKEN_PRIVILEGES change{};
    change.PrivilegeCount = 1;
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    LookupPrivilegeValueW(nullptr, privilege, &change.Privileges[0].Luid);
    AdjustTokenPrivileges(token.get(), FALSE, &change, 0, nullptr, nullptr);
    return GetLastError() == ERROR_SUCCESS;
}

namespace {
using ShChangeNotifyFunction = void(WINAPI*)(LONG, UINT, const void*, const void*);
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                int);
ShChangeNotifyFunction shChangeNotify = nullptr;
ShellExecuteFunction shellExecuteW = nullptr;
}  // namespace

wchar_t* jstringToWide(JNIEnv* env, jstring text) {
    if (!text) return nullptr;
    const jchar* chars = env->GetStringChars(text, nullptr);
    const jsize length = env->GetStringLength(text);
    auto* copy = new wchar_t[length + 1];
    jsize i = 0;
    for (; i < length && chars && chars[i] != 0; ++i) copy[i] = static_cast<wchar_t>(chars[i]);
    for (; i <= length; ++i) copy[i] = L'\0';
    if (chars) env->ReleaseStringChars(text, chars);
    return copy;
}

std::vector<std::wstring> wideStrings(JNIEnv* env, jobjectArray array) {
    std::vector<std::wstring> texts;
    const jsize length = array ? env->GetArrayLength(array) : 0;
    for (jsize i = 0; i < length; ++i) {
        const qdr::LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
        const WideArgument text(env, element.get());
        texts.emplace_back(text.null() ? L"" : text.get());
    }
    return texts;
}

jstring wideToJstring(JNIEnv* env, const wchar_t* text) {
    return env->NewString(reinterpret_cast<const jchar*>(text), static_cast<jsize>(wcslen(text)));
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& texts) {
    const qdr::LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!stringClass) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass.get(), nullptr);
    if (!array) return nullptr;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const qdr::LocalRef<jstring> text(
            env, env->NewString(reinterpret_cast<const jchar*>(texts[i].data()), static_cast<jsize>(texts[i].size())));
        if (!text) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), text.get());
    }
    return array;
}

bool loadShellEntryPoints() {
    if (shChangeNotify && shellExecuteW) return true;
    preloadShellDependencies();
    HMODULE shell = LoadLibraryW(L"shell32.dll");
    if (!shell) return false;
    shChangeNotify = procAddress<ShChangeNotifyFunction>(shell, "SHChangeNotify");
    shellExecuteW = procAddress<ShellExecuteFunction>(shell, "ShellExecuteW");
    return shChangeNotify && shellExecuteW;
}

void notifyShellChange(LONG eventId, UINT flags, const void* item1, const void* item2) {
    if (loadShellEntryPoints()) shChangeNotify(eventId, flags, item1, item2);
}

INT_PTR shellExecute(HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                     const wchar_t* directory, int showCommand) {
    if (!loadShellEntryPoints()) return 0;
    return reinterpret_cast<INT_PTR>(shellExecuteW(owner, verb, file, parameters, directory, showCommand));
}

std::wstring currentUserSid() {
    qdr::UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    wchar_t* converted = nullptr;
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &converted))
        return {};
    const qdr::UniqueLocal<wchar_t> text(converted);
    return text.get();
}

std::wstring ownerOnlySddl(const std::wstring& userSid, const wchar_t* inheritance) {
    const std::wstring fullAccess = std::wstring(L"(A;") + inheritance + L";FA;;;";
    return L"D:P" + fullAccess + userSid + L")" + fullAccess + L"SY)" + fullAccess + L"BA)";
}
