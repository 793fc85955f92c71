#include "archives/module_needs.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "archives/class_constants.h"
#include "archives/module_info.h"
#include "archives/platform_modules.h"
#include "archives/zip_reader.h"
#include "file_io.h"

namespace qdrpack {

namespace {

const std::string kCannotTell = "cannot tell which modules ";
// Class entries are inflated in pieces that grow from this one: the bytes of a class after its
// constant pool are not inflated, apart from the rest of the last piece.
constexpr std::size_t kFirstPiece = 1024;
constexpr std::size_t kLargestPiece = 64 * 1024;
// Archives are read by this many threads at most, each holding one archive at a time.
constexpr unsigned kMostThreads = 4;

// A class entry of a jar: ending with ".class", module descriptors (which name no class) left out.
bool isClassEntry(std::string_view name) {
    return name.ends_with(".class") && name != "module-info.class" && !name.ends_with("/module-info.class");
}

struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// What one piece of included code needs; users are counted from 0 within it.
struct CodeReading {
    std::vector<std::string> users;                                            // in the order found
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> used;  // platform class: its first user
    std::vector<std::pair<std::string, std::size_t>> required;                 // platform module: the module's user
    std::vector<std::string> defined;                                          // the classes it holds
    std::vector<std::string> unreadable;
    std::size_t classes = 0;
};

class CodeReader {
   public:
    explicit CodeReader(const IncludedCode& code) : code_(code), file_(*code.file) {}

    CodeReading read() && {
        if (code_.kind == IncludedCode::Kind::Class)
            readClassFile();
        else
            readArchive();
        return std::move(reading_);
    }

   private:
    void readArchive() {
        std::string bytes;
        std::optional<ZipArchive> zip;
        try {
            bytes = file_.file ? readFileBytes(file_.file->path) : file_.data;
            zip.emplace(bytes);
        } catch (const ZipError& error) {
            if (code_.tellUnreadableArchive)
                reading_.unreadable.push_back(kCannotTell + file_.name + " needs: " + error.what());
            return;
        } catch (const FileError& error) {
            if (code_.tellUnreadableArchive)
                reading_.unreadable.push_back(kCannotTell + file_.name + " needs: " + error.reason());
            return;
        }
        if (code_.kind == IncludedCode::Kind::ModuleArchive) readRequires(*zip);
        std::size_t failed = 0;
        std::string firstClass, firstReason;
        for (const ZipArchive::Entry& entry : zip->entries()) {
            if (!isClassEntry(entry.name)) continue;
            std::string reason;
            try {
                ZipEntryReader reader(*zip, entry);
                std::size_t piece = kFirstPiece;
                readClass(
                    [&] {
                        const std::string_view bytes = reader.next(piece);
                        piece = std::min(2 * piece, kLargestPiece);
                        return bytes;
                    },
                    [&] { return entry.name + " in " + file_.name; });
                continue;
            } catch (const ClassFileError& error) {
                reason = error.what();
            } catch (const ZipError& error) {
                reason = error.what();
            }
            if (failed++ == 0) firstClass = entry.name, firstReason = reason;
        }
        if (failed == 1)
            reading_.unreadable.push_back(kCannotTell + firstClass + " in " + file_.name + " needs: " + firstReason);
        else if (failed > 1)
            reading_.unreadable.push_back(kCannotTell + std::to_string(failed) + " classes in " + file_.name +
                                          " need, among them " + firstClass + ": " + firstReason);
    }

    void readClassFile() {
        try {
            const std::string bytes = file_.file ? readFileBytes(file_.file->path) : file_.data;
            readClass(wholeSource(bytes), [&] { return file_.name; });
        } catch (const ClassFileError& error) {
            reading_.unreadable.push_back(kCannotTell + file_.name + " needs: " + error.what());
        } catch (const FileError& error) {
            reading_.unreadable.push_back(kCannotTell + file_.name + " needs: " + error.reason());
        }
    }

    template <typename Source, typename Name>
    void readClass(Source source, Name userName) {
        std::optional<std::size_t> user;  // named once the class uses the platform
        const std::string thisClass = readClassConstants(ByteSource(std::move(source)), [&](std::string_view name) {
            if (!platformModuleOfClass(name) || reading_.used.find(name) != reading_.used.end()) return;
            if (!user) {
                user = reading_.users.size();
                reading_.users.push_back(userName());
            }
            reading_.used.emplace(std::string(name), *user);
        });
        reading_.defined.push_back(thisClass);
        ++reading_.classes;
    }

    // A module's `requires` (not those `requires static`, which it runs without) of platform modules.
    void readRequires(const ZipArchive& zip) {
        try {
            const std::optional<ModuleInfo> module = jarModule(zip);
            if (!module) return;
            for (const std::string& required : module->requiredModules) {
                if (!isPlatformModule(required) || required == "java.base") continue;
                if (reading_.required.empty())
                    reading_.users.push_back("the module " + module->name + " (" + file_.name + ")");
                reading_.required.emplace_back(required, reading_.users.size() - 1);
            }
        } catch (const ModuleInfoError& error) {
            if (code_.tellUnreadableArchive)
                reading_.unreadable.push_back(kCannotTell + file_.name +
                                              " requires: its module-info.class cannot be read: " + error.what());
        } catch (const ZipError& error) {
            if (code_.tellUnreadableArchive)
                reading_.unreadable.push_back(kCannotTell + file_.name + " requires: " + error.what());
        }
    }

    const IncludedCode& code_;
    const payload::IncludedFile& file_;
    CodeReading reading_;
};

// Reads every piece of code, on up to as many threads as the machine has cores.
std::vector<CodeReading> readAll(const std::vector<IncludedCode>& code) {
    std::vector<CodeReading> readings(code.size());
    std::vector<std::exception_ptr> failures(code.size());
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        for (std::size_t i = next++; i < code.size(); i = next++) {
            try {
                readings[i] = CodeReader(code[i]).read();
            } catch (...) {
                failures[i] = std::current_exception();  // not a reading's fault, such as lack of memory
            }
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min<std::size_t>({cores, kMostThreads, code.size()});
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < helpers; ++i) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    return readings;
}

}  // namespace

PlatformNeeds platformNeeds(const std::vector<IncludedCode>& code) {
    const std::vector<CodeReading> readings = readAll(code);
    PlatformNeeds needs;
    // The users of all readings in their order, and the platform classes and modules with their first.
    std::vector<const std::string*> users;
    std::unordered_map<std::string_view, std::size_t> used;
    std::unordered_map<std::string_view, std::size_t> required;
    std::unordered_set<std::string_view> defined;
    for (const CodeReading& reading : readings) {
        const std::size_t first = users.size();
        for (const std::string& user : reading.users) users.push_back(&user);
        for (const auto& [usedClass, user] : reading.used) used.emplace(usedClass, first + user);
        for (const auto& [module, user] : reading.required) required.emplace(module, first + user);
        defined.insert(reading.defined.begin(), reading.defined.end());
        needs.unreadable.insert(needs.unreadable.end(), reading.unreadable.begin(), reading.unreadable.end());
        needs.classesRead += reading.classes;
    }
    // Each module with its first user; of the classes that user uses from it, the first by name.
    std::map<std::string_view, std::pair<std::size_t, std::string_view>> firstUse;
    const auto note = [&](std::string_view module, std::size_t user, std::string_view usedClass) {
        const auto known = firstUse.find(module);
        if (known == firstUse.end() || std::pair(user, usedClass) < known->second) firstUse[module] = {user, usedClass};
    };
    // A class that the application holds itself is not the platform's to give.
    for (const auto& [usedClass, user] : used)
        if (!defined.contains(usedClass)) note(*platformModuleOfClass(usedClass), user, usedClass);
    for (const auto& [module, user] : required) note(module, user, "");
    for (const auto& [module, use] : firstUse)
        needs.modules[std::string(module)] = {*users[use.first], std::string(use.second)};
    return needs;
}

}  // namespace qdrpack
