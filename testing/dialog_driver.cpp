// Drives a dialog of another process as a user would, for the tests of the dialog natives:
//   dialog_driver <window title> <action>...
// It waits up to 30 s for a visible top-level window with that exact title, then runs the actions
// in order on it (or on the windows they name):
//   wait:<ms>           lets the dialog settle
//   text:<text>         types the text into the focused edit control (the file name box)
//   check:<label>       clicks the check box with that label (ignoring '&')
//   press:<label>       clicks the button with that label (ignoring '&')
//   escape              presses Escape in the dialog
//   close               clicks the dialog's close box
//   controls:<file>     writes "class|text" of every child window, one per line (UTF-8)
//   shot:<file.png>     saves a picture of the window as PNG
// Exit code 0 when the window was found and every action found its control, else 1, with the
// reason on standard error.
#include <windows.h>
// After windows.h: GDI+ builds on the COM declarations.
#include <objidl.h>
// After objidl.h.
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kFindTimeoutMs = 30000;
constexpr DWORD kPollMs = 100;

std::wstring withoutAmpersands(const std::wstring& text) {
    std::wstring plain;
    for (wchar_t c : text) {
        if (c != L'&') plain += c;
    }
    return plain;
}

// Asked of the window itself: for a window of another process GetWindowText gives only its
// caption, not what a combo box shows.
std::wstring windowText(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &copied);
    text[1023] = L'\0';
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

struct TitleSearch {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<TitleSearch*>(data);
    if (IsWindowVisible(window) && windowText(window) == search->title) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND waitForWindow(const wchar_t* title) {
    for (DWORD waited = 0; waited < kFindTimeoutMs; waited += kPollMs) {
        TitleSearch search = {title, nullptr};
        EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(kPollMs);
    }
    return nullptr;
}

std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM data) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND buttonLabelled(HWND dialog, const std::wstring& label) {
    for (HWND child : descendants(dialog)) {
        if (IsWindowVisible(child) && withoutAmpersands(windowText(child)) == withoutAmpersands(label)) return child;
    }
    return nullptr;
}

// The window that has the keyboard focus in the dialog's thread, else the dialog.
HWND focusOf(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
    return GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : dialog;
}

// Posted to the focused control, the key goes through the dialog's own message loop as typed.
void pressKey(HWND dialog, WPARAM key) {
    HWND target = focusOf(dialog);
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

bool typeText(HWND dialog, const std::wstring& text) {
    HWND focus = focusOf(dialog);
    if (focus == dialog) return false;
    SendMessageW(focus, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return true;
}

bool writeControls(HWND dialog, const std::wstring& path) {
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return false;
    for (HWND child : descendants(dialog)) {
        const std::wstring line = className(child) + L"|" + windowText(child) + L"\n";
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
        fputs(utf8.c_str(), out);
    }
    fclose(out);
    return true;
}

bool pngEncoder(CLSID& encoder) {
    UINT count = 0;
    UINT bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    std::vector<unsigned char> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, encoders);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(encoders[i].MimeType, L"image/png") == 0) {
            encoder = encoders[i].Clsid;
            return true;
        }
    }
    return false;
}

// Copies the window's area of the screen, as the user sees it.
bool saveShot(HWND dialog, const std::wstring& path) {
    RECT area;
    GetWindowRect(dialog, &area);
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    SelectObject(memory, old);
    bool saved = false;
    {
        Gdiplus::Bitmap picture(bitmap, nullptr);
        CLSID encoder;
        saved = pngEncoder(encoder) && picture.Save(path.c_str(), &encoder, nullptr) == Gdiplus::Ok;
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

bool startsWith(const std::wstring& text, const wchar_t* prefix, std::wstring& rest) {
    const std::size_t length = wcslen(prefix);
    if (text.compare(0, length, prefix) != 0) return false;
    rest = text.substr(length);
    return true;
}

bool runAction(HWND dialog, const std::wstring& action) {
    std::wstring value;
    if (startsWith(action, L"wait:", value)) {
        Sleep(static_cast<DWORD>(_wtoi(value.c_str())));
        return true;
    }
    if (startsWith(action, L"text:", value)) return typeText(dialog, value);
    if (startsWith(action, L"check:", value) || startsWith(action, L"press:", value)) {
        HWND button = buttonLabelled(dialog, value);
        if (!button) return false;
        SendMessageW(button, BM_CLICK, 0, 0);
        return true;
    }
    if (action == L"escape") {
        pressKey(dialog, VK_ESCAPE);
        return true;
    }
    if (action == L"close") {
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    if (startsWith(action, L"controls:", value)) return writeControls(dialog, value);
    if (startsWith(action, L"shot:", value)) return saveShot(dialog, value);
    return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fputs("usage: dialog_driver <window title> <action>...\n", stderr);
        return 1;
    }
    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);
    HWND dialog = waitForWindow(argv[1]);
    if (!dialog) {
        fwprintf(stderr, L"no window titled \"%ls\"\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        if (!runAction(dialog, argv[i])) {
            fwprintf(stderr, L"action failed: %ls\n", argv[i]);
            return 1;
        }
    }
    Gdiplus::GdiplusShutdown(token);
    return 0;
}
