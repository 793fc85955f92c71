// The virtual machine inside the launcher's process: its environment (native library path, system
// properties), its creation, and the launch that runs the handshake and main.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "base/tokenizer.h"

namespace qdr {

// The created virtual machine.
extern JavaVM* javaVm;

// Puts the configured native library directories (configuration 10004) in front of PATH and
// among the DLL search directories.
void setupNativeLibraryPath();

// The launcher's system properties for the VM, in order (at most 10 of the 13 slots are used).
std::vector<std::string> buildSystemProperties();

// Creates the VM with the options of `argList` and `systemProperties`; true on success.
bool createJvm(const ArgList& argList, const std::vector<std::string>& systemProperties);
// Creates the VM, runs the steps before main and main. True when main returned without an
// exception or the first-run hook stopped the launch. With `destroyWhenDone`, returns only after
// every non-daemon Java thread has ended.
bool launchJvm(const ArgList& argList, bool destroyWhenDone);

// A JNI environment for the calling thread (attached as a daemon), or nullptr before the VM exists.
JNIEnv* getThreadJniEnv();

}  // namespace qdr
