// The parts of the build tree that this qdrpack was built in. The installed qdrpack is compiled
// without them: it uses the parts installed with it, never those of a build tree that happens to
// exist on the machine.
#include "build.h"
#include "ids.h"

namespace qdrpack {

std::optional<std::filesystem::path> defaultStub(const std::filesystem::path& self) {
    return findOwnPart(self, QDRPACK_DEFAULT_STUB, "qdrsetup.exe");
}

std::optional<std::filesystem::path> defaultRuntimeJar(const std::filesystem::path& self) {
    return findOwnPart(self, QDRPACK_DEFAULT_RUNTIME_JAR, ids::kRuntimeJarName);
}

}  // namespace qdrpack
