// The test service under the service control manager: the start and stop progress that a caller
// polling QueryServiceStatus sees, and the events the service records.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "holders.h"
#include "testsupport.h"

using namespace testing_support;

namespace {

using ServiceHandle = qdr::UniqueServiceHandle;
using ProcessHandle = qdr::UniqueHandle;

// One status as a caller polling QueryServiceStatus sees it.
struct Seen {
    DWORD state = 0;
    DWORD checkPoint = 0;
    DWORD waitHint = 0;
    DWORD controlsAccepted = 0;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{state " << seen.state << ", checkpoint " << seen.checkPoint << ", wait hint " << seen.waitHint
         << ", accepts " << seen.controlsAccepted << "}";
}

Seen seenFrom(const SERVICE_STATUS& status) {
    return {status.dwCurrentState, status.dwCheckPoint, status.dwWaitHint, status.dwControlsAccepted};
}

// Every distinct status in the order they came, polled every 10 ms until the service is in
// `until` or `ms` milliseconds have passed.
std::vector<Seen> watch(SC_HANDLE service, DWORD until, DWORD ms) {
    std::vector<Seen> seen;
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        SERVICE_STATUS status = {};
        if (!QueryServiceStatus(service, &status)) {
            ADD_FAILURE() << "QueryServiceStatus failed: " << GetLastError();
            break;
        }
        if (seen.empty() || !(seen.back() == seenFrom(status))) seen.push_back(seenFrom(status));
        if (status.dwCurrentState == until) break;
        Sleep(10);
    }
    return seen;
}

constexpr Seen running{SERVICE_RUNNING, 0, 0, SERVICE_ACCEPT_STOP};
constexpr Seen stopped{SERVICE_STOPPED, 0, 0, 0};
constexpr Seen startPending(DWORD checkPoint, DWORD waitHint) {
    return {SERVICE_START_PENDING, checkPoint, waitHint, 0};
}
constexpr Seen stopPending(DWORD checkPoint, DWORD waitHint) { return {SERVICE_STOP_PENDING, checkPoint, waitHint, 0}; }

struct Case {
    const char* name;
    std::wstring options;  // after "--record FILE" in the binary path
    std::vector<std::wstring> startArguments;
    std::vector<Seen> starting;  // from StartServiceW until running
    std::vector<Seen> stopping;  // from ControlService's reply until stopped, or for kStuckWatchMs
    std::string recorded;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Several times the stuck case's wait hint, in which a waiting caller would give up.
constexpr DWORD kStuckWatchMs = 2500;
// For a state that comes: generous, since a machine busy with other work starts processes slowly.
constexpr DWORD kStateLimitMs = 60000;

const Case cases[] = {
    {"RunsAndStopsAtOnce", L"", {}, {running}, {stopped}, "start\nstop\nstopped\n"},
    {"AdvancesItsCheckpoints",
     L"--start-steps 3 --stop-steps 3 --wait-hint 2000",
     {L"alpha", L"two words", L"gr\u00fc\u00dfe \u20ac"},
     {startPending(1, 2000), startPending(2, 2000), startPending(3, 2000), running},
     {stopPending(1, 2000), stopPending(2, 2000), stopPending(3, 2000), stopped},
     "start\talpha\ttwo words\tgr\u00fc\u00dfe \u20ac\nstop\nstopped\n"},
    {"StaysStopPendingWhenStuck",
     L"--start-steps 1 --stuck-stopping --wait-hint 500",
     {L"x"},
     {startPending(1, 500), running},
     {stopPending(1, 500)},
     "start\tx\nstop\n"},
};

// Installs services of the test executable and deletes each of them afterwards, ending its process
// first if it still runs, whatever the test's outcome.
class TestService : public ::testing::Test {
   protected:
    void SetUp() override {
        manager_.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        ASSERT_TRUE(manager_) << "OpenSCManagerW failed: " << GetLastError();
    }

    void TearDown() override {
        for (const std::wstring& name : created_) removeService(name);
    }

    std::wstring recordFile() const { return dir_.file(L"events.txt"); }

    // A demand-start service running the test service with `options`.
    ServiceHandle install(const std::wstring& options) {
        static unsigned counter = 0;
        const std::wstring name =
            L"qdrtest_service_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
        const std::wstring binaryPath = L"\"" QDR_TEST_SERVICE_EXE L"\" --record \"" + recordFile() + L"\"" +
                                        (options.empty() ? L"" : L" ") + options;
        ServiceHandle service(CreateServiceW(manager_.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                             binaryPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (service) created_.push_back(name);
        return service;
    }

    // Starts the service with `arguments` and waits until it runs.
    void start(SC_HANDLE service, const std::vector<std::wstring>& arguments) {
        std::vector<const wchar_t*> vector;
        for (const std::wstring& argument : arguments) vector.push_back(argument.c_str());
        ASSERT_TRUE(StartServiceW(service, static_cast<DWORD>(vector.size()), vector.empty() ? nullptr : vector.data()))
            << "StartServiceW failed: " << GetLastError();
    }

   private:
    void removeService(const std::wstring& name) {
        SCOPED_TRACE(narrow(name));
        ServiceHandle service(OpenServiceW(manager_.get(), name.c_str(), SERVICE_QUERY_STATUS | DELETE));
        ASSERT_TRUE(service) << "OpenServiceW failed: " << GetLastError();
        SERVICE_STATUS_PROCESS status = {};
        DWORD needed = 0;
        if (QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                                 &needed) &&
            status.dwProcessId != 0) {
            ProcessHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId));
            if (process) {
                TerminateProcess(process.get(), 1);
                EXPECT_EQ(WaitForSingleObject(process.get(), kStateLimitMs), WAIT_OBJECT_0);
            }
        }
        EXPECT_TRUE(DeleteService(service.get())) << "DeleteService failed: " << GetLastError();
        service.reset();
        // The deletion takes effect once every handle is closed, including the one of the service's
        // ended process, which the service control manager drops a moment later.
        DWORD error = 0;
        waitUntil(
            [&] {
                ServiceHandle left(OpenServiceW(manager_.get(), name.c_str(), SERVICE_QUERY_STATUS));
                error = left ? 0 : GetLastError();
                return error == ERROR_SERVICE_DOES_NOT_EXIST;
            },
            kStateLimitMs);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST)) << "the service is still installed";
    }

    TempDir dir_;
    ServiceHandle manager_;
    std::vector<std::wstring> created_;
};

class TestServiceCases : public TestService, public ::testing::WithParamInterface<Case> {};

TEST_P(TestServiceCases, StartsAndStopsAsItsOptionsSay) {
    const Case& c = GetParam();
    const ServiceHandle service = install(c.options);
    ASSERT_TRUE(service) << "CreateServiceW failed: " << GetLastError();

    ASSERT_NO_FATAL_FAILURE(start(service.get(), c.startArguments));
    EXPECT_EQ(watch(service.get(), SERVICE_RUNNING, kStateLimitMs), c.starting);

    SERVICE_STATUS reply = {};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &reply))
        << "ControlService failed: " << GetLastError();
    // The service's first report on the stop comes before its handler returns, so a caller that
    // waits for the stop sees it from the reply on.
    EXPECT_EQ(seenFrom(reply), c.stopping.front());
    EXPECT_EQ(watch(service.get(), SERVICE_STOPPED, c.stopping.back() == stopped ? kStateLimitMs : kStuckWatchMs),
              c.stopping);

    EXPECT_EQ(readFile(recordFile()), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(Cases, TestServiceCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(TestService, RecordsAnEmptyStartArgumentInItsPlace) {
    const ServiceHandle service = install(L"");
    ASSERT_TRUE(service) << "CreateServiceW failed: " << GetLastError();
    ASSERT_NO_FATAL_FAILURE(start(service.get(), {L"a", L"", L"b"}));
    ASSERT_EQ(watch(service.get(), SERVICE_RUNNING, kStateLimitMs), std::vector<Seen>{running});
    SERVICE_STATUS reply = {};
    ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &reply))
        << "ControlService failed: " << GetLastError();
    ASSERT_EQ(watch(service.get(), SERVICE_STOPPED, kStateLimitMs), std::vector<Seen>{stopped});

    const std::string recorded = readFile(recordFile());
    todoUnderWine(
        "Wine hands the start arguments to ServiceMain as one list of NUL-terminated strings that ends at an empty "
        "one, so an empty argument and all after it are lost",
        [&] { EXPECT_EQ(recorded, "start\ta\t\tb\nstop\nstopped\n"); },
        [&] { EXPECT_EQ(recorded, "start\ta\nstop\nstopped\n"); });
}

}  // namespace
