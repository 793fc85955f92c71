/*
 * Wraps the CNG SHA-256 provider in the Sha256 class. loadCng binds the bcrypt entry points once
 * into a static table that every instance shares. The constructor opens the provider and a hash
 * object whose memory it owns, update feeds data, hexDigest finishes once, and the destructor
 * releases both handles. Any failure sets failed_, which turns later update calls into no-ops and
 * makes hexDigest empty.
 */
#include "jre/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "base/log.h"
#include "win_support.h"

namespace qdr {

namespace {

using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using GetPropertyFn = NTSTATUS(WINAPI*)(BCRYPT_HANDLE, LPCWSTR, PUCHAR, ULONG, ULONG*, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
using CloseAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);

// Entry points of bcrypt.dll, filled in once and not changed afterwards.
struct Cng {
    OpenAlgorithmFn openAlgorithm = nullptr;
    GetPropertyFn getProperty = nullptr;
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;
    CloseAlgorithmFn closeAlgorithm = nullptr;
};

// bcrypt.dll only from the system directory, bound once; null when it or a function is missing.
const Cng* loadCng() {
    // A function-local static runs this lambda only once per process, thread-safely, so a missing
    // DLL or function gives null to every later call too.
    static const Cng* bound = []() -> const Cng* {
        static Cng cng;
        HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return nullptr;
        cng.openAlgorithm = procAddress<decltype(cng.openAlgorithm)>(module, "BCryptOpenAlgorithmProvider");
        cng.getProperty = procAddress<decltype(cng.getProperty)>(module, "BCryptGetProperty");
        cng.createHash = procAddress<decltype(cng.createHash)>(module, "BCryptCreateHash");
        cng.hashData = procAddress<decltype(cng.hashData)>(module, "BCryptHashData");
        cng.finishHash = procAddress<decltype(cng.finishHash)>(module, "BCryptFinishHash");
        cng.destroyHash = procAddress<decltype(cng.destroyHash)>(module, "BCryptDestroyHash");
        cng.closeAlgorithm = procAddress<decltype(cng.closeAlgorithm)>(module, "BCryptCloseAlgorithmProvider");
        const bool complete = cng.openAlgorithm && cng.getProperty && cng.createHash && cng.hashData &&
                              cng.finishHash && cng.destroyHash && cng.closeAlgorithm;
        return complete ? &cng : nullptr;
    }();
    return bound;
}

}  // namespace

Sha256::Sha256() {
    const Cng* cng = loadCng();
    if (!cng) {
        logError(L"Could not load the SHA-256 functions of bcrypt.dll");
        failed_ = true;
        return;
    }
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (cng->openAlgorithm(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) {
        failed_ = true;
        return;
    }
    // Stored before the hash is created, so the destructor closes the provider even when the steps
    // below fail.
    algorithm_ = algorithm;
    // The hash object is allocated by the caller, as systems before Windows 7 require.
    ULONG objectLength = 0;
    ULONG written = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    failed_ = cng->getProperty(algorithm, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                               sizeof objectLength, &written, 0) < 0;
    if (!failed_) {
        // object_ is a member, so its memory outlives hash_: members are destroyed only after the
        // destructor body has destroyed the hash.
        object_.resize(objectLength);
        failed_ = cng->createHash(algorithm, &hash, reinterpret_cast<PUCHAR>(object_.data()), objectLength, nullptr,
                                  0, 0) < 0;
    }
    hash_ = failed_ ? nullptr : hash;
}

Sha256::~Sha256() {
    const Cng* cng = loadCng();
    // When loadCng failed, both handles stayed null, so the null table is never dereferenced here.
    if (hash_) cng->destroyHash(hash_);
    if (algorithm_) cng->closeAlgorithm(algorithm_, 0);
}

void Sha256::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (!failed_ && size > 0) {
        // Capped at 1 << 30 bytes so each piece fits CNG's ULONG length; 2.5 GiB goes in as 1 GiB,
        // 1 GiB and 0.5 GiB.
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        failed_ = loadCng()->hashData(hash_, const_cast<PUCHAR>(bytes), piece, 0) < 0;
        bytes += piece;
        size -= piece;
    }
}

std::string Sha256::hexDigest() {
    unsigned char digest[32] = {};
    if (failed_ || loadCng()->finishHash(hash_, digest, sizeof digest, 0) < 0) {
        failed_ = true;
        return {};
    }
    // A finished hash takes no more data.
    failed_ = true;
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : digest) {
        // High nibble first, then low: the byte 0xa3 gives "a3", and 32 bytes give 64 digits.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

}  // namespace qdr
