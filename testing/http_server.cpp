// A loopback HTTP server for the download tests. It listens on 127.0.0.1 at a free port, writes
// the port into the file given with --port-file once it accepts connections, and answers every
// GET with the bytes of --file, one connection at a time, until it is ended.
//
// Options:
//   --fail-first N     the first N answers are cut short like --short
//   --corrupt-first N  the next N answers carry the file with its first byte changed
//   --no-length        no Content-Length header; the end of the body is the end of the connection
//   --short            announce 1000 bytes more than are sent, then close
//   --trickle MS       send the body in 16384-byte pieces, MS milliseconds apart
//   --requests-file P  after each request, P holds the number of requests so far
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Options {
    std::string file, portFile, requestsFile;
    int failFirst = 0, corruptFirst = 0, trickleMs = 0;
    bool noLength = false, shortBody = false;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--file")
            options.file = next, ++i;
        else if (arg == "--port-file")
            options.portFile = next, ++i;
        else if (arg == "--requests-file")
            options.requestsFile = next, ++i;
        else if (arg == "--fail-first")
            options.failFirst = atoi(next), ++i;
        else if (arg == "--corrupt-first")
            options.corruptFirst = atoi(next), ++i;
        else if (arg == "--trickle")
            options.trickleMs = atoi(next), ++i;
        else if (arg == "--no-length")
            options.noLength = true;
        else if (arg == "--short")
            options.shortBody = true;
    }
    return options;
}

// Written under another name and renamed, so a reader never sees half a value.
void writeAtomically(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
    }
    MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void readRequest(SOCKET client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, got);
    }
}

bool sendAll(SOCKET client, const char* data, std::size_t size) {
    while (size > 0) {
        const int sent = send(client, data, static_cast<int>(size), 0);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

void answer(SOCKET client, const Options& options, std::string body, bool cutShort) {
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!options.noLength) headers += "Content-Length: " + std::to_string(body.size() + (cutShort ? 1000 : 0)) + "\r\n";
    headers += "\r\n";
    if (!sendAll(client, headers.data(), headers.size())) return;
    const std::size_t piece = options.trickleMs ? 16384 : body.size();
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (at && options.trickleMs) Sleep(options.trickleMs);
        if (!sendAll(client, body.data() + at, std::min(piece, body.size() - at))) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::ifstream in(options.file, std::ios::binary);
    if (!in || options.portFile.empty()) return 2;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string file = content.str();

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int size = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 4;
    writeAtomically(options.portFile, std::to_string(ntohs(address.sin_port)));

    for (int requests = 1;; ++requests) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) return 5;
        readRequest(client);
        if (!options.requestsFile.empty()) writeAtomically(options.requestsFile, std::to_string(requests));
        std::string body = file;
        const bool failing = requests <= options.failFirst;
        if (!failing && requests <= options.failFirst + options.corruptFirst && !body.empty()) body[0] ^= 0x5A;
        answer(client, options, std::move(body), failing || options.shortBody);
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}
