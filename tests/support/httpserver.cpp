/*
 * Starts testing's http_server.exe as its own process to serve one file, then waits for the port
 * file the server writes and reads the port from it. The destructor terminates the process, and
 * requests() reads the requests file afresh on each call.
 */
#include "httpserver.h"

namespace testing_support {

HttpServer::HttpServer(const TempDir& dir, const std::string& body, const std::wstring& options)
    : portFile_(dir.file(L"server.port")), requestsFile_(dir.file(L"server.requests")) {
    const std::wstring served = dir.file(L"served.bin");
    writeFile(served, body);
    std::wstring commandLine = L"\"" + std::wstring(QDR_TESTING_DIR) + L"\\http_server.exe\" --file \"" + served +
                               L"\" --port-file \"" + portFile_ + L"\" --requests-file \"" + requestsFile_ + L"\" " +
                               options;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // On failure port_ stays empty, so running() is false, and process_ stays zeroed, so the
    // destructor returns at once.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
        return;
    waitUntil([this] { return pathPresent(portFile_); });
    port_ = readFile(portFile_);
}

HttpServer::~HttpServer() {
    if (!process_.hProcess) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 5000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

}  // namespace testing_support
