// The native of the Java class ObjectPicker: the directory object picker for users, groups and
// well-known principals, owned by a window of this process, returning the chosen objects with their
// SIDs as ObjectPicker$Result objects.
#include "objectpicker.h"

#include <jni.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstdio>
#include <string>

#include "holders.h"
#include "support.h"

namespace qdr {

// Builds the exported JNI name of ObjectPicker's native show0.
#define QDR_OBJECT_PICKER(name) Java_com_quilder_runtime_installer_platform_win32_ObjectPicker_##name

namespace {

// Scope types used whenever the picker is not limited to the local computer.
constexpr ULONG kAllScopesButTargetOnly = 0x36F;
// Every uplevel group filter, used when Java asks for groups.
constexpr ULONG kAllGroupFilters = DSOP_FILTER_BUILTIN_GROUPS | DSOP_FILTER_UNIVERSAL_GROUPS_DL |
                                   DSOP_FILTER_UNIVERSAL_GROUPS_SE | DSOP_FILTER_GLOBAL_GROUPS_DL |
                                   DSOP_FILTER_GLOBAL_GROUPS_SE | DSOP_FILTER_DOMAIN_LOCAL_GROUPS_DL |
                                   DSOP_FILTER_DOMAIN_LOCAL_GROUPS_SE;
constexpr DWORD kConsoleTitleUnits = 8192;
// Pause after retitling the console, before searching for the new title.
constexpr DWORD kTitleSettleMs = 40;
// This class must have a constructor taking five Strings: name, ADs path, class, user principal
// name and SID.
constexpr const char* kResultClass = "com/quilder/runtime/installer/platform/win32/ObjectPicker$Result";

using ConvertSidToStringSidFunction = BOOL(WINAPI*)(PSID, wchar_t**);

// Looked up in advapi32 until it is found; show0 refuses to run without it.
ConvertSidToStringSidFunction convertSidToStringSid() {
    static ConvertSidToStringSidFunction function = nullptr;
    if (!function) {
        function =
            procAddress<ConvertSidToStringSidFunction>(GetModuleHandleW(L"advapi32.dll"), "ConvertSidToStringSidW");
    }
    return function;
}

// The console window is found by giving the console a title nobody else has, once per process.
HWND findConsoleWindow() {
    std::wstring oldTitle(kConsoleTitleUnits, L'\0');
    // A length of 0, meaning no console or an empty title, means no console window is looked for.
    const DWORD length = GetConsoleTitleW(oldTitle.data(), kConsoleTitleUnits);
    if (length == 0) return nullptr;
    oldTitle.resize(wcsnlen(oldTitle.c_str(), kConsoleTitleUnits));
    // The tick count and process id, as in "123456/4242", make a title that no other window is
    // expected to carry.
    const std::wstring uniqueTitle = std::to_wstring(static_cast<int>(GetTickCount())) + L"/" +
                                     std::to_wstring(static_cast<int>(GetCurrentProcessId()));
    SetConsoleTitleW(uniqueTitle.c_str());
    // Gives the new title time to reach the console window before FindWindowW searches for it.
    Sleep(kTitleSettleMs);
    HWND console = FindWindowW(nullptr, uniqueTitle.c_str());
    // The old title is restored whether or not the window was found.
    SetConsoleTitleW(oldTitle.c_str());
    return console;
}

HWND consoleWindow() {
    // Searched once; a console attached after the first call is never found.
    static const HWND console = findConsoleWindow();
    return console;
}

// State of one EnumWindows pass: the process to match, its console to skip, and the latest match.
struct OwnerSearch {
    DWORD processId;
    HWND console;
    HWND candidate;
};

BOOL CALLBACK considerOwner(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<OwnerSearch*>(data);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && IsWindowVisible(window) && window != search->console) {
        search->candidate = window;
    }
    // Always continues, so the last matching window of the enumeration is the one kept.
    return TRUE;
}

// The last visible top-level window of this process, else its console window, else none.
HWND findOwnerWindow() {
    OwnerSearch search = {GetCurrentProcessId(), consoleWindow(), nullptr};
    EnumWindows(considerOwner, reinterpret_cast<LPARAM>(&search));
    return search.candidate ? search.candidate : search.console;
}

jstring optionalString(JNIEnv* env, const wchar_t* text) { return text ? wideToJstring(env, text) : nullptr; }

// The SID string of the fetched objectSID attribute, a byte safe array; empty when absent.
std::wstring sidOf(const DS_SELECTION& selection, ULONG fetchedAttributes) {
    // Only the first fetched attribute is read, since buildPickerInitialization requests objectSID
    // alone.
    if (fetchedAttributes < 1 || !selection.pvarFetchedAttributes) return L"";
    const VARIANT& value = selection.pvarFetchedAttributes[0];
    if (value.vt != (VT_ARRAY | VT_UI1) || !value.parray) return L"";
    void* bytes = nullptr;
    if (FAILED(SafeArrayAccessData(value.parray, &bytes))) return L"";
    std::wstring text;
    wchar_t* converted = nullptr;
    // The text is copied into `text` before `owned` goes out of scope; the array is unaccessed on
    // every path after a successful access.
    if (IsValidSid(bytes) && convertSidToStringSid()(bytes, &converted)) {
        const qdr::UniqueLocal<wchar_t> owned(converted);
        text = converted;
    }
    SafeArrayUnaccessData(value.parray);
    return text;
}

jobjectArray resultsOf(JNIEnv* env, const DS_SELECTION_LIST& list) {
    jclass resultClass = env->FindClass(kResultClass);
    if (!resultClass) return nullptr;
    jmethodID constructor = env->GetMethodID(
        resultClass, "<init>",
        "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    if (!constructor) return nullptr;
    // One slot per selected object; a slot stays null when its Result could not be built.
    jobjectArray results = env->NewObjectArray(static_cast<jsize>(list.cItems), resultClass, nullptr);
    if (!results) return nullptr;
    for (ULONG i = 0; i < list.cItems; ++i) {
        const DS_SELECTION& selection = list.aDsSelection[i];
        const std::wstring sid = sidOf(selection, list.cFetchedAttributes);
        const qdr::LocalRef<jstring> name(env, optionalString(env, selection.pwzName)),
            path(env, optionalString(env, selection.pwzADsPath)), type(env, optionalString(env, selection.pwzClass)),
            principal(env, optionalString(env, selection.pwzUPN)),
            sidText(env, sid.empty() ? nullptr : wideToJstring(env, sid.c_str()));
        const qdr::LocalRef<> result(env, env->NewObject(resultClass, constructor, name.get(), path.get(), type.get(),
                                                         principal.get(), sidText.get()));
        // An exception from the constructor is cleared, so the remaining objects are still
        // converted.
        if (env->ExceptionCheck()) env->ExceptionClear();
        if (result) env->SetObjectArrayElement(results, static_cast<jsize>(i), result.get());
    }
    return results;
}

// Shows the picker owned by `owner` and turns the chosen objects into Java results.
jobjectArray pick(JNIEnv* env, HWND owner, const PickerRequest& request) {
    qdr::ComPtr<IDsObjectPicker> picker;
    if (FAILED(CoCreateInstance(CLSID_DsObjectPicker, nullptr, CLSCTX_INPROC_SERVER, IID_IDsObjectPicker,
                                picker.putVoid()))) {
        return nullptr;
    }
    PickerInitialization data;
    buildPickerInitialization(request, data);
    jobjectArray results = nullptr;
    qdr::ComPtr<IDataObject> selected;
    // InvokeDialog returns S_FALSE when the user cancels, and that path ends here with null.
    if (SUCCEEDED(picker->Initialize(&data.init)) && picker->InvokeDialog(owner, selected.put()) == S_OK && selected) {
        // The selection comes as a DS_SELECTION_LIST in global memory, under this registered
        // clipboard format.
        FORMATETC format = {static_cast<CLIPFORMAT>(RegisterClipboardFormatW(CFSTR_DSOP_DS_SELECTION_LIST)), nullptr,
                            DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium = {};
        if (SUCCEEDED(selected->GetData(&format, &medium))) {
            // The memory stays locked only while the Java results are built.
            if (const auto* list = static_cast<const DS_SELECTION_LIST*>(GlobalLock(medium.hGlobal))) {
                results = resultsOf(env, *list);
                GlobalUnlock(medium.hGlobal);
            }
            // Frees the storage medium that GetData filled.
            ReleaseStgMedium(&medium);
        }
    }
    return results;
}

}  // namespace

// Fills `data` so that data.init points at its own scope and attribute fields; `data` must stay in
// place and alive until Initialize has used it.
void buildPickerInitialization(const PickerRequest& request, PickerInitialization& data) {
    // Zeroing first leaves every unset field at 0.
    data = {};
    DSOP_SCOPE_INIT_INFO& scope = data.scope;
    scope.cbSize = sizeof scope;
    scope.flType = request.localComputerOnly ? DSOP_SCOPE_TYPE_TARGET_COMPUTER : kAllScopesButTargetOnly;
    scope.flScope = DSOP_SCOPE_FLAG_DEFAULT_FILTER_USERS | DSOP_SCOPE_FLAG_DEFAULT_FILTER_GROUPS;
    // Groups alone give every uplevel group filter and, for downlevel, local and global groups.
    ULONG uplevel = request.groups ? kAllGroupFilters : 0;
    if (request.users) uplevel |= DSOP_FILTER_USERS;
    if (request.wellKnownPrincipals) uplevel |= DSOP_FILTER_WELL_KNOWN_PRINCIPALS;
    scope.FilterFlags.Uplevel.flBothModes = uplevel;
    ULONG downlevel = request.groups ? DSOP_DOWNLEVEL_FILTER_LOCAL_GROUPS | DSOP_DOWNLEVEL_FILTER_GLOBAL_GROUPS : 0;
    if (request.users) downlevel |= DSOP_DOWNLEVEL_FILTER_USERS;
    // Well-known principals without groups limit the downlevel set to SYSTEM, local service and
    // network service; with groups, all well-known SIDs are offered.
    if (request.wellKnownPrincipals) {
        downlevel |= request.groups ? DSOP_DOWNLEVEL_FILTER_ALL_WELLKNOWN_SIDS
                                    : DSOP_DOWNLEVEL_FILTER_SYSTEM | DSOP_DOWNLEVEL_FILTER_LOCAL_SERVICE |
                                          DSOP_DOWNLEVEL_FILTER_NETWORK_SERVICE;
    }
    scope.FilterFlags.flDownlevel = downlevel;
    data.attributes[0] = L"objectSID";
    DSOP_INIT_INFO& init = data.init;
    init.cbSize = sizeof init;
    init.cDsScopeInfos = 1;
    init.aDsScopeInfos = &data.scope;
    // Without multiple selection, the picker returns at most one object.
    init.flOptions = request.multipleSelection ? DSOP_FLAG_MULTISELECT : 0;
    init.cAttributesToFetch = 1;
    init.apwzAttributeNames = data.attributes;
}

extern "C" {

JNIEXPORT jobjectArray JNICALL QDR_OBJECT_PICKER(show0)(JNIEnv* env, jclass, jboolean multipleSelection,
                                                        jboolean groups, jboolean users, jboolean wellKnownPrincipals,
                                                        jboolean localComputerOnly) {
    // The SID converter is checked first because sidOf calls it without a check.
    if (!convertSidToStringSid()) return nullptr;
    HWND owner = findOwnerWindow();
    // With no window of its own to own the picker, the call prints a line and returns null.
    if (!owner) {
        printf("could not find window\n");
        fflush(stdout);
        return nullptr;
    }
    // A thread already initialized gets S_FALSE, which passes and is balanced by CoUninitialize; a
    // thread in another COM mode gets null.
    if (FAILED(CoInitialize(nullptr))) return nullptr;
    const PickerRequest request = {multipleSelection == JNI_TRUE, groups == JNI_TRUE, users == JNI_TRUE,
                                   wellKnownPrincipals == JNI_TRUE, localComputerOnly == JNI_TRUE};
    jobjectArray results = pick(env, owner, request);
    CoUninitialize();
    fflush(stdout);
    return results;
}

}  // extern "C"

}  // namespace qdr
