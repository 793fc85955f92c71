/*
 * Resolves JNI_CreateJavaVM from a loaded JVM library into a global pointer, which a failed lookup
 * leaves unchanged.
 */
#include "jre/jvm_library.h"

#include "jre/java_runtime.h"
#include "win_support.h"

namespace qdr {

CreateJavaVmFunction createJavaVmEntry = nullptr;

bool bindCreateJavaVm(HMODULE jvmLibrary) {
    if (!jvmLibrary) return false;
    auto entry = procAddress<CreateJavaVmFunction>(jvmLibrary, javaruntime::kCreateJavaVmExport);
    if (!entry) return false;
    createJavaVmEntry = entry;
    return true;
}

}  // namespace qdr
