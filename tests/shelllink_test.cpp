// The run-as-administrator mark of the shell link natives on a stand-in link object: Wine's link
// object does not keep the mark in the file, so the merge with the link's flags is checked here.
#include "shelllink.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

using namespace qdr;

namespace {

// A link object that offers (or not) a data list whose flag calls give the configured results.
class StandInLink : public IShellLinkDataList {
   public:
    bool offersDataList = true;
    DWORD flags = 0xdeadbeef;
    HRESULT getResult = S_OK;
    HRESULT setResult = S_OK;
    std::vector<DWORD> flagsSet;
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** result) override {
        if (IsEqualIID(id, IID_IUnknown) || (offersDataList && IsEqualIID(id, IID_IShellLinkDataList))) {
            *result = static_cast<IShellLinkDataList*>(this);
            AddRef();
            return S_OK;
        }
        *result = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE AddDataBlock(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyDataBlock(DWORD, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveDataBlock(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFlags(DWORD* result) override {
        if (SUCCEEDED(getResult)) *result = flags;
        return getResult;
    }
    HRESULT STDMETHODCALLTYPE SetFlags(DWORD value) override {
        flagsSet.push_back(value);
        return setResult;
    }
};

// The link data flags, as the link's header stores them.
constexpr DWORD kHasIdList = 0x1;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kUnicode = 0x80;
constexpr DWORD kRunAsUser = 0x2000;

struct MarkCase {
    const char* name;
    bool offersDataList;
    DWORD flags;
    HRESULT getResult;
    HRESULT setResult;
    bool marked;
    std::vector<DWORD> flagsSet;
};

TEST(RunAsMark, IsOredIntoTheLinksFlagsAndFailsWithAnyFlagCall) {
    const MarkCase cases[] = {
        {"flags kept",
         true,
         kHasIdList | kUnicode | kHasIconLocation,
         S_OK,
         S_OK,
         true,
         {kHasIdList | kUnicode | kHasIconLocation | kRunAsUser}},
        {"already marked", true, kRunAsUser | kUnicode, S_OK, S_OK, true, {kRunAsUser | kUnicode}},
        {"no flags", true, 0, S_OK, S_OK, true, {kRunAsUser}},
        {"no data list", false, 0, S_OK, S_OK, false, {}},
        {"flags unreadable", true, 0, E_FAIL, S_OK, false, {}},
        {"flags unwritable", true, kUnicode, S_OK, E_ACCESSDENIED, false, {kUnicode | kRunAsUser}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        StandInLink link;
        link.offersDataList = c.offersDataList;
        link.flags = c.flags;
        link.getResult = c.getResult;
        link.setResult = c.setResult;
        EXPECT_EQ(c.marked, markRunAsAdministrator(static_cast<IShellLinkDataList*>(&link)));
        EXPECT_EQ(c.flagsSet, link.flagsSet);
        EXPECT_EQ(1u, link.references) << "every interface taken is released";
    }
}

}  // namespace
