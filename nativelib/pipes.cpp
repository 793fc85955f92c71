// The natives of the Java class Win32CommunicationBackend: a named pipe between two processes
// carrying length-prefixed data blocks, and the liveness of the other process.
#include <jni.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>

#include "holders.h"
#include "pipe_waits.h"
#include "support.h"

namespace qdr {

// Pastes a method name onto the JNI export name of Win32CommunicationBackend, so each function
// below is found under the name the virtual machine looks for.
#define QDR_PIPES(name) Java_com_quilder_runtime_installer_platform_win32_Win32CommunicationBackend_##name

namespace {

// The number Java holds for no handle. A failed CreateNamedPipeW returns INVALID_HANDLE_VALUE,
// which valueOf turns into -1, so createListener0 reports failure with this same value without a
// check of its own.
constexpr jlong kInvalid = -1;
constexpr DWORD kPipeBufferBytes = 65536;
// The first wait for a free pipe instance lasts up to five minutes; each later retry waits up to
// one second.
constexpr DWORD kFirstWaitMs = 300000;
constexpr DWORD kLaterWaitMs = 1000;
// A payload length the virtual machine could never hold as a byte array.
constexpr DWORD kLargestBlock = 0x7FFFFFFF;

// The handle goes through the signed INT_PTR so that it comes back unchanged at any pointer width,
// and INVALID_HANDLE_VALUE maps to -1 and back.
HANDLE handleOf(jlong value) { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(value)); }
jlong valueOf(HANDLE handle) { return static_cast<jlong>(reinterpret_cast<INT_PTR>(handle)); }

// Repeats the read or write until all of total has moved, since one call may move fewer bytes. A
// failing call, or one that moves nothing, gives false. A total of 0 returns true without any
// call.
bool transfer(HANDLE pipe, BYTE* bytes, DWORD total, bool reading) {
    for (DWORD done = 0; done < total;) {
        DWORD moved = 0;
        const BOOL ok = reading ? ReadFile(pipe, bytes + done, total - done, &moved, nullptr)
                                : WriteFile(pipe, bytes + done, total - done, &moved, nullptr);
        if (!ok || moved == 0) return false;
        done += moved;
    }
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL QDR_PIPES(getInvalidHandle0)(JNIEnv*, jclass) { return kInvalid; }

JNIEXPORT jlong JNICALL QDR_PIPES(createListener0)(JNIEnv* env, jclass, jstring name) {
    const WideArgument pipeName(env, name);
    if (pipeName.null()) return kInvalid;
    // Only this user, SYSTEM and the Administrators may connect, and a name another process made
    // first is refused rather than shared: what the application sends must reach only its peer.
    PSECURITY_DESCRIPTOR converted = nullptr;
    const std::wstring user = currentUserSid();
    if (user.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(ownerOnlySddl(user).c_str(),
                                                                              SDDL_REVISION_1, &converted, nullptr))
        return kInvalid;
    // Held to the end of the function, so the descriptor outlives the CreateNamedPipeW call that
    // reads it.
    const qdr::UniqueLocal<void> descriptor(converted);
    SECURITY_ATTRIBUTES security{sizeof security, descriptor.get(), FALSE};
    // The listener is Java's from here on; closeHandle0 closes it.
    return valueOf(CreateNamedPipeW(pipeName.get(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                    kPipeBufferBytes, kPipeBufferBytes, 0, &security));
}

// On a blocking pipe ConnectNamedPipe waits for a client, so only failures are retried.
// ERROR_PIPE_CONNECTED means the client came between creation and this call, and it counts as
// connected. With the default 600 attempts and 500 ms, the call gives up after 601 failures and
// about 300 s of sleeping.
JNIEXPORT jboolean JNICALL QDR_PIPES(connectNamedPipe0)(JNIEnv*, jclass, jlong listener) {
    if (listener == kInvalid) return JNI_FALSE;
    for (int failures = 0;;) {
        if (ConnectNamedPipe(handleOf(listener), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) return JNI_TRUE;
        if (++failures > kPipeConnectAttempts) {
            printf("could not connect named pipe %d\n", static_cast<int>(GetLastError()));
            fflush(stdout);
            return JNI_FALSE;
        }
        Sleep(kPipeRetryDelayMs);
    }
}

// Returns 0, not kInvalid, on failure. With the default 200 attempts the open is tried 201 times,
// each retry after a 500 ms sleep and a wait of up to one second for a free instance.
JNIEXPORT jlong JNICALL QDR_PIPES(connectClient0)(JNIEnv* env, jclass, jstring name) {
    const WideArgument pipeName(env, name);
    if (pipeName.null()) return 0;
    WaitNamedPipeW(pipeName.get(), kFirstWaitMs);
    for (int failures = 0;;) {
        HANDLE pipe = CreateFileW(pipeName.get(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) return valueOf(pipe);
        if (++failures > kPipeOpenAttempts) {
            printf("could not open file %d %S\n", static_cast<int>(GetLastError()), pipeName.get());
            fflush(stdout);
            return 0;
        }
        Sleep(kPipeRetryDelayMs);
        WaitNamedPipeW(pipeName.get(), kLaterWaitMs);
    }
}

JNIEXPORT void JNICALL QDR_PIPES(disconnectNamedPipe0)(JNIEnv*, jclass, jlong listener) {
    if (listener != kInvalid) DisconnectNamedPipe(handleOf(listener));
}

// The one release of a handle that Java holds as a number.
JNIEXPORT void JNICALL QDR_PIPES(closeHandle0)(JNIEnv*, jclass, jlong handle) {
    if (handle != kInvalid) CloseHandle(handleOf(handle));
}

// A length of 2^31 or more cannot be a Java array; it is refused before anything is allocated.
JNIEXPORT jbyteArray JNICALL QDR_PIPES(readDataBlock0)(JNIEnv* env, jclass, jlong handle) {
    if (handle == kInvalid) return nullptr;
    DWORD length = 0, read = 0;
    // Each block is a four-byte length in the machine's byte order, then that many bytes; a short
    // read of the length is refused.
    if (!ReadFile(handleOf(handle), &length, sizeof length, &read, nullptr) || read < sizeof length) return nullptr;
    if (length > kLargestBlock) return nullptr;
    jbyteArray block = env->NewByteArray(static_cast<jsize>(length));
    if (!block) return nullptr;
    jbyte* bytes = env->GetByteArrayElements(block, nullptr);
    if (!bytes) return nullptr;
    const bool complete = transfer(handleOf(handle), reinterpret_cast<BYTE*>(bytes), length, true);
    // Mode 0 copies the elements back into the array before freeing them. A block cut short is
    // still released, but null is returned.
    env->ReleaseByteArrayElements(block, bytes, 0);
    return complete ? block : nullptr;
}

JNIEXPORT jboolean JNICALL QDR_PIPES(writeDataBlock0)(JNIEnv* env, jclass, jlong handle, jbyteArray block) {
    if (handle == kInvalid || !block) return JNI_FALSE;
    // Sent with the same four-byte length prefix that readDataBlock0 expects.
    const DWORD length = static_cast<DWORD>(env->GetArrayLength(block));
    DWORD written = 0;
    if (!WriteFile(handleOf(handle), &length, sizeof length, &written, nullptr) || written < sizeof length)
        return JNI_FALSE;
    jbyte* bytes = env->GetByteArrayElements(block, nullptr);
    if (!bytes) return JNI_FALSE;
    const bool complete = transfer(handleOf(handle), reinterpret_cast<BYTE*>(bytes), length, false);
    // On a pipe the flush blocks until the other end has read everything written.
    if (complete) FlushFileBuffers(handleOf(handle));
    // JNI_ABORT frees the elements without copying them back, as they were only read.
    env->ReleaseByteArrayElements(block, bytes, JNI_ABORT);
    return complete ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL QDR_PIPES(getCurrentProcessId0)(JNIEnv*, jclass) {
    return static_cast<jint>(GetCurrentProcessId());
}

JNIEXPORT jboolean JNICALL QDR_PIPES(isProcessAlive0)(JNIEnv*, jclass, jint processId) {
    const qdr::UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(processId)));
    // Access denied means the process exists but may not be queried, so it counts as alive; any
    // other failure to open counts as ended.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? JNI_TRUE : JNI_FALSE;
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(process.get(), &code);
    return read && code == STILL_ACTIVE ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"

}  // namespace qdr
