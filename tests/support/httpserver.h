// The loopback HTTP server of testing/ for the download tests.
#pragma once

#include <windows.h>

#include <string>

#include "testsupport.h"

namespace testing_support {

// Serves `body` on 127.0.0.1 (a free port) with the server's options until destroyed.
class HttpServer {
   public:
    HttpServer(const TempDir& dir, const std::string& body, const std::wstring& options = L"");
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool running() const { return !port_.empty(); }
    std::wstring address() const { return L"http://127.0.0.1:" + widen(port_) + L"/jre.tar.gz"; }
    int requests() const { return pathPresent(requestsFile_) ? std::stoi(readFile(requestsFile_)) : 0; }

   private:
    std::wstring portFile_, requestsFile_;
    PROCESS_INFORMATION process_{};
    std::string port_;
};

}  // namespace testing_support
