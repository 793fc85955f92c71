// The natives of the Java class Registry: thin, stateless access to registry keys and values in
// either view. Every native opens its key through openRegistryKey, does one job and closes it.
#include <jni.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "holders.h"
#include "support.h"

namespace qdr {

// Builds the JNI export name of each native of the Java class
// com.quilder.runtime.installer.platform.win32.Registry: QDR_REGISTRY(keyExists0) expands to
// Java_com_quilder_runtime_installer_platform_win32_Registry_keyExists0, the name the JVM binds
// the native by.
#define QDR_REGISTRY(name) Java_com_quilder_runtime_installer_platform_win32_Registry_##name

namespace {

// One size for value data in both directions. getValue0 reads at most this many bytes, and writes
// of strings, multi-strings and binaries are kept within it.
constexpr DWORD kValueBufferBytes = 100000;
// The whole buffer in UTF-16 units, 50,000. A multi-string's units, its final U+0000 included,
// never exceed it.
constexpr std::size_t kMultiStringUnits = kValueBufferBytes / 2;
// One unit is left for the terminating U+0000, so a string of 49,999 units plus its terminator
// takes exactly 100,000 bytes.
constexpr std::size_t kStringUnits = kMultiStringUnits - 1;
// The smallest name buffer namesIn uses, in units, whatever the key reports as its longest name.
constexpr DWORD kEnumNameUnits = 4096;

// The type codes setValue0 takes from Java. They are not the REG_* constants; buildValueData maps
// them to those.
enum TypeCode { kString = 1, kDword = 2, kMultiString = 3, kBinary = 4, kExpandString = 5 };

// Codes 1 to 5 select the predefined hives. Any other code gives nullptr, which openRegistryKey
// and deleteKey0 treat as failure.
HKEY rootKey(jint code) {
    switch (code) {
        case 1:
            return HKEY_CLASSES_ROOT;
        case 2:
            return HKEY_CURRENT_USER;
        case 3:
            return HKEY_LOCAL_MACHINE;
        case 4:
            return HKEY_USERS;
        case 5:
            return HKEY_CURRENT_CONFIG;
        default:
            return nullptr;
    }
}

// read opens with KEY_READ. readAndSet adds KEY_SET_VALUE, which deleting values needs. create
// opens or creates the key with full access.
enum class OpenMode { read, readAndSet, create };

// The key, or none for an unknown root, a null path or a key that does not open.
qdr::UniqueKey openRegistryKey(JNIEnv* env, jint root, jstring path, OpenMode mode, jint view) {
    HKEY parent = rootKey(root);
    if (!parent) return {};
    const WideArgument subKey(env, path);
    if (subKey.null()) return {};
    qdr::UniqueKey key;
    LSTATUS opened;
    // `view` is OR'd into the access mask, so it is 0 for the default view or a flag such as
    // KEY_WOW64_32KEY or KEY_WOW64_64KEY. RegCreateKeyExW also opens a key that already exists and
    // creates any missing keys on the path.
    if (mode == OpenMode::create)
        opened = RegCreateKeyExW(parent, subKey.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view,
                                 nullptr, key.put(), nullptr);
    else
        opened = RegOpenKeyExW(parent, subKey.get(), 0,
                               (mode == OpenMode::read ? KEY_READ : KEY_READ | KEY_SET_VALUE) | view, key.put());
    // Every failure, denied access included, gives an empty key, so callers cannot tell a missing
    // key from an unreadable one.
    if (opened != ERROR_SUCCESS) return {};
    return key;
}

// The units of string data, without one final U+0000; an odd last byte is not a unit.
jstring stringFromData(JNIEnv* env, const BYTE* data, DWORD size) {
    const auto* units = reinterpret_cast<const jchar*>(data);
    // Example: 10 bytes holding "abcd" and a U+0000 give 5 units; the last is dropped and 4
    // remain. 11 bytes also give 5 units, with the odd byte ignored. Only one terminator is
    // removed, so "ab" followed by two U+0000 keeps one.
    jsize length = static_cast<jsize>(size / 2);
    if (length > 0 && units[length - 1] == 0) --length;
    return env->NewString(units, length);
}

// The strings of REG_MULTI_SZ data; every string ends at its U+0000 or at the end of the data.
jobject multiStringFromData(JNIEnv* env, const BYTE* data, DWORD size) {
    const auto* units = reinterpret_cast<const wchar_t*>(data);
    const std::size_t total = size / 2;
    std::vector<std::wstring> strings;
    // The loop runs only while at least one unit follows the current start, so the list's closing
    // U+0000 does not add an empty string. Example: "a", U+0000, "b", U+0000, U+0000 in 10 bytes
    // gives "a" and "b". It then stops at unit 4, because 2*4+2 is not below 10.
    for (std::size_t at = 0; 2 * at + 2 < size;) {
        std::size_t end = at;
        while (end < total && units[end] != 0) ++end;
        strings.emplace_back(units + at, end - at);
        // Steps past the U+0000 that ended this string.
        at = end + 1;
    }
    return newStringArray(env, strings);
}

// Constructs className through the constructor matching `signature`, passing one argument. It
// returns nullptr when the class or constructor is not found, and JNI leaves that lookup's
// exception pending for the Java caller.
jobject newObjectWith(JNIEnv* env, const char* className, const char* signature, jvalue argument) {
    jclass type = env->FindClass(className);
    if (!type) return nullptr;
    jmethodID constructor = env->GetMethodID(type, "<init>", signature);
    return constructor ? env->NewObjectA(type, constructor, &argument) : nullptr;
}

// Maps each value type to a Java object: String for REG_SZ, a String wrapped in
// WinRegistry$ExpandString for REG_EXPAND_SZ, byte[] for REG_BINARY, Integer for REG_DWORD and
// String[] for REG_MULTI_SZ. Every other type gives nullptr.
jobject valueFromData(JNIEnv* env, DWORD type, const BYTE* data, DWORD size) {
    jvalue argument{};
    switch (type) {
        case REG_SZ:
            return stringFromData(env, data, size);
        case REG_EXPAND_SZ:
            argument.l = stringFromData(env, data, size);
            // A null string means NewString failed with an exception pending, so no wrapper is
            // attempted.
            return argument.l ? newObjectWith(env, "com/quilder/api/windows/WinRegistry$ExpandString",
                                              "(Ljava/lang/String;)V", argument)
                              : nullptr;
        case REG_BINARY: {
            jbyteArray bytes = env->NewByteArray(static_cast<jsize>(size));
            // NewByteArray gives null, with an exception pending, when the array cannot be made;
            // that null is returned as it is.
            if (bytes)
                env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(size), reinterpret_cast<const jbyte*>(data));
            return bytes;
        }
        case REG_DWORD: {
            DWORD value = 0;
            // At most four bytes are copied; data shorter than that leaves the remaining bytes
            // zero.
            memcpy(&value, data, size < sizeof value ? size : sizeof value);
            // The unsigned DWORD is reinterpreted as jint, so 0xFFFFFFFF reaches Java as -1.
            argument.i = static_cast<jint>(value);
            return newObjectWith(env, "java/lang/Integer", "(I)V", argument);
        }
        case REG_MULTI_SZ:
            return multiStringFromData(env, data, size);
        default:
            return nullptr;
    }
}

// Returns false for null, so buildValueData rejects a null value under every type code. className
// may be an array descriptor such as "[B".
bool isInstance(JNIEnv* env, jobject value, const char* className) {
    if (!value) return false;
    jclass type = env->FindClass(className);
    return type && env->IsInstanceOf(value, type);
}

// Appends the string's units (at most `limit`) and a U+0000; the number of units appended.
std::size_t appendUnits(JNIEnv* env, jstring text, std::size_t limit, std::vector<wchar_t>& data) {
    const jsize length = env->GetStringLength(text);
    const std::size_t count = static_cast<std::size_t>(length) < limit ? length : limit;
    const std::size_t at = data.size();
    // Growing with U+0000 leaves the terminator in place after the copied units. Example: with 3
    // units already held and a 5-unit string, data grows to 9, with the string at 3 to 7 and
    // U+0000 at 8.
    data.resize(at + count + 1, L'\0');
    env->GetStringRegion(text, 0, static_cast<jsize>(count), reinterpret_cast<jchar*>(data.data() + at));
    return count + 1;
}

// The data of a value to write, by the type code; false when the value does not fit the code.
bool buildValueData(JNIEnv* env, jobject value, jint typeCode, DWORD& registryType, std::vector<BYTE>& bytes) {
    // Holds UTF-16 units for the string types; they become bytes after the switch. The DWORD and
    // binary cases fill `bytes` themselves and return early.
    std::vector<wchar_t> units;
    switch (typeCode) {
        case kString:
        case kExpandString:
            if (!isInstance(env, value, "java/lang/String")) return false;
            // A longer string is cut to 49,999 units, not refused.
            appendUnits(env, static_cast<jstring>(value), kStringUnits, units);
            registryType = typeCode == kString ? REG_SZ : REG_EXPAND_SZ;
            break;
        case kDword: {
            if (!isInstance(env, value, "java/lang/Integer")) return false;
            jclass type = env->FindClass("java/lang/Integer");
            jmethodID intValue = type ? env->GetMethodID(type, "intValue", "()I") : nullptr;
            if (!intValue) return false;
            const jint number = env->CallIntMethod(value, intValue);
            // A Java exception from intValue stays pending, and the write is refused.
            if (env->ExceptionCheck()) return false;
            bytes.resize(sizeof number);
            memcpy(bytes.data(), &number, sizeof number);
            registryType = REG_DWORD;
            return true;
        }
        case kMultiString: {
            if (!isInstance(env, value, "[Ljava/lang/String;")) return false;
            auto array = static_cast<jobjectArray>(value);
            const jsize count = env->GetArrayLength(array);
            for (jsize i = 0; i < count; ++i) {
                const qdr::LocalRef<jstring> element(env, static_cast<jstring>(env->GetObjectArrayElement(array, i)));
                const std::size_t length = element ? env->GetStringLength(element.get()) : 0;
                // A null or empty element is refused, because its U+0000 would follow the previous
                // terminator and end the REG_MULTI_SZ list early. The 2 leaves room for this
                // element's terminator and the list's final one. Example: 49,990 units held plus a
                // 9-unit element gives 50,001, over 50,000, so the whole value is refused.
                if (length == 0 || units.size() + length + 2 > kMultiStringUnits) return false;
                appendUnits(env, element.get(), length, units);
            }
            // The list's closing U+0000. An empty array gives just this one unit.
            units.push_back(L'\0');
            registryType = REG_MULTI_SZ;
            break;
        }
        case kBinary: {
            if (!isInstance(env, value, "[B")) return false;
            auto array = static_cast<jbyteArray>(value);
            const jsize length = env->GetArrayLength(array);
            // Arrays longer than 100,000 bytes are cut to that size.
            bytes.resize(static_cast<std::size_t>(length) < kValueBufferBytes ? length : kValueBufferBytes);
            env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
            registryType = REG_BINARY;
            return true;
        }
        default:
            return false;
    }
    const auto* first = reinterpret_cast<const BYTE*>(units.data());
    // Two bytes per unit, in the little-endian order the registry stores UTF-16 in.
    bytes.assign(first, first + units.size() * sizeof(wchar_t));
    return true;
}

// The names of `key`'s subkeys or values in index order. The buffer holds the longest name the key
// reports; a name that outgrew it meanwhile is skipped, not taken for the end of the list.
std::vector<std::wstring> namesIn(HKEY key, bool values) {
    DWORD longestKey = 0, longestValue = 0;
    // The result is not checked. If the call fails, both lengths stay 0 and the 4,096-unit floor
    // still gives a usable buffer.
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longestKey, nullptr, nullptr, &longestValue, nullptr,
                     nullptr, nullptr);
    // Reported lengths exclude the terminator, hence the one unit added.
    std::vector<wchar_t> name(std::max<DWORD>(values ? longestValue : longestKey, kEnumNameUnits) + 1);
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        // Reset on every pass, because each call overwrites it with the length it found.
        DWORD length = static_cast<DWORD>(name.size());
        const LSTATUS result = values ? RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr)
                                      : RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_MORE_DATA) continue;
        // ERROR_NO_MORE_ITEMS ends the list normally. Any other error ends it too, keeping the
        // names gathered so far.
        if (result != ERROR_SUCCESS) break;
        // On success `length` excludes the terminator, so the copy holds just the name.
        names.emplace_back(name.data(), length);
    }
    return names;
}

using RegDeleteKeyExFunction = LSTATUS(WINAPI*)(HKEY, const wchar_t*, REGSAM, DWORD);

// Deletes `subKey` of `parent` with its whole subtree, deepest and last-enumerated first.
void deleteTree(HKEY parent, const wchar_t* subKey, jint view) {
    qdr::UniqueKey key;
    // A key that does not open is left in place. Its parent then stays too, since RegDeleteKeyW
    // cannot remove a key that still has subkeys.
    if (RegOpenKeyExW(parent, subKey, 0, KEY_READ | view, key.put()) != ERROR_SUCCESS) return;
    const std::vector<std::wstring> children = namesIn(key.get(), false);
    // Each child is removed with its own subtree before its parent is deleted below.
    for (auto child = children.rbegin(); child != children.rend(); ++child) deleteTree(key.get(), child->c_str(), view);
    // Closed before the key itself is deleted.
    key.reset();
    // RegDeleteKeyW works only in the default view. For a non-zero view, RegDeleteKeyExW is looked
    // up at run time and given the view; if advapi32 does not export it, RegDeleteKeyW is used
    // instead. Neither call's result is checked.
    const auto deleteKeyEx =
        view != 0 ? procAddress<RegDeleteKeyExFunction>(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW") : nullptr;
    if (deleteKeyEx)
        deleteKeyEx(parent, subKey, static_cast<REGSAM>(view), 0);
    else
        RegDeleteKeyW(parent, subKey);
}

// True only when the query succeeds and the key has neither subkeys nor values. A failed query
// counts as not empty.
bool keyIsEmpty(HKEY key) {
    DWORD subKeys = 0, values = 0;
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS &&
           subKeys == 0 && values == 0;
}

// The names of a key's subkeys or values in index order; nullptr when the key does not open.
jobjectArray enumerateNames(JNIEnv* env, jint root, jstring path, jint view, bool values) {
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::read, view);
    if (!key) return nullptr;
    // The key is closed when this returns, after its names have been copied.
    return newStringArray(env, namesIn(key.get(), values));
}

}  // namespace

extern "C" {

// Opens for reading, so a key that exists but denies KEY_READ reports false.
JNIEXPORT jboolean JNICALL QDR_REGISTRY(keyExists0)(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    return openRegistryKey(env, root, path, OpenMode::read, view) ? JNI_TRUE : JNI_FALSE;
}

// True both when the key is created and when it already existed. Missing keys on the path are
// created too, and the handle is closed on return.
JNIEXPORT jboolean JNICALL QDR_REGISTRY(createKey0)(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    return openRegistryKey(env, root, path, OpenMode::create, view) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL QDR_REGISTRY(getValue0)(JNIEnv* env, jclass, jint root, jstring path, jstring valueName,
                                                  jint view) {
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::read, view);
    if (!key) return nullptr;
    const WideArgument name(env, valueName);
    // A value larger than 100,000 bytes makes RegQueryValueExW fail with ERROR_MORE_DATA, and null
    // is returned just as for a missing value.
    std::vector<BYTE> data(kValueBufferBytes);
    DWORD type = REG_NONE, size = kValueBufferBytes;
    const LSTATUS read = RegQueryValueExW(key.get(), name.get(), nullptr, &type, data.data(), &size);
    // `size` now holds the bytes actually read, so valueFromData sees only the value's data.
    return read == ERROR_SUCCESS ? valueFromData(env, type, data.data(), size) : nullptr;
}

JNIEXPORT jboolean JNICALL QDR_REGISTRY(setValue0)(JNIEnv* env, jclass, jint root, jstring path, jstring valueName,
                                                   jobject value, jint typeCode, jint view) {
    // Opened in create mode, so writing to a missing key creates the key first. The key stays even
    // when the value is then refused.
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::create, view);
    if (!key) return JNI_FALSE;
    DWORD registryType = REG_NONE;
    std::vector<BYTE> data;
    bool written = false;
    // Returns false for a value that does not match its type code or for an unknown code, and then
    // nothing is written.
    if (buildValueData(env, value, typeCode, registryType, data)) {
        const WideArgument name(env, valueName);
        const DWORD size = static_cast<DWORD>(data.size());
        written = RegSetValueExW(key.get(), name.get(), 0, registryType, data.data(), size) == ERROR_SUCCESS;
        if (!written) {
            const LSTATUS again = RegSetValueExW(key.get(), name.get(), 0, registryType, data.data(), size);
            printf("no success %d\n", static_cast<int>(again));
            fflush(stdout);
        }
    }
    return written ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL QDR_REGISTRY(deleteValue0)(JNIEnv* env, jclass, jint root, jstring path, jstring valueName,
                                                  jint view) {
    // RegDeleteValueW needs KEY_SET_VALUE. A missing key or value is ignored, as is the result of
    // the call.
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::readAndSet, view);
    if (!key) return;
    const WideArgument name(env, valueName);
    RegDeleteValueW(key.get(), name.get());
}

// A null or empty path would name the root itself and empty a whole hive, which no installer
// means; such a call deletes nothing.
JNIEXPORT void JNICALL QDR_REGISTRY(deleteKey0)(JNIEnv* env, jclass, jint root, jstring path, jboolean onlyIfEmpty,
                                                jint view) {
    HKEY parent = rootKey(root);
    const WideArgument subKey(env, path);
    if (!parent || subKey.null() || subKey.get()[0] == L'\0') return;
    // With onlyIfEmpty, a key holding values or subkeys is kept. A key that does not open here is
    // still passed to deleteTree.
    if (onlyIfEmpty) {
        // Closed again before the tree is deleted.
        const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::readAndSet, view);
        if (key && !keyIsEmpty(key.get())) return;
    }
    deleteTree(parent, subKey.get(), view);
}

JNIEXPORT jboolean JNICALL QDR_REGISTRY(saveKey0)(JNIEnv* env, jclass, jint root, jstring path, jstring file,
                                                  jint view) {
    // RegSaveKeyW needs SeBackupPrivilege enabled in the token; the call gives false when it
    // cannot be enabled.
    if (!setTokenPrivilege(L"SeBackupPrivilege", true)) return JNI_FALSE;
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::readAndSet, view);
    if (!key) return JNI_FALSE;
    const WideArgument target(env, file);
    // RegSaveKeyW fails when the target file already exists.
    const bool saved = !target.null() && RegSaveKeyW(key.get(), target.get(), nullptr) == ERROR_SUCCESS;
    return saved ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL QDR_REGISTRY(restoreKey0)(JNIEnv* env, jclass, jint root, jstring path, jstring file,
                                                     jint view) {
    // RegRestoreKeyW needs both privileges enabled.
    if (!setTokenPrivilege(L"SeBackupPrivilege", true) || !setTokenPrivilege(L"SeRestorePrivilege", true))
        return JNI_FALSE;
    // The key is created when missing, so a restore can target a new path.
    const qdr::UniqueKey key = openRegistryKey(env, root, path, OpenMode::create, view);
    if (!key) return JNI_FALSE;
    const WideArgument source(env, file);
    // With flags 0, neither REG_FORCE_RESTORE nor REG_WHOLE_HIVE_VOLATILE applies.
    const bool restored = !source.null() && RegRestoreKeyW(key.get(), source.get(), 0) == ERROR_SUCCESS;
    return restored ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobjectArray JNICALL QDR_REGISTRY(enumSubKeys0)(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    // Subkey names; null when the key does not open for reading.
    return enumerateNames(env, root, path, view, false);
}

JNIEXPORT jobjectArray JNICALL QDR_REGISTRY(enumValues0)(JNIEnv* env, jclass, jint root, jstring path, jint view) {
    // Value names; the default value's empty name may be among them.
    return enumerateNames(env, root, path, view, true);
}

JNIEXPORT void JNICALL QDR_REGISTRY(changeNotifyAssociations0)(JNIEnv*, jclass) {
    // Tells the shell that file associations changed, naming no item.
    notifyShellChange(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

}  // extern "C"

}  // namespace qdr
