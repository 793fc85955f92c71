// Both deliverables export exactly the natives of the registration table, create0 and
// registerNatives, read from their export tables on disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>

#include "testsupport.h"

namespace {

using namespace testing_support;

// The expected set is the two fixed names plus one name per QDR_NATIVE entry in native_table.inc;
// the preprocessor pastes each entry's class and method into the JNI-style prefix.
std::set<std::string> designedExports() {
    std::set<std::string> names = {"registerNatives",
                                   "Java_com_quilder_runtime_installer_platform_win32_ShellLink_create0"};
// Each entry of the included table expands to one insert statement, and the macro is undefined
// right after so it affects nothing else.
#define QDR_NATIVE(cls, method, signature) \
    names.insert("Java_com_quilder_runtime_installer_platform_win32_" #cls "_" #method);
#include "native_table.inc"
#undef QDR_NATIVE
    return names;
}

template <typename T>
bool readAt(const std::string& image, std::size_t offset, T& value) {
    // Written as size - offset < sizeof rather than offset + sizeof > size, so a huge offset such
    // as npos cannot overflow; any read that would pass the end returns false instead.
    if (offset > image.size() || image.size() - offset < sizeof value) return false;
    memcpy(&value, image.data() + offset, sizeof value);
    return true;
}

// The file offset of a relative virtual address, through the section that holds it.
std::size_t fileOffset(const std::string& image, std::size_t sections, WORD sectionCount, DWORD rva) {
    for (WORD i = 0; i < sectionCount; ++i) {
        IMAGE_SECTION_HEADER section;
        // Section headers lie one after another from `sections`; a header cut off by the end of
        // the file stops the search.
        if (!readAt(image, sections + i * sizeof section, section)) break;
        // Only the raw data of a section counts, so an RVA in a section's zero-filled tail gets
        // npos.
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
            return rva - section.VirtualAddress + section.PointerToRawData;
    }
    // npos is later rejected by readAt and by the at >= size test, so an unmapped RVA ends the
    // reading instead of reading garbage.
    return std::string::npos;
}

std::set<std::string> exportedNames(const std::wstring& path) {
    const std::string image = readFile(path);
    IMAGE_DOS_HEADER dos;
    // The NT headers are read with the 64-bit layout for both the executable and the library.
    IMAGE_NT_HEADERS64 nt;
    std::set<std::string> names;
    // A file too short for the headers gives an empty set, which then fails the comparison with
    // all expected names listed.
    if (!readAt(image, 0, dos) || !readAt(image, dos.e_lfanew, nt)) return names;
    // The section table starts after the optional header, whose size is taken from the file header
    // rather than from sizeof.
    const std::size_t sections =
        dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    const WORD count = nt.FileHeader.NumberOfSections;
    const DWORD exportRva = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
    IMAGE_EXPORT_DIRECTORY directory;
    // An RVA of 0 means the image has no export directory, which also yields an empty set.
    if (exportRva == 0 || !readAt(image, fileOffset(image, sections, count, exportRva), directory)) return names;
    const std::size_t nameTable = fileOffset(image, sections, count, directory.AddressOfNames);
    for (DWORD i = 0; i < directory.NumberOfNames; ++i) {
        DWORD nameRva = 0;
        if (!readAt(image, nameTable + i * sizeof nameRva, nameRva)) break;
        const std::size_t at = fileOffset(image, sections, count, nameRva);
        // Also catches npos from fileOffset.
        if (at >= image.size()) break;
        // strnlen stops at the end of the image when a name has no terminating zero.
        names.insert(std::string(image.c_str() + at, strnlen(image.c_str() + at, image.size() - at)));
    }
    return names;
}

TEST(Exports, BothDeliverablesExportTheTableCreate0AndRegisterNatives) {
    const std::set<std::string> expected = designedExports();
    // 72 is the two fixed names plus the table's entries; because a set drops duplicates, a
    // repeated name would lower the count and stop the test here.
    ASSERT_EQ(expected.size(), 72u);
    const std::wstring setup = QDR_SETUP_EXE;
    // The library is looked for in the directory of the setup executable, everything up to its
    // last backslash.
    const std::wstring library = setup.substr(0, setup.rfind(L'\\')) + L"\\qdrinst.dll";
    for (const std::wstring& deliverable : {setup, library}) {
        // The deliverable's path is streamed into the failure message, so a mismatch says which of
        // the two files differs.
        EXPECT_EQ(exportedNames(deliverable), expected) << narrow(deliverable);
    }
}

}  // namespace
