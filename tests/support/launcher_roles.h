// Child roles that run launcher routines inside a copy of the test program that carries a
// payload, so that they read it exactly as the launcher reads its own image.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/tokenizer.h"
#include "testsupport.h"

namespace testing_support {

// What the "dump-payload" role printed: the locale, the codes, guiMessages and both tables.
struct PayloadDump {
    std::string locale, language, country;
    bool hasCountry = false;
    bool gui = false;
    std::map<int, std::string> config;
    std::map<int, std::wstring> messages;
};
PayloadDump parsePayloadDump(const std::string& out);

// In a child role: loads the image's payload as the launcher does, with fatal messages on standard
// error, and fills in the English messages the payload does not carry.
qdr::ArgList loadOwnPayloadWithDefaultMessages();

// Writes this test program with `contents` appended into `dir` and runs it in `role`.
ChildResult runOwnImage(const TempDir& dir, const std::string& role, const payload::Contents& contents,
                        ChildOptions options = {});

// In a child role: the launcher's start-up, then the steps of the work sequence that lead to the
// launch, with the work directory QDR_WORK_DIR already filled by the test (`roleArgument` is left
// out of main's arguments). QDR_RECORDER set: the recording jvm.dll instead of the real runtime.
// `beforeLaunch` runs just before the virtual machine is created.
int launchInPreparedWorkDir(const std::wstring& roleArgument, long long unextractedPosition,
                            const std::function<void()>& beforeLaunch = {});

}  // namespace testing_support
