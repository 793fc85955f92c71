// qdrpack: builds installers from a project file and a launcher stub, and inspects them.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "build.h"
#include "inspect.h"
#include "platform/command_line.h"
#include "platform/utf8_path.h"
#include "sign.h"

namespace {

// Printed after every usage error and at the top of the help text.
constexpr const char* kUsage =
    "usage: qdrpack build PROJECT.toml -o SETUP.exe [--stub qdrsetup.exe] [--overlay MORE.toml]\n"
    "       qdrpack inspect SETUP.exe\n"
    "       qdrpack sign PROJECT.toml SETUP.exe\n"
    "       qdrpack --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "build    turns a project file into a Windows installer: the launcher stub qdrsetup.exe followed by\n"
    "         the payload (configuration, messages, files, the Java side qdrruntime.jar), signed when\n"
    "         the project has a [signing] table. Exit code 0, 2 with the reason, or 3 when signing\n"
    "         failed; a failed build writes nothing. --overlay lays a second project file over the\n"
    "         first: its keys replace theirs, its [[files]] and [[languages]] are added.\n"
    "inspect  shows what an installer carries, whether its checksum holds, and its Authenticode\n"
    "         signatures: signer, issuer, digest algorithm and whether the digest matches the file,\n"
    "         timestamp. Exit code 0 when the checksum holds and the signatures can be read and match,\n"
    "         else 1.\n"
    "sign     signs an installer again with the project's [signing] table, replacing its signature,\n"
    "         for pipelines that change the file after the build. Exit codes as for build.\n"
    "\n"
    "The project file's keys are described in qdrpack's README: share/doc/qdrpack/README.md where\n"
    "qdrpack is installed, tools/qdrpack/README.md in its sources.\n";

// Accepted as the command and anywhere among build's arguments; inspect and sign take it only as
// their sole argument.
bool isHelp(const std::string& arg) { return arg == "-h" || arg == "--help" || arg == "help"; }

int help() {
    std::cout << kUsage << kHelp;
    return 0;
}

// Every command line that cannot be understood exits with 2.
int usageError(const std::string& problem) {
    std::cerr << "qdrpack: " << problem << "\n" << kUsage;
    return 2;
}

int build(const std::vector<std::string>& args, const char* argv0) {
    qdrpack::BuildRequest request;
    bool haveOutput = false;
    // Options and the project file may come in any order; each option takes the argument after it
    // as its value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (isHelp(arg)) return help();
        if (arg == "-o" || arg == "--stub" || arg == "--overlay") {
            // An option given last has no value: "build p.toml -o" stops here.
            if (i + 1 == args.size()) return usageError(arg + " needs a path");
            // A second one would silently win over the first: say which of them is meant.
            if (arg == "-o" ? haveOutput : arg == "--stub" ? request.stub.has_value() : request.overlay.has_value())
                return usageError(arg + " is given twice");
            if (arg == "-o") {
                request.output = qdrpack::pathFromUtf8(args[++i]);
                haveOutput = true;
            } else if (arg == "--stub") {
                request.stub = qdrpack::pathFromUtf8(args[++i]);
            } else {
                // The overlay is kept as the text given, while the output and stub paths go
                // through pathFromUtf8.
                request.overlay = args[++i];
            }
        } else if (arg.starts_with("-") || !request.project.empty()) {
            return usageError("unexpected argument " + arg);
        } else {
            request.project = arg;
        }
    }
    if (request.project.empty()) return usageError("build needs a project file");
    if (!haveOutput) return usageError("build needs -o SETUP.exe");
    // The path of this executable is passed on, with argv0 as the fallback when the system does
    // not report it.
    return qdrpack::buildCommand(request, qdrpack::selfPath(argv0), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // args holds only the arguments after the program name, so args.front() is the command.
    const std::vector<std::string> args = qdrpack::commandLineArguments(argc, argv);
    if (args.empty()) return usageError("no command");
    const std::string& command = args.front();
    if (isHelp(command)) return help();
    if (command == "--version") {
        std::cout << "qdrpack " << QDRPACK_VERSION << "\n";
        return 0;
    }
    // build gets everything after the command and parses its own options.
    if (command == "build") return build({args.begin() + 1, args.end()}, argv[0]);
    if (command == "inspect") {
        // Only "inspect --help" alone shows help; "inspect a.exe --help" has three entries and is
        // a usage error.
        if (args.size() == 2 && isHelp(args[1])) return help();
        if (args.size() != 2) return usageError("inspect needs exactly one installer");
        return qdrpack::inspectCommand(args[1], std::cout, std::cerr);
    }
    if (command == "sign") {
        if (args.size() == 2 && isHelp(args[1])) return help();
        // args counts the command itself, so 3 means a project file and an installer.
        if (args.size() != 3) return usageError("sign needs a project file and an installer");
        return qdrpack::signCommand(args[1], args[2], std::cout, std::cerr);
    }
    return usageError("unknown command " + command);
}
