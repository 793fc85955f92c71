// Drives a dialog of another process as a user would, for the tests of the dialog natives:
//   dialog_driver <window title> <action>...
// It waits up to 60 s for a visible top-level window with that exact title, then runs the actions
// in order on it. Each action first waits (up to 30 s) for the state it needs, never a fixed time:
//   text:<text>         once the focus is in an edit control (the file name box), types the text there
//   check:<label>       once a visible, enabled control with that label (ignoring '&') is there, clicks it
//   press:<label>       the same, for a button
//   escape              presses Escape in the dialog
//   close               clicks the dialog's close box
//   controls:<file>     once the dialog has settled, writes "class|text" of every child window, one per
//                       line (UTF-8)
//   shot:<file.png>     once the dialog has settled, saves a picture of the window as PNG
// A dialog has settled when it and its visible descendants have nothing left to paint and neither its
// picture on the screen (beside a blinking caret) nor its controls change for 3 s; so a shot after a
// check shows the tick.
// Exit code 0 when the window was found and every action was done, else 1, with the reason on
// standard error; the dialog is then closed, so that the program showing it goes on and its test
// can report the failure instead of hanging.
#include <windows.h>
// After windows.h: GDI+ builds on the COM declarations.
#include <objidl.h>
// After objidl.h.
#include <gdiplus.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Generous, for a machine busy with other work: a limit only ends a wait for what never comes.
constexpr DWORD kFindLimitMs = 60000;
constexpr DWORD kStateLimitMs = 30000;
constexpr DWORD kPollMs = 100;
// A settled dialog looks the same for this long, looked at this often. The screen can lag behind a
// window's painting by seconds on a busy machine (2.3 s seen under Wine's virtual desktop).
constexpr DWORD kQuietMs = 3000;
constexpr DWORD kSettleIntervalMs = 250;

struct ScreenDcRelease {
    void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
struct DcDelete {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct BitmapDelete {
    void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using ScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcRelease>;
using MemoryDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDelete>;
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDelete>;

// Asks `reached` every `intervalMs` until it holds or `limitMs` have passed; whether it held.
template <typename Check>
bool pollUntil(DWORD limitMs, DWORD intervalMs, Check reached) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    for (;;) {
        if (reached()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(intervalMs);
    }
}

std::wstring seconds(DWORD ms) { return std::to_wstring(ms / 1000) + L" s"; }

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
    TitleSearch search = {title, nullptr};
    pollUntil(kFindLimitMs, kPollMs, [&] {
        EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
    });
    return search.found;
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

// A control that a click can reach: visible, enabled and labelled `label` (ignoring '&').
HWND readyControl(HWND dialog, const std::wstring& label) {
    for (HWND child : descendants(dialog)) {
        if (IsWindowVisible(child) && IsWindowEnabled(child) &&
            withoutAmpersands(windowText(child)) == withoutAmpersands(label))
            return child;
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

std::wstring typeText(HWND dialog, const std::wstring& text) {
    HWND edit = nullptr;
    const bool focused = pollUntil(kStateLimitMs, kPollMs, [&] {
        edit = focusOf(dialog);
        return _wcsicmp(className(edit).c_str(), L"Edit") == 0;
    });
    if (!focused) return L"the focus was not in an edit control within " + seconds(kStateLimitMs);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return {};
}

std::wstring click(HWND dialog, const std::wstring& label) {
    HWND control = nullptr;
    if (!pollUntil(kStateLimitMs, kPollMs, [&] { return (control = readyControl(dialog, label)) != nullptr; }))
        return L"no visible, enabled control labelled \"" + label + L"\" within " + seconds(kStateLimitMs);
    SendMessageW(control, BM_CLICK, 0, 0);
    return {};
}

// "class|text" of every child window, one per line.
std::wstring controlList(HWND dialog) {
    std::wstring list;
    for (HWND child : descendants(dialog)) list += className(child) + L"|" + windowText(child) + L"\n";
    return list;
}

// What a user sees of the dialog: where it is, its pixels on the screen (32-bit, top row first), where
// in them its caret is, and its controls.
struct Look {
    RECT area{};
    std::vector<std::uint32_t> pixels;
    RECT caret{};
    std::wstring controls;

    int width() const { return area.right - area.left; }
    int height() const { return area.bottom - area.top; }
    // A blinking caret is no change of the dialog.
    bool samePixelsBesideTheCaret(const Look& other) const {
        if (pixels.size() != other.pixels.size()) return false;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const POINT at = {static_cast<LONG>(i % width()), static_cast<LONG>(i / width())};
            if (pixels[i] != other.pixels[i] && !PtInRect(&caret, at)) return false;
        }
        return true;
    }
    bool operator==(const Look& other) const {
        return EqualRect(&area, &other.area) && EqualRect(&caret, &other.caret) && controls == other.controls &&
               samePixelsBesideTheCaret(other);
    }
};

// Copies the window's area of the screen, as the user sees it. Drawing into a bitmap of our own
// (PrintWindow, WM_PRINT) cannot reach across processes under Wine, where GDI handles are per process.
std::vector<std::uint32_t> screenPixels(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ScreenDc screen(GetDC(nullptr));
    MemoryDc memory(CreateCompatibleDC(screen.get()));
    UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), width, height));
    const HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
    BitBlt(memory.get(), 0, 0, width, height, screen.get(), area.left, area.top, SRCCOPY);
    SelectObject(memory.get(), old);
    BITMAPINFO format = {};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    GetDIBits(memory.get(), bitmap.get(), 0, static_cast<UINT>(height), pixels.data(), &format, DIB_RGB_COLORS);
    return pixels;
}

// Where the caret of the dialog's thread is, relative to `area`; empty when there is none.
RECT caretArea(HWND dialog, const RECT& area) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    RECT caret = {};
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndCaret) return caret;
    caret = info.rcCaret;
    MapWindowPoints(info.hwndCaret, nullptr, reinterpret_cast<POINT*>(&caret), 2);
    OffsetRect(&caret, -area.left, -area.top);
    return caret;
}

Look lookOf(HWND dialog) {
    Look look;
    GetWindowRect(dialog, &look.area);
    look.pixels = screenPixels(look.area);
    look.caret = caretArea(dialog, look.area);
    look.controls = controlList(dialog);
    return look;
}

// Whether the dialog or one of its visible descendants still has an area to paint. The window
// server keeps the update regions, so this can be asked of another process's windows.
bool paintPending(HWND dialog) {
    if (GetUpdateRect(dialog, nullptr, FALSE)) return true;
    for (HWND child : descendants(dialog)) {
        if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) return true;
    }
    return false;
}

// Whether the dialog's thread answers a message, which it does only once it has run.
bool answersMessages(HWND dialog) {
    DWORD_PTR ignored = 0;
    return SendMessageTimeoutW(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kStateLimitMs, &ignored) != 0;
}

// Waits until the dialog has settled and gives its look then. Each look waits for the dialog's thread
// to answer a message: looks the same only because that thread has not run would prove nothing.
std::wstring waitUntilSettled(HWND dialog, Look& settled) {
    std::wstring state;
    int sameLooks = 0;
    const bool reached = pollUntil(kStateLimitMs, kSettleIntervalMs, [&] {
        if (!IsWindowVisible(dialog)) {
            state = L"it is not visible";
        } else if (paintPending(dialog)) {
            state = L"it still has areas to paint";
        } else if (!answersMessages(dialog)) {
            state = L"it does not answer messages";
        } else {
            Look look = lookOf(dialog);
            sameLooks = sameLooks > 0 && look == settled ? sameLooks + 1 : 1;
            settled = std::move(look);
            state = L"its picture or its controls still change";
            return sameLooks > static_cast<int>(kQuietMs / kSettleIntervalMs);
        }
        sameLooks = 0;
        return false;
    });
    if (!reached) return L"the dialog did not settle within " + seconds(kStateLimitMs) + L": " + state;
    return {};
}

std::wstring writeControls(HWND dialog, const std::wstring& path) {
    Look look;
    if (std::wstring failure = waitUntilSettled(dialog, look); !failure.empty()) return failure;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return L"cannot create " + path;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, look.controls.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, look.controls.c_str(), -1, utf8.data(), bytes, nullptr, nullptr);
    fputs(utf8.c_str(), out);
    fclose(out);
    return {};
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

std::wstring saveShot(HWND dialog, const std::wstring& path) {
    Look look;
    if (std::wstring failure = waitUntilSettled(dialog, look); !failure.empty()) return failure;
    Gdiplus::Bitmap picture(look.width(), look.height(), look.width() * 4, PixelFormat32bppRGB,
                            reinterpret_cast<BYTE*>(look.pixels.data()));
    CLSID encoder;
    if (!pngEncoder(encoder) || picture.Save(path.c_str(), &encoder, nullptr) != Gdiplus::Ok)
        return L"cannot save " + path;
    return {};
}

bool startsWith(const std::wstring& text, const wchar_t* prefix, std::wstring& rest) {
    const std::size_t length = wcslen(prefix);
    if (text.compare(0, length, prefix) != 0) return false;
    rest = text.substr(length);
    return true;
}

// Runs one action; empty when it was done, else why not.
std::wstring runAction(HWND dialog, const std::wstring& action) {
    std::wstring value;
    if (startsWith(action, L"text:", value)) return typeText(dialog, value);
    if (startsWith(action, L"check:", value) || startsWith(action, L"press:", value)) return click(dialog, value);
    if (action == L"escape") {
        pressKey(dialog, VK_ESCAPE);
        return {};
    }
    if (action == L"close") {
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return {};
    }
    if (startsWith(action, L"controls:", value)) return writeControls(dialog, value);
    if (startsWith(action, L"shot:", value)) return saveShot(dialog, value);
    return L"unknown action";
}

// Runs the actions in order; false after the first that could not be done.
bool runActions(HWND dialog, int count, wchar_t** actions) {
    for (int i = 0; i < count; ++i) {
        if (const std::wstring failure = runAction(dialog, actions[i]); !failure.empty()) {
            fwprintf(stderr, L"action failed: %ls: %ls\n", actions[i], failure.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fputs("usage: dialog_driver <window title> <action>...\n", stderr);
        return 1;
    }
    HWND dialog = waitForWindow(argv[1]);
    if (!dialog) {
        fwprintf(stderr, L"no window titled \"%ls\" within %ls\n", argv[1], seconds(kFindLimitMs).c_str());
        return 1;
    }
    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);
    const bool done = runActions(dialog, argc - 2, argv + 2);
    Gdiplus::GdiplusShutdown(token);
    if (!done) PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return done ? 0 : 1;
}
