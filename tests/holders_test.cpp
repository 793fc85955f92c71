// The holders of Windows resources: each releases exactly once, keeps GetLastError, and knows which
// value of its kind holds nothing.
#include "holders.h"

#include <gtest/gtest.h>

#include "testsupport.h"

using namespace testing_support;

namespace {

// Whether a file can be opened for writing without sharing: only when no handle to it is left.
bool noHandleLeft(const std::wstring& path) {
    // Share mode 0 makes this open fail while any other handle to the file is still open, which is
    // what the probe detects.
    HANDLE probe = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

// Read sharing lets two such opens coexist, but each one still makes noHandleLeft's exclusive open
// fail.
HANDLE openShared(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(Holders, EachKindKnowsWhatHoldsNothing) {
    // Files and find searches hold nothing as INVALID_HANDLE_VALUE, plain handles and registry
    // keys as null.
    EXPECT_EQ(qdr::UniqueFile().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(qdr::UniqueFind().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(qdr::UniqueHandle().get(), nullptr);
    EXPECT_EQ(qdr::UniqueKey().get(), nullptr);
    EXPECT_FALSE(qdr::UniqueFile());
    EXPECT_FALSE(qdr::UniqueHandle());
    // A failed open returns INVALID_HANDLE_VALUE, which a file holder does not take for a handle.
    const qdr::UniqueFile failed(openShared(L"C:\\no such directory\\file.txt"));
    EXPECT_FALSE(failed);
}

TEST(Holders, ReleaseOnceAndKeepTheLastError) {
    TempDir dir;
    const std::wstring first = dir.file(L"first.txt"), second = dir.file(L"second.txt");
    writeFile(first, "1");
    writeFile(second, "2");
    qdr::UniqueFile file(openShared(first));
    ASSERT_TRUE(file);
    EXPECT_FALSE(noHandleLeft(first));

    HANDLE next = openShared(second);
    // The error is set just before reset so that any change made by closing the old handle would
    // show.
    SetLastError(1234);
    file.reset(next);
    EXPECT_EQ(GetLastError(), 1234u) << "releasing does not overwrite the caller's error";
    EXPECT_TRUE(noHandleLeft(first));
    // reset took ownership of the second handle while closing the first.
    EXPECT_FALSE(noHandleLeft(second));

    qdr::UniqueFile moved(std::move(file));
    // The moved-from holder is empty, yet the file is still open through `moved`.
    EXPECT_FALSE(file);
    EXPECT_FALSE(noHandleLeft(second));
    moved = qdr::UniqueFile();
    EXPECT_TRUE(noHandleLeft(second)) << "assigning an empty holder releases";

    qdr::UniqueFile kept(openShared(first));
    // release hands the handle out without closing it.
    HANDLE raw = kept.release();
    EXPECT_FALSE(kept);
    EXPECT_FALSE(noHandleLeft(first)) << "a released handle is the caller's";
    // Closed by hand so the temporary directory can be removed.
    CloseHandle(raw);
}

TEST(Holders, PutReleasesWhatWasHeldAndTakesTheOutParameter) {
    qdr::UniqueKey key;
    // put is called on an empty holder here and on a full one below; the second call must release
    // the first key before taking the new one.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);

    qdr::UniqueProcessInformation process;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The child only lists tests matching a filter that selects none, so it exits at once.
    std::wstring command = L"\"" + ownExecutablePath() + L"\" --gtest_list_tests --gtest_filter=None";
    ASSERT_TRUE(CreateProcessW(ownExecutablePath().c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, process.put()));
    // Both handles of the process information are filled in by CreateProcessW through put.
    EXPECT_NE(process.get().hProcess, nullptr);
    EXPECT_NE(process.get().hThread, nullptr);
    // Waits up to a minute so the child has ended before the handles are closed.
    WaitForSingleObject(process.get().hProcess, 60000);
    // reset closes and clears both handles, as the hProcess check after it shows.
    process.reset();
    EXPECT_EQ(process.get().hProcess, nullptr);
}

// Counts the references a COM holder takes and gives back.
struct CountedObject : IUnknown {
    ULONG references = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = this;
        ++references;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

TEST(Holders, ComPointerAndScopeExitRunOnce) {
    CountedObject object;
    {
        qdr::ComPtr<IUnknown> held;
        // putVoid gives the void** out parameter that QueryInterface writes.
        ASSERT_EQ(object.QueryInterface(IID_IUnknown, held.putVoid()), S_OK);
        EXPECT_EQ(object.references, 2u);
        qdr::ComPtr<IUnknown> moved(std::move(held));
        EXPECT_FALSE(held);
    }
    // Back to 1: after the move only `moved` held the reference, and only its destruction released
    // it.
    EXPECT_EQ(object.references, 1u);

    int ran = 0;
    { qdr::ScopeExit count([&] { ++ran; }); }
    {
        qdr::ScopeExit dismissed([&] { ++ran; });
        dismissed.dismiss();
    }
    // 1 and not 2: the dismissed ScopeExit never ran its function.
    EXPECT_EQ(ran, 1);
}

}  // namespace
