// The task dialog native in a process that has no common controls loaded: Wine's every
// comctl32.dll has the task dialog, so only a process without one shows the designed 0.
#include <gtest/gtest.h>
#include <jni.h>
#include <windows.h>

extern "C" JNIEXPORT jint JNICALL Java_com_quilder_runtime_installer_platform_win32_VistaTaskDialog_show0(
    JNIEnv*, jclass, jlong, jstring, jstring, jstring, jint, jint, jint, jstring, jobjectArray, jint);

namespace {

TEST(TaskDialogWithoutCommonControls, ResultIsZeroAndNothingIsShown) {
    if (GetModuleHandleW(L"comctl32.dll")) GTEST_SKIP() << "this process has the common controls loaded";
    // The entry point is looked up before any argument is read, so no virtual machine is needed.
    EXPECT_EQ(Java_com_quilder_runtime_installer_platform_win32_VistaTaskDialog_show0(
                  nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr, 0),
              0);
}

}  // namespace
