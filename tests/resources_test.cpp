// Reads the resources back out of the built qdrsetup.exe, so what the resource compiler really
// emitted is checked rather than what the .rc source says.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#ifndef QDR_SETUP_EXE
#error "QDR_SETUP_EXE must name the built qdrsetup.exe as a wide string literal"
#endif

namespace {

// Loaded once as a data image: nothing of the launcher runs, and resources resolve normally.
HMODULE launcherImage() {
    // A function-local static is initialised once, on the first call, even when tests run on
    // several threads. If LoadLibraryExW fails, it stays null for every later call, and SetUp
    // turns that into a failure of each test. Nothing here unloads the image, so the views that
    // resourceBytes returns stay valid for the whole run.
    static const HMODULE image =
        LoadLibraryExW(QDR_SETUP_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    return image;
}

// Returns the raw bytes of the resource with this `type` and numeric `id`, as a view into the
// loaded image sized by SizeofResource. A missing resource, or a failed load or lock, gives an
// empty view, which callers report as "no ... resource".
std::string_view resourceBytes(LPCWSTR type, WORD id) {
    HRSRC info = FindResourceW(launcherImage(), MAKEINTRESOURCEW(id), type);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(launcherImage(), info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    return {static_cast<const char*>(data), SizeofResource(launcherImage(), info)};
}

// Base fixture: every test here, the parameterised dialog tests included, stops at once when the
// launcher image could not be loaded.
class ResourcesTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_NE(launcherImage(), nullptr) << "cannot load the launcher image, error " << GetLastError();
    }
};

// --- Manifest --------------------------------------------------------------------------------

// The whole XML tag ("<...>") that contains `needle`, or empty when there is none.
std::string_view tagContaining(std::string_view xml, std::string_view needle) {
    // Only the first occurrence is used, so a needle must be distinct enough to pick the intended
    // tag.
    const size_t at = xml.find(needle);
    if (at == std::string_view::npos) return {};
    // rfind starts at `at` itself, so a needle that begins with '<' yields its own opening. For
    // "<requestedExecutionLevel", open == at, and the result runs to the first '>' after it.
    const size_t open = xml.rfind('<', at);
    const size_t close = xml.find('>', at);
    if (open == std::string_view::npos || close == std::string_view::npos) return {};
    // The length includes the closing '>': open 10 and close 20 give 11 characters.
    return xml.substr(open, close + 1 - open);
}

// One check against the manifest: the tag holding `tag` must also contain `attribute` as plain
// text. Attribute order and the rest of the tag do not matter.
struct ManifestExpectation {
    const char* tag;        // text that identifies the tag
    const char* attribute;  // what that same tag must also contain
};

// Several rows share one identifying text, so each required attribute is checked on its own and a
// failure names the one that is missing.
const ManifestExpectation kManifest[] = {
    {"name=\"zuruz\"", "<assemblyIdentity"},
    {"name=\"zuruz\"", "processorArchitecture=\"amd64\""},
    {"name=\"zuruz\"", "type=\"win32\""},
    {"<requestedExecutionLevel", "level=\"asInvoker\""},
    {"<requestedExecutionLevel", "uiAccess=\"false\""},
    {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\""},
    {"name=\"Microsoft.Windows.Common-Controls\"", "processorArchitecture=\"amd64\""},
    {"name=\"Microsoft.Windows.Common-Controls\"", "publicKeyToken=\"6595b64144ccf1df\""},
    {"name=\"Microsoft.Windows.Common-Controls\"", "language=\"*\""},
    {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "<supportedOS"},  // Vista
    {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "<supportedOS"},  // 7
    {"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "<supportedOS"},  // 8
    {"{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "<supportedOS"},  // 8.1
    {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "<supportedOS"},  // 10
};

// Each row is traced so a failure says which pair failed. A missing tag stops the whole test
// through ASSERT.
TEST_F(ResourcesTest, ManifestIsResourceOneWithIdentityLevelCommonControlsAndOsList) {
    const std::string_view manifest = resourceBytes(RT_MANIFEST, 1);
    ASSERT_FALSE(manifest.empty()) << "no RT_MANIFEST resource 1";
    for (const ManifestExpectation& e : kManifest) {
        SCOPED_TRACE(std::string(e.tag) + " / " + e.attribute);
        const std::string_view tag = tagContaining(manifest, e.tag);
        ASSERT_FALSE(tag.empty()) << "no tag with " << e.tag;
        EXPECT_NE(tag.find(e.attribute), std::string_view::npos) << std::string(tag);
    }
}

// --- Icon ------------------------------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {  // GRPICONDIRENTRY, the form icons take inside RT_GROUP_ICON
    // With 2-byte packing the entry is 14 bytes, as the group's layout stores it. Natural
    // alignment would pad it to 16 and shift every entry after the first.
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    // Number of the RT_ICON resource that holds this image's data.
    WORD id;
};
#pragma pack(pop)

TEST_F(ResourcesTest, IconGroup1001HoldsSmallMediumAndLargeImages) {
    const std::string_view group = resourceBytes(RT_GROUP_ICON, 1001);
    // The group begins with a 6-byte header (reserved, type, count); fewer bytes means there is no
    // usable group.
    ASSERT_GE(group.size(), 6u) << "no RT_GROUP_ICON resource 1001";
    WORD count = 0;
    // Copied out with memcpy rather than read through a cast, so no alignment of the resource
    // bytes is assumed.
    std::memcpy(&count, group.data() + 4, sizeof count);
    // The group must hold exactly its entries: three images give 6 + 3 * 14 = 48 bytes.
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data() + 6 + i * sizeof entry, sizeof entry);
        SCOPED_TRACE("icon image " + std::to_string(entry.id));
        // The recorded byte count must equal the size of the RT_ICON it names. A missing image
        // reads as size 0 and fails.
        EXPECT_EQ(resourceBytes(RT_ICON, entry.id).size(), entry.bytes);  // the image it names is there
        sizes.push_back(entry.width);
    }
    // Widths are collected in template order, so the images must appear as small, then medium,
    // then large.
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48}));
}

// --- Dialog templates ------------------------------------------------------------------------

// A DLGTEMPLATEEX field that is empty, a 16-bit ordinal (0xFFFF prefix) or a string.
struct NameOrOrdinal {
    // Equality compares both fields, so an empty field read from a template equals both str(L"")
    // and ord(0).
    WORD ordinal = 0;  // 0: a (possibly empty) string
    std::wstring name;
    bool operator==(const NameOrOrdinal&) const = default;
};
NameOrOrdinal ord(WORD v) { return {v, {}}; }
NameOrOrdinal str(const wchar_t* s) { return {0, s}; }

// Google Test finds this through argument-dependent lookup to print values in failure messages.
// Non-ASCII characters are shown as '?'.
void PrintTo(const NameOrOrdinal& v, std::ostream* os) {
    if (v.ordinal != 0) {
        *os << "#" << v.ordinal;
    } else {
        *os << '"';
        for (wchar_t c : v.name) *os << static_cast<char>(c < 0x80 ? c : '?');
        *os << '"';
    }
}

// Window class names are matched without regard to case, and windres upper-cases the ones it
// writes, so only class names are compared that way.
bool sameClass(const NameOrOrdinal& a, const NameOrOrdinal& b) {
    // Ordinals must match exactly. For names (ordinal 0), CompareStringOrdinal with -1 lengths and
    // TRUE compares the null-terminated strings ignoring case. Two ordinals compare empty names,
    // which are equal.
    return a.ordinal == b.ordinal && CompareStringOrdinal(a.name.c_str(), -1, b.name.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Sequential little-endian reader over the template; a read past the end sets `failed`.
struct Reader {
    // pos is the offset of the next read, counted from the start of the resource bytes.
    std::string_view bytes;
    size_t pos = 0;
    bool failed = false;

    template <typename T>
    T get() {
        T value{};
        // A short read moves pos to the end, so every later read also fails, and it returns a zero
        // value. Fields read after a failure are therefore zeros or empty, and callers check
        // `failed`.
        if (pos + sizeof(T) > bytes.size()) {
            failed = true;
            pos = bytes.size();
            return value;
        }
        std::memcpy(&value, bytes.data() + pos, sizeof(T));
        pos += sizeof(T);
        return value;
    }
    // Reads UTF-16 characters up to and including the terminating zero. Running off the end
    // returns what was read so far, with `failed` set.
    std::wstring text() {
        std::wstring s;
        for (wchar_t c = get<wchar_t>(); c != 0 && !failed; c = get<wchar_t>()) s += c;
        return s;
    }
    NameOrOrdinal nameOrOrdinal() {
        const WORD first = get<WORD>();
        // 0 marks an empty field and 0xFFFF an ordinal in the next WORD. Anything else is the
        // first character of a string, so pos steps back and the whole string is read.
        if (first == 0) return {};
        if (first == 0xFFFF) return ord(get<WORD>());
        pos -= sizeof(WORD);
        return str(text().c_str());
    }
    // Rounds pos up to a multiple of 4: 37 becomes 40, and 40 stays 40.
    void alignToDword() { pos = (pos + 3) & ~size_t{3}; }
};

// Position and size in dialog units.
struct Box {
    // Read from signed 16-bit fields and widened to int, so the layout sums below cannot overflow.
    int x, y, cx, cy;
};


struct Control {
    DWORD id;
    NameOrOrdinal windowClass;
    DWORD styleMask;  // the bits the table speaks about ...
    DWORD style;      // ... and their required values
    NameOrOrdinal text;
};

// Expected header of one dialog resource, and also the test parameter. style and exStyle must
// match exactly, unlike control styles.
struct Dialog {
    WORD resourceId;
    DWORD style, exStyle;
    NameOrOrdinal windowClass;
    std::wstring title;
    std::vector<Control> controls;
};

// Names each parameter by its resource id in Google Test output, instead of a dump of its bytes.
void PrintTo(const Dialog& d, std::ostream* os) { *os << "dialog " << d.resourceId; }

// A control as the template holds it, with its place.
struct PlacedControl {
    Control control;
    Box box;
};

// Everything parseDialog reads. Only part of it has a counterpart in Dialog; the rest is checked
// against fixed values in MatchesTable.
struct ParsedDialog {
    Dialog header;
    Box box;
    std::vector<PlacedControl> controls;
    WORD dlgVer = 0, signature = 0, pointSize = 0;
    std::wstring typeface;
    NameOrOrdinal menu;
};

Box readBox(Reader& r) {
    Box b;
    b.x = r.get<short>();
    b.y = r.get<short>();
    b.cx = r.get<short>();
    b.cy = r.get<short>();
    return b;
}

// Walks a DLGTEMPLATEEX in its fixed field order. Each read depends on the ones before it, because
// strings and the optional font block vary in length.
ParsedDialog parseDialog(Reader& r) {
    ParsedDialog d;
    d.dlgVer = r.get<WORD>();
    d.signature = r.get<WORD>();
    r.get<DWORD>();  // helpID
    d.header.exStyle = r.get<DWORD>();
    d.header.style = r.get<DWORD>();
    const WORD items = r.get<WORD>();
    d.box = readBox(r);
    d.menu = r.nameOrOrdinal();
    d.header.windowClass = r.nameOrOrdinal();
    d.header.title = r.text();
    // The font block exists only when the style has DS_SETFONT or DS_SHELLFONT; reading it
    // otherwise would consume the first control's bytes.
    if (d.header.style & (DS_SETFONT | DS_SHELLFONT)) {
        d.pointSize = r.get<WORD>();
        r.get<WORD>();  // weight
        r.get<BYTE>();  // italic
        r.get<BYTE>();  // charset
        d.typeface = r.text();
    }
    // Stops at the first failed read, so a truncated template yields fewer controls and leaves
    // `failed` set.
    for (WORD i = 0; i < items && !r.failed; ++i) {
        // Each control item starts on a DWORD boundary after the variable-length data before it.
        r.alignToDword();
        PlacedControl c{};
        r.get<DWORD>();  // helpID
        r.get<DWORD>();  // exStyle
        c.control.style = r.get<DWORD>();
        c.box = readBox(r);
        c.control.id = r.get<DWORD>();
        c.control.windowClass = r.nameOrOrdinal();
        c.control.text = r.nameOrOrdinal();
        // The creation-data length WORD is followed by that many bytes, which are skipped unread.
        r.pos += r.get<WORD>();  // creation data
        d.controls.push_back(c);
    }
    return d;
}

// One-WORD atoms that stand for the system Button, Edit and Static classes in a template. Other
// classes, such as the progress bar, are spelled out as names.
constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;  // predefined class atoms
// Id stored as -1, as for controls that are not addressed by number.
constexpr DWORD kNoId = static_cast<DWORD>(-1);
constexpr DWORD kVisibleChild = WS_CHILD | WS_VISIBLE;

// Masks name the style bits each table row constrains; bits outside a mask may take any value.
constexpr DWORD kTextMask = kVisibleChild | WS_GROUP | SS_NOPREFIX | SS_TYPEMASK;
constexpr DWORD kButtonMask = kVisibleChild | BS_TYPEMASK;
constexpr DWORD kStaticMask = kVisibleChild | SS_TYPEMASK;
constexpr DWORD kPushButton = kVisibleChild | BS_PUSHBUTTON;
constexpr DWORD kDefaultButton = kVisibleChild | BS_DEFPUSHBUTTON;
constexpr DWORD kGroupTab = WS_GROUP | WS_TABSTOP;
constexpr DWORD kEditStyle = kVisibleChild | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY;

// The icon's text field is ordinal 1001, the same number as the RT_GROUP_ICON checked above.
const Control kIcon{kNoId, ord(kStatic), kStaticMask, kVisibleChild | SS_ICON, ord(1001)};

// Rows are compared with the template's controls by position, so their order matters.
const std::vector<Control> kErrorControls = {
    {IDCANCEL, ord(kButton), kButtonMask, kDefaultButton, str(L"@MSG_ERROR_DIALOG_OK@")},
    {1000, ord(kEdit), kEditStyle, kEditStyle, str(L"")},
    {1001, ord(kStatic), kStaticMask, kVisibleChild | SS_LEFT, str(L"@MSG_ERROR_DIALOG_TEXT@")},
};

// For id 1002 the mask includes WS_VISIBLE but the required style does not, so that control must
// start hidden. The progress bar is matched by its class name.
const std::vector<Control> kProgressControls = {
    {1003, ord(kStatic), kTextMask, kVisibleChild | WS_GROUP | SS_NOPREFIX, str(L"")},
    {1001, str(L"msctls_progress32"), kVisibleChild | WS_BORDER, kVisibleChild | WS_BORDER, str(L"")},
    {1002, ord(kStatic), kTextMask, WS_CHILD | WS_GROUP | SS_NOPREFIX, str(L"")},
    {IDCANCEL, ord(kButton), kButtonMask | kGroupTab, kPushButton | kGroupTab, str(L"")},
    kIcon,
};

// Only 1004 is the default push button; under kButtonMask, 1005 and Cancel must be plain push
// buttons.
const std::vector<Control> kJrePromptControls = {
    {1004, ord(kButton), kButtonMask, kDefaultButton, str(L"")},
    {1005, ord(kButton), kButtonMask, kPushButton, str(L"")},
    {IDCANCEL, ord(kButton), kButtonMask, kPushButton, str(L"")},
    {1003, ord(kStatic), kStaticMask, kVisibleChild | SS_LEFT, str(L"")},
    kIcon,
};

// Header styles are full values compared exactly, while the class column is compared ignoring
// case.
const Dialog kDialogs[] = {
    {101, 0x80C800C8, 0, str(L""), L"@MSG_ERROR_DIALOG_CAPTION@", kErrorControls},
    {103, 0x00CA00CC, WS_EX_APPWINDOW, str(L"MyDialogClass"), L"", kProgressControls},
    {104, 0x80C800C8, 0, str(L""), L"", kJrePromptControls},
};

// The comparisons are strict, so boxes that only touch do not overlap: {0,0,10,10} and {10,0,5,5}
// give 10 < 10, which is false, so there is no overlap.
bool overlap(const Box& a, const Box& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool isPushButton(const PlacedControl& c) {
    // BS_PUSHBUTTON is 0 and BS_DEFPUSHBUTTON is 1, so `<= BS_DEFPUSHBUTTON` accepts both and
    // rejects every other button type.
    return c.control.windowClass == ord(kButton) && (c.control.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON;
}

// What the screenshots show, said of the template: every control has a size and lies inside the
// dialog, no two overlap, and the push buttons share one size and one row.
void expectSoundLayout(const ParsedDialog& dialog) {
    EXPECT_GT(dialog.box.cx, 0);
    EXPECT_GT(dialog.box.cy, 0);
    std::vector<const PlacedControl*> buttons;
    // Each pair is checked once, because j starts after i.
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const PlacedControl& c = dialog.controls[i];
        SCOPED_TRACE("control id " + std::to_string(static_cast<int>(c.control.id)));
        EXPECT_GT(c.box.cx, 0);
        EXPECT_GT(c.box.cy, 0);
        EXPECT_GE(c.box.x, 0);
        EXPECT_GE(c.box.y, 0);
        // Control boxes are measured from the dialog's client area, so the dialog's width and
        // height bound them.
        EXPECT_LE(c.box.x + c.box.cx, dialog.box.cx) << "beyond the right edge";
        EXPECT_LE(c.box.y + c.box.cy, dialog.box.cy) << "beyond the bottom edge";
        for (std::size_t j = i + 1; j < dialog.controls.size(); ++j)
            EXPECT_FALSE(overlap(c.box, dialog.controls[j].box))
                << "overlaps control id " << static_cast<int>(dialog.controls[j].control.id);
        if (isPushButton(c)) buttons.push_back(&c);
    }
    // Every push button is compared with the first one; when there are none, nothing is compared.
    for (const PlacedControl* button : buttons) {
        EXPECT_EQ(button->box.cx, buttons.front()->box.cx);
        EXPECT_EQ(button->box.cy, buttons.front()->box.cy);
        EXPECT_EQ(button->box.y, buttons.front()->box.y);
    }
}

// Inherits ResourcesTest's check in SetUp and takes one Dialog row as its parameter.
class DialogTemplateTest : public ResourcesTest, public ::testing::WithParamInterface<Dialog> {};

TEST_P(DialogTemplateTest, MatchesTable) {
    const Dialog& want = GetParam();
    Reader reader{resourceBytes(RT_DIALOG, want.resourceId)};
    ASSERT_FALSE(reader.bytes.empty()) << "no RT_DIALOG resource " << want.resourceId;
    const ParsedDialog got = parseDialog(reader);
    // A truncated template would leave zero fields, which would make the comparisons below
    // meaningless.
    ASSERT_FALSE(reader.failed) << "template ends early";

    // Version 1 with signature 0xFFFF marks the extended template layout that parseDialog reads.
    EXPECT_EQ(got.dlgVer, 1);
    EXPECT_EQ(got.signature, 0xFFFF);
    EXPECT_EQ(got.header.style, want.style) << std::hex << "0x" << got.header.style << ", want 0x" << want.style;
    EXPECT_EQ(got.header.exStyle, want.exStyle) << std::hex << "0x" << got.header.exStyle;
    // Every dialog has no menu and an 8-point MS Shell Dlg font, so these are fixed values rather
    // than table columns.
    EXPECT_EQ(got.menu, NameOrOrdinal{});
    EXPECT_PRED2(sameClass, got.header.windowClass, want.windowClass);
    EXPECT_EQ(got.header.title, want.title);
    EXPECT_EQ(got.pointSize, 8);
    EXPECT_EQ(got.typeface, L"MS Shell Dlg");

    // The counts must match before rows are compared by position.
    ASSERT_EQ(got.controls.size(), want.controls.size());
    for (size_t i = 0; i < want.controls.size(); ++i) {
        const Control& w = want.controls[i];
        const Control& g = got.controls[i].control;
        SCOPED_TRACE("control #" + std::to_string(i) + " id " + std::to_string(static_cast<int>(w.id)));
        EXPECT_EQ(g.id, w.id);
        EXPECT_PRED2(sameClass, g.windowClass, w.windowClass);
        // Only the mask's bits are compared. For the error dialog's edit control the mask equals
        // the style, so all those bits must be set while the others are free.
        EXPECT_EQ(g.style & w.styleMask, w.style)
            << std::hex << "style 0x" << g.style << ", want 0x" << w.style << " under mask 0x" << w.styleMask;
        EXPECT_EQ(g.text, w.text);
    }
    expectSoundLayout(got);
}

// Each row becomes its own test, named after its resource id, such as Dialog101.
INSTANTIATE_TEST_SUITE_P(Launcher, DialogTemplateTest, ::testing::ValuesIn(kDialogs),
                         [](const ::testing::TestParamInfo<Dialog>& info) {
                             return "Dialog" + std::to_string(info.param.resourceId);
                         });

}  // namespace
