// The natives of the Java class ShellLink: shortcut files made through the shell's COM link object,
// the run-as-administrator mark, shell change notifications and COM set-up of the calling thread.
#include <jni.h>
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "holders.h"
#include "shelllink.h"
#include "support.h"

namespace qdr {

#define QDR_SHELLLINK(name) Java_com_quilder_runtime_installer_platform_win32_ShellLink_##name

namespace {

template <typename Interface>
using ComRef = qdr::ComPtr<Interface>;

template <typename Interface>
ComRef<Interface> queryInterface(IUnknown* object, REFIID id) {
    ComRef<Interface> result;
    if (FAILED(object->QueryInterface(id, result.putVoid()))) result.reset();
    return result;
}

// The NUL-terminated text a byte array holds, cut at its first NUL or at the array's end (a
// missing terminator is never read past); null for a null array.
template <typename Char>
class ByteArrayText {
   public:
    ByteArrayText(JNIEnv* env, jbyteArray array) {
        if (!array) return;
        jbyte* bytes = env->GetByteArrayElements(array, nullptr);
        if (!bytes) return;
        std::basic_string<Char> copy(static_cast<std::size_t>(env->GetArrayLength(array)) / sizeof(Char), Char{});
        std::memcpy(copy.data(), bytes, copy.size() * sizeof(Char));
        env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
        copy.resize(std::char_traits<Char>::length(copy.c_str()));
        text_ = std::move(copy);
    }
    const Char* get() const { return text_ ? text_->c_str() : nullptr; }

   private:
    std::optional<std::basic_string<Char>> text_;
};

template <typename Char>
struct LinkText {
    const Char* target;
    const Char* directory;
    const Char* icon;
    const Char* arguments;
    const Char* description;
};

// Creates or replaces the link file through the wide or the ANSI link interface; COM must be
// initialised on the calling thread. The setters' own results do not matter; the show command is
// set only when given.
template <typename Link, typename Char>
bool createLink(REFIID linkInterface, const wchar_t* linkPath, const LinkText<Char>& text, bool runAsAdministrator,
                std::optional<int> showCommand) {
    if (!linkPath) return false;
    ComRef<Link> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, linkInterface, link.putVoid())))
        return false;
    link->SetPath(text.target);
    // Wine's shell32 crashes on a null working directory; the link is then saved without one.
    if (text.directory) link->SetWorkingDirectory(text.directory);
    if (text.icon) link->SetIconLocation(text.icon, 0);
    if (text.arguments) link->SetArguments(text.arguments);
    if (text.description) link->SetDescription(text.description);
    if (showCommand) link->SetShowCmd(*showCommand);
    const auto file = queryInterface<IPersistFile>(link.get(), IID_IPersistFile);
    if (!file) return false;
    if (runAsAdministrator && !markRunAsAdministrator(link.get())) return false;
    return SUCCEEDED(file->Save(linkPath, TRUE));
}

}  // namespace

bool markRunAsAdministrator(IUnknown* link) {
    const auto dataList = queryInterface<IShellLinkDataList>(link, IID_IShellLinkDataList);
    if (!dataList) return false;
    DWORD flags = 0;
    return SUCCEEDED(dataList->GetFlags(&flags)) && SUCCEEDED(dataList->SetFlags(flags | SLDF_RUNAS_USER));
}

extern "C" {

// Creates or replaces the shortcut `linkPath` (UTF-16 text throughout); null icon, arguments and
// description are left out. False when the link object or an interface is unavailable (COM not
// initialised on this thread), the run-as mark cannot be set, or the file cannot be saved.
JNIEXPORT jboolean JNICALL QDR_SHELLLINK(createWide0)(JNIEnv* env, jclass, jstring linkPath, jstring target,
                                                      jstring workingDirectory, jstring iconPath, jstring arguments,
                                                      jboolean runAsAdministrator, jstring description,
                                                      jint showCommand) {
    const WideArgument path(env, linkPath), targetText(env, target), directory(env, workingDirectory),
        icon(env, iconPath), argumentText(env, arguments), descriptionText(env, description);
    const LinkText<wchar_t> text{targetText.get(), directory.get(), icon.get(), argumentText.get(),
                                 descriptionText.get()};
    return createLink<IShellLinkW>(IID_IShellLinkW, path.get(), text, runAsAdministrator, showCommand) ? JNI_TRUE
                                                                                                       : JNI_FALSE;
}

// createWide0 through the ANSI interface: the text fields are byte arrays of NUL-terminated text in
// the ANSI code page; the link keeps its default show command. Exported, not registered.
JNIEXPORT jboolean JNICALL QDR_SHELLLINK(create0)(JNIEnv* env, jclass, jstring linkPath, jbyteArray target,
                                                  jbyteArray workingDirectory, jbyteArray iconPath,
                                                  jbyteArray arguments, jboolean runAsAdministrator,
                                                  jbyteArray description) {
    const WideArgument path(env, linkPath);
    const ByteArrayText<char> targetText(env, target), directory(env, workingDirectory), icon(env, iconPath),
        argumentText(env, arguments), descriptionText(env, description);
    const LinkText<char> text{targetText.get(), directory.get(), icon.get(), argumentText.get(), descriptionText.get()};
    return createLink<IShellLinkA>(IID_IShellLinkA, path.get(), text, runAsAdministrator, std::nullopt) ? JNI_TRUE
                                                                                                        : JNI_FALSE;
}

// Tells the shell that `createdItem` was created and `folder` changed; both are byte arrays of
// NUL-terminated UTF-16LE text. A null path skips its notification. Always true.
JNIEXPORT jboolean JNICALL QDR_SHELLLINK(changeNotify0)(JNIEnv* env, jclass, jbyteArray createdItem,
                                                        jbyteArray folder) {
    const ByteArrayText<wchar_t> item(env, createdItem), directory(env, folder);
    if (item.get()) notifyShellChange(SHCNE_CREATE, SHCNF_PATHW, item.get(), nullptr);
    if (directory.get()) notifyShellChange(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, directory.get(), nullptr);
    return JNI_TRUE;
}

// Initialises COM on the calling thread; true whatever CoInitialize returned.
JNIEXPORT jboolean JNICALL QDR_SHELLLINK(initialize0)(JNIEnv*, jclass) {
    CoInitialize(nullptr);
    return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL QDR_SHELLLINK(uninitialize)(JNIEnv*, jclass) {
    CoUninitialize();
    return JNI_TRUE;
}

}  // extern "C"

}  // namespace qdr
