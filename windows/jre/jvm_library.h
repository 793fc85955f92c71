// The JVM library of the chosen runtime: its JNI_CreateJavaVM, bound once the library is loaded.
#pragma once

#include <windows.h>

#include <jni.h>

namespace qdr {

using CreateJavaVmFunction = jint(JNICALL*)(JavaVM**, void**, void*);

// JNI_CreateJavaVM of the loaded JVM library; nullptr until bindCreateJavaVm succeeds.
extern CreateJavaVmFunction createJavaVmEntry;

// Binds JNI_CreateJavaVM of `jvmLibrary`; false for no library or no such export.
bool bindCreateJavaVm(HMODULE jvmLibrary);

}  // namespace qdr
