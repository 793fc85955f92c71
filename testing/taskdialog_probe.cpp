// The task dialog native in a process that has no common controls loaded, as a program on an old
// system would be: prints "comctl32 <loaded> result <show0's result>". Every comctl32.dll of Wine has
// the task dialog, so only such a process reaches the designed result 0.
#include <windows.h>
#include <jni.h>

#include <cstdio>

extern "C" JNIEXPORT jint JNICALL Java_com_quilder_runtime_installer_platform_win32_VistaTaskDialog_show0(
    JNIEnv*, jclass, jlong, jstring, jstring, jstring, jint, jint, jint, jstring, jobjectArray, jint);

int main() {
    const bool loaded = GetModuleHandleW(L"comctl32.dll") != nullptr;
    // The entry point is looked up before any argument is read, so no virtual machine is needed.
    const jint result = Java_com_quilder_runtime_installer_platform_win32_VistaTaskDialog_show0(
        nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0);
    printf("comctl32 %d result %d\n", loaded ? 1 : 0, static_cast<int>(result));
    return 0;
}
