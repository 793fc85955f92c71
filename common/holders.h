// Holders that release what Windows hands out, for the launcher, the natives, the test programs
// and the tests. Each kind of resource has its own type whose invalid value is part of the type
// (a file handle's is INVALID_HANDLE_VALUE, a process handle's is null), so that one cannot be
// taken for the other; releasing keeps GetLastError, so an error can be read after the holder has
// let go.
#pragma once

#include <windows.h>
#include <jni.h>
#include <objbase.h>
#include <winsvc.h>

#include <cstdio>
#include <utility>

namespace qdr {

// One resource of type T, released by Traits::close; Traits::invalid() is the value that holds
// nothing.
template <typename T, typename Traits>
class UniqueResource {
   public:
    UniqueResource() = default;
    explicit UniqueResource(T value) : value_(value) {}
    ~UniqueResource() { reset(); }
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::invalid(); }
    // Releases what is held and takes `value`; GetLastError is what it was before.
    void reset(T value = Traits::invalid()) {
        if (value_ != Traits::invalid()) {
            const DWORD error = GetLastError();
            Traits::close(value_);
            SetLastError(error);
        }
        value_ = value;
    }
    // Gives up ownership without releasing.
    T release() { return std::exchange(value_, Traits::invalid()); }
    // For an out-parameter: releases what is held and returns where the new value goes.
    T* put() {
        reset();
        return &value_;
    }

   private:
    T value_ = Traits::invalid();
};

namespace traits {

inline void closeHandle(HANDLE value) { CloseHandle(value); }
inline void findClose(HANDLE value) { FindClose(value); }
inline void closeKey(HKEY value) { RegCloseKey(value); }
inline void freeLibrary(HMODULE value) { FreeLibrary(value); }
inline void closeServiceHandle(SC_HANDLE value) { CloseServiceHandle(value); }
inline void freeSid(PSID value) { FreeSid(value); }
inline void freeEnvironmentStrings(wchar_t* value) { FreeEnvironmentStringsW(value); }
inline void freeAnsiEnvironmentStrings(char* value) { FreeEnvironmentStringsA(value); }
inline void closeStdioFile(FILE* value) { fclose(value); }
template <typename T>
void localFree(T* value) { LocalFree(value); }
template <typename T>
void coTaskMemFree(T* value) { CoTaskMemFree(value); }

template <typename T, void (*Close)(T)>
struct NullInvalid {
    static T invalid() { return nullptr; }
    static void close(T value) { Close(value); }
};

template <void (*Close)(HANDLE)>
struct MinusOneInvalid {
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) { Close(value); }
};

}  // namespace traits

// A handle whose invalid value is null: process, thread, event, mutex, semaphore, token, job.
using UniqueHandle = UniqueResource<HANDLE, traits::NullInvalid<HANDLE, traits::closeHandle>>;
// A handle whose invalid value is INVALID_HANDLE_VALUE: files, pipes, mailslots, snapshots.
using UniqueFile = UniqueResource<HANDLE, traits::MinusOneInvalid<traits::closeHandle>>;
using UniqueFind = UniqueResource<HANDLE, traits::MinusOneInvalid<traits::findClose>>;
using UniqueKey = UniqueResource<HKEY, traits::NullInvalid<HKEY, traits::closeKey>>;
using UniqueModule = UniqueResource<HMODULE, traits::NullInvalid<HMODULE, traits::freeLibrary>>;
using UniqueServiceHandle = UniqueResource<SC_HANDLE, traits::NullInvalid<SC_HANDLE, traits::closeServiceHandle>>;
// A SID made by AllocateAndInitializeSid.
using UniqueSid = UniqueResource<PSID, traits::NullInvalid<PSID, traits::freeSid>>;
// The block of GetEnvironmentStringsW.
using UniqueEnvironmentStrings =
    UniqueResource<wchar_t*, traits::NullInvalid<wchar_t*, traits::freeEnvironmentStrings>>;
// The block of GetEnvironmentStringsA.
using UniqueAnsiEnvironmentStrings =
    UniqueResource<char*, traits::NullInvalid<char*, traits::freeAnsiEnvironmentStrings>>;
// A C runtime stream.
using UniqueStdioFile = UniqueResource<FILE*, traits::NullInvalid<FILE*, traits::closeStdioFile>>;
// Closes the stream now; false when its buffered bytes could not be written.
inline bool closeReportingErrors(UniqueStdioFile& file) { return fclose(file.release()) == 0; }
// Memory from LocalAlloc, or handed out by a function that says to free it with LocalFree.
template <typename T>
using UniqueLocal = UniqueResource<T*, traits::NullInvalid<T*, traits::localFree<T>>>;
// Memory handed out by a COM call, freed with CoTaskMemFree.
template <typename T>
using UniqueCoTaskMem = UniqueResource<T*, traits::NullInvalid<T*, traits::coTaskMemFree<T>>>;

// What CreateProcess fills in: both handles are closed with the holder.
class UniqueProcessInformation {
   public:
    UniqueProcessInformation() = default;
    ~UniqueProcessInformation() { reset(); }
    UniqueProcessInformation(const UniqueProcessInformation&) = delete;
    UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;
    PROCESS_INFORMATION* put() {
        reset();
        return &info_;
    }
    const PROCESS_INFORMATION& get() const { return info_; }
    void reset() {
        const DWORD error = GetLastError();
        if (info_.hThread) CloseHandle(info_.hThread);
        if (info_.hProcess) CloseHandle(info_.hProcess);
        info_ = {};
        SetLastError(error);
    }

   private:
    PROCESS_INFORMATION info_{};
};

// A COM interface pointer, released with the holder.
template <typename Interface>
class ComPtr {
   public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    Interface* get() const { return pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }
    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    Interface** put() {
        reset();
        return &pointer_;
    }
    // For calls that take the address as void** (CoCreateInstance, QueryInterface).
    void** putVoid() { return reinterpret_cast<void**>(put()); }

   private:
    Interface* pointer_ = nullptr;
};

// Runs `action` when the scope ends, unless dismissed.
template <typename Action>
class ScopeExit {
   public:
    explicit ScopeExit(Action action) : action_(std::move(action)) {}
    ~ScopeExit() {
        if (active_) action_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    void dismiss() { active_ = false; }

   private:
    Action action_;
    bool active_ = true;
};

// The UTF-16 units of a Java string, held by the VM until the holder goes; null for a null string or
// when the VM cannot provide them.
class JavaStringChars {
   public:
    JavaStringChars(JNIEnv* env, jstring text)
        : env_(env), text_(text), chars_(text ? env->GetStringChars(text, nullptr) : nullptr) {}
    ~JavaStringChars() {
        if (chars_) env_->ReleaseStringChars(text_, chars_);
    }
    JavaStringChars(const JavaStringChars&) = delete;
    JavaStringChars& operator=(const JavaStringChars&) = delete;
    const jchar* get() const { return chars_; }
    explicit operator bool() const { return chars_ != nullptr; }

   private:
    JNIEnv* env_;
    jstring text_;
    const jchar* chars_;
};

// A JNI local reference, deleted with the holder, so that a loop over many elements does not fill
// the native frame.
template <typename Reference = jobject>
class LocalRef {
   public:
    LocalRef(JNIEnv* env, Reference reference) : env_(env), reference_(reference) {}
    ~LocalRef() {
        if (reference_) env_->DeleteLocalRef(reference_);
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;
    Reference get() const { return reference_; }
    explicit operator bool() const { return reference_ != nullptr; }
    // The reference, now the caller's (to return it to Java, say).
    Reference release() { return std::exchange(reference_, nullptr); }

   private:
    JNIEnv* env_;
    Reference reference_;
};

}  // namespace qdr
