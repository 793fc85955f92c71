// The natives of the Java class VistaFileChooser: the common item dialog for opening or saving,
// with file type filters and extra check boxes whose final states go back to Java.
#include <windows.h>
// After windows.h: the shell's dialog declarations depend on it.
#include <jni.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "holders.h"
#include "support.h"

namespace qdr {

// Builds the exported JNI names of VistaFileChooser's natives, such as initialize0 and
// displayDialog0.
#define QDR_FILE_CHOOSER(name) Java_com_quilder_runtime_installer_platform_win32_VistaFileChooser_##name

namespace {

// Control id of the visual group; the check boxes take ids 1 up to the number of labels, so this
// id stays apart from theirs.
constexpr DWORD kOptionsGroupId = 100000;

using ShCreateItemFromParsingNameFunction = HRESULT(WINAPI*)(const wchar_t*, IBindCtx*, REFIID, void**);
using ShCreateShellItemArrayFromShellItemFunction = HRESULT(WINAPI*)(IShellItem*, REFIID, void**);

// The two shell32 exports this dialog needs: one turns the folder path into an item, the other
// wraps a save result as an item list.
struct ShellItemFunctions {
    ShCreateItemFromParsingNameFunction itemFromPath = nullptr;
    ShCreateShellItemArrayFromShellItemFunction arrayFromItem = nullptr;
};

// Kept once both are found; looked up again while either is missing.
const ShellItemFunctions* shellItemFunctions() {
    static ShellItemFunctions functions;
    if (!functions.itemFromPath || !functions.arrayFromItem) {
        HMODULE shell = LoadLibraryA("shell32.dll");
        functions.itemFromPath = procAddress<ShCreateItemFromParsingNameFunction>(shell, "SHCreateItemFromParsingName");
        functions.arrayFromItem =
            procAddress<ShCreateShellItemArrayFromShellItemFunction>(shell, "SHCreateShellItemArrayFromShellItem");
    }
    // Null unless both were found; displayDialog0 then returns null before any dialog is created.
    return functions.itemFromPath && functions.arrayFromItem ? &functions : nullptr;
}

using qdr::ComPtr;

// Everything displayDialog0 gathered from Java; the text pointers point into its locals and stay
// valid only while it runs.
struct DialogRequest {
    HWND owner;
    const wchar_t* title;
    const wchar_t* okLabel;
    const wchar_t* folder;
    const wchar_t* fileName;
    DWORD addOptions;
    DWORD removeOptions;
    const wchar_t* defaultExtension;
    std::vector<COMDLG_FILTERSPEC> filters;
    jint filterIndex;
};

void addCheckBoxes(IFileDialogCustomize* customize, const std::vector<std::wstring>& labels, const jboolean* states,
                   jsize stateCount) {
    // Two or more boxes are put under an "Options:" group; a single box stands alone.
    const bool grouped = labels.size() >= 2;
    if (grouped) customize->StartVisualGroup(kOptionsGroupId, L"Options:");
    for (std::size_t k = 0; k < labels.size(); ++k) {
        // A box with no matching entry in the state array, or with no array at all, starts
        // unchecked; ids start at 1, matching readCheckBoxes.
        const bool checked = static_cast<jsize>(k) < stateCount && states[k] == JNI_TRUE;
        customize->AddCheckButton(static_cast<DWORD>(k + 1), labels[k].c_str(), checked ? TRUE : FALSE);
    }
    if (grouped) customize->EndVisualGroup();
}

void readCheckBoxes(IFileDialogCustomize* customize, std::size_t labelCount, jboolean* states, jsize stateCount) {
    // Reads back only the boxes that have a slot in the state array; a box whose state cannot be
    // read leaves its slot as Java passed it.
    for (std::size_t k = 0; k < labelCount && static_cast<jsize>(k) < stateCount; ++k) {
        BOOL checked = FALSE;
        if (SUCCEEDED(customize->GetCheckButtonState(static_cast<DWORD>(k + 1), &checked))) {
            states[k] = checked ? JNI_TRUE : JNI_FALSE;
        }
    }
}

void setOptionsAndFileTypes(IFileDialog* dialog, const DialogRequest& request) {
    FILEOPENDIALOGOPTIONS options = 0;
    if (SUCCEEDED(dialog->GetOptions(&options))) {
        // Removal is applied after addition, so a flag in both masks ends cleared; when the
        // current options cannot be read, neither mask is applied.
        dialog->SetOptions((options | request.addOptions) & ~request.removeOptions);
    }
    if (!request.filters.empty()) {
        // The Java filter index counts from 0 and the dialog's from 1, so index 2 selects the
        // third filter through SetFileTypeIndex(3).
        dialog->SetFileTypes(static_cast<UINT>(request.filters.size()), request.filters.data());
        // An index beyond the filters leaves the dialog's own choice, as a negative one does.
        if (request.filterIndex >= 0 && static_cast<std::size_t>(request.filterIndex) < request.filters.size())
            dialog->SetFileTypeIndex(static_cast<UINT>(request.filterIndex) + 1);
    }
}

// Sets the texts, the starting folder and the file name; each null pointer leaves the dialog's own
// default.
void setTextsAndStart(IFileDialog* dialog, const DialogRequest& request, const ShellItemFunctions& shell) {
    if (request.defaultExtension) dialog->SetDefaultExtension(request.defaultExtension);
    if (request.title) dialog->SetTitle(request.title);
    if (request.okLabel) dialog->SetOkButtonLabel(request.okLabel);
    // The dialog must not fall back on the folder it remembered for this application.
    dialog->ClearClientData();
    if (request.folder) {
        ComPtr<IShellItem> folder;
        // A folder the shell cannot parse is skipped, and the dialog then picks its own start
        // folder.
        if (SUCCEEDED(shell.itemFromPath(request.folder, nullptr, IID_IShellItem, folder.putVoid())))
            dialog->SetFolder(folder.get());
    }
    if (request.fileName) dialog->SetFileName(request.fileName);
}

// The chosen items: the one result of a save dialog as a list, the results of an open dialog.
ComPtr<IShellItemArray> chosenItems(IFileDialog* dialog, bool save, const ShellItemFunctions& shell) {
    ComPtr<IShellItemArray> items;
    if (save) {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(item.put())))
            shell.arrayFromItem(item.get(), IID_IShellItemArray, items.putVoid());
    } else {
        // Valid because an open dialog is created with IID_IFileOpenDialog; if GetResults fails,
        // the list stays null.
        static_cast<IFileOpenDialog*>(dialog)->GetResults(items.put());
    }
    return items;
}

// A String array with one slot per chosen item, holding that item's file system path; an item
// without such a path, or whose lookup fails, leaves its slot null.
jobjectArray pathsOf(JNIEnv* env, IShellItemArray* items) {
    DWORD count = 0;
    if (FAILED(items->GetCount(&count))) return nullptr;
    jclass stringClass = env->FindClass("java/lang/String");
    if (!stringClass) return nullptr;
    jobjectArray paths = env->NewObjectArray(static_cast<jsize>(count), stringClass, nullptr);
    // Stops at once when the array could not be made, and null is returned.
    for (DWORD i = 0; paths && i < count; ++i) {
        ComPtr<IShellItem> item;
        if (FAILED(items->GetItemAt(i, item.put()))) continue;
        qdr::UniqueCoTaskMem<wchar_t> path;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, path.put())) && path && *path.get()) {
            const qdr::LocalRef<jstring> text(env, wideToJstring(env, path.get()));
            if (text) env->SetObjectArrayElement(paths, static_cast<jsize>(i), text.get());
        }
    }
    return paths;
}

}  // namespace

extern "C" {

// Initializes COM on the calling thread and ignores the result; displayDialog0 creates its dialog
// through COM, which fails on a thread where COM was never initialized.
JNIEXPORT void JNICALL QDR_FILE_CHOOSER(initialize0)(JNIEnv*, jclass) { CoInitialize(nullptr); }

// Shows an open or save dialog and returns the chosen paths, or null when nothing was chosen or
// the dialog could not be made; the final check box states are written back into checkBoxStates.
JNIEXPORT jobjectArray JNICALL QDR_FILE_CHOOSER(displayDialog0)(
    JNIEnv* env, jclass, jlong owner, jstring title, jstring okLabel, jstring folder, jstring fileName, jint addOptions,
    jint removeOptions, jboolean save, jstring defaultExtension, jobjectArray filterNames, jobjectArray filterPatterns,
    jint filterIndex, jobjectArray checkBoxLabels, jbooleanArray checkBoxStates) {
    const WideArgument titleText(env, title);
    const WideArgument okText(env, okLabel);
    const WideArgument folderPath(env, folder);
    const WideArgument fileNameText(env, fileName);
    const WideArgument extension(env, defaultExtension);
    const std::vector<std::wstring> names = wideStrings(env, filterNames);
    const std::vector<std::wstring> patterns = wideStrings(env, filterPatterns);
    const std::vector<std::wstring> labels = wideStrings(env, checkBoxLabels);
    // A pattern array shorter than the names leaves the names without a pattern out.
    DialogRequest request = {reinterpret_cast<HWND>(static_cast<INT_PTR>(owner)),
                             titleText.get(),
                             okText.get(),
                             folderPath.get(),
                             fileNameText.get(),
                             static_cast<DWORD>(addOptions),
                             static_cast<DWORD>(removeOptions),
                             extension.get(),
                             {},
                             filterIndex};
    // Each filter points into names and patterns, which live until this function returns.
    for (std::size_t i = 0; i < names.size() && i < patterns.size(); ++i) {
        request.filters.push_back({names[i].c_str(), patterns[i].c_str()});
    }
    // A handle that no longer names a window is dropped, so the dialog is shown without an owner.
    if (request.owner && !IsWindow(request.owner)) request.owner = nullptr;

    const ShellItemFunctions* shell = shellItemFunctions();
    if (!shell) return nullptr;
    ComPtr<IFileDialog> dialog;
    // The open dialog is asked for IFileOpenDialog so that chosenItems may cast it back.
    const HRESULT created =
        save ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IFileDialog, dialog.putVoid())
             : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IFileOpenDialog, dialog.putVoid());
    if (FAILED(created) || !dialog) return nullptr;

    const jsize stateCount = checkBoxStates ? env->GetArrayLength(checkBoxStates) : 0;
    // The states are taken only after the last early return, so each path that takes them also
    // releases them at the end.
    jboolean* states = checkBoxStates ? env->GetBooleanArrayElements(checkBoxStates, nullptr) : nullptr;
    setOptionsAndFileTypes(dialog.get(), request);
    ComPtr<IFileDialogCustomize> customize;
    if (!labels.empty() && SUCCEEDED(dialog->QueryInterface(IID_IFileDialogCustomize, customize.putVoid()))) {
        addCheckBoxes(customize.get(), labels, states, stateCount);
    }
    setTextsAndStart(dialog.get(), request, *shell);

    ComPtr<IShellItemArray> items;
    // Show also fails when the user cancels; then neither the boxes nor the items are read, and
    // null is returned.
    if (SUCCEEDED(dialog->Show(request.owner))) {
        if (customize) readCheckBoxes(customize.get(), labels.size(), states, stateCount);
        items = chosenItems(dialog.get(), save == JNI_TRUE, *shell);
    }
    // The dialog goes before the paths are read, as it always has.
    customize.reset();
    dialog.reset();
    // Mode 0 copies the final states back into the Java array and frees any copy.
    if (states) env->ReleaseBooleanArrayElements(checkBoxStates, states, 0);
    return items ? pathsOf(env, items.get()) : nullptr;
}

}  // extern "C"

}  // namespace qdr
