#include "test_support.h"

#include <zlib.h>

#include "bytes.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace qdrtest {

TempDir::TempDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("qdrpack-test-" + std::to_string(random()));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

std::vector<std::string> listDirectory(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

std::string shellQuoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

RunResult run(const std::vector<std::string>& args, int timeoutSeconds) {
    TempDir scratch;
    std::string command = timeoutSeconds > 0 ? "timeout -k 10 " + std::to_string(timeoutSeconds) + " " : "";
    for (const std::string& arg : args) command += shellQuoted(arg) + " ";
    command += "</dev/null >" + shellQuoted((scratch / "output").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    RunResult result;
    if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.output = readFile(scratch / "output");
    return result;
}

RunResult qdrpack(const std::vector<std::string>& args) {
    std::vector<std::string> command{QDR_TEST_QDRPACK};
    command.insert(command.end(), args.begin(), args.end());
    return run(command);
}

std::string minimalPe() {
    std::string image(kMinimalPeSize, '\0');
    auto put = [&image](std::size_t at, std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
    };
    constexpr std::size_t pe = 0x40, optionalSize = 0xF0, section = pe + 24 + optionalSize;
    image[0] = 'M';
    image[1] = 'Z';
    put(0x3C, pe, 4);
    put(pe, 0x00004550, 4);  // "PE\0\0"
    put(pe + 4, 0x8664, 2);  // x64
    put(pe + 6, 1, 2);       // one section
    put(pe + 20, optionalSize, 2);
    put(pe + 24, 0x20B, 2);  // PE32+
    put(pe + 24 + 32, 0x1000, 4);  // SectionAlignment
    put(pe + 24 + 36, 0x200, 4);   // FileAlignment
    std::copy_n(".data", 5, image.begin() + section);
    put(section + 16, 0x200, 4);  // SizeOfRawData
    put(section + 20, 0x200, 4);  // PointerToRawData
    return image;
}

std::string plainIcon(std::uint32_t rgb, int size) {
    std::string icon;
    auto put = [&icon](std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) icon.push_back(static_cast<char>(value >> (8 * i)));
    };
    const std::size_t maskRow = (size + 31) / 32 * 4;
    const std::size_t imageSize = 40 + 4 * size * size + maskRow * size;
    put(0, 2), put(1, 2), put(1, 2);  // icon directory with one image
    icon += static_cast<char>(size), icon += static_cast<char>(size), icon += '\0', icon += '\0';
    put(1, 2), put(32, 2), put(imageSize, 4), put(6 + 16, 4);
    put(40, 4), put(size, 4), put(2 * size, 4), put(1, 2), put(32, 2);  // the height covers both masks
    icon.append(24, '\0');
    for (int i = 0; i < size * size; ++i) put(0xFF000000u | rgb, 4);
    icon.append(maskRow * size, '\0');
    return icon;
}

std::string configuredStub() { return QDR_TEST_STUB; }
std::string configuredWineRun() { return QDR_TEST_WINE_RUN; }
fs::path testProgramsDir() { return QDR_TEST_PROGRAMS; }
fs::path examplesDir() { return QDR_TEST_EXAMPLES; }

namespace {

// `data` deflated in one go; `windowBits` chooses the framing (negative: raw, as zip entries are;
// 15 + 16: a gzip member).
std::string deflated(const std::string& data, int windowBits) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string deflateRaw(const std::string& data) { return deflated(data, -MAX_WBITS); }

}  // namespace

namespace {

constexpr std::size_t kTarBlock = 512;

std::string padded(std::string bytes) {
    bytes.resize((bytes.size() + kTarBlock - 1) / kTarBlock * kTarBlock, '\0');
    return bytes;
}

std::string tarHeader(const std::string& name, char type, std::size_t size, TarForm form, const std::string& prefix) {
    std::string block(kTarBlock, '\0');
    auto put = [&](std::size_t at, const std::string& text) { block.replace(at, text.size(), text); };
    char number[16];
    put(0, name.substr(0, 100));
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(number, sizeof number, "%011zo", size);
    put(124, number);
    put(136, "00000000000");
    block[156] = type;
    if (form == TarForm::Gnu) put(257, std::string("ustar  \0", 8));
    if (form == TarForm::PosixPrefix || form == TarForm::Pax)
        put(257, std::string("ustar\0"
                             "00",
                             8));
    put(345, prefix);
    put(148, "        ");
    unsigned sum = 0;
    for (const char byte : block) sum += static_cast<unsigned char>(byte);
    std::snprintf(number, sizeof number, "%06o", sum);
    put(148, std::string(number, 6) + std::string("\0 ", 2));
    return block;
}

}  // namespace

std::string tarOf(const std::vector<TarEntry>& entries, TarForm form) {
    std::string tar;
    for (const TarEntry& entry : entries) {
        const char type = entry.type != 0 ? entry.type : entry.name.ends_with('/') ? '5' : '0';
        std::string name = entry.name, prefix;
        if (name.size() > 100) {
            if (form == TarForm::Gnu) {
                tar += tarHeader("././@LongLink", 'L', name.size() + 1, form, "") + padded(name + '\0');
            } else if (form == TarForm::PosixPrefix) {
                const std::size_t split = name.rfind('/', name.size() - 2);
                prefix = name.substr(0, split);
                name = name.substr(split + 1);
            } else if (form == TarForm::Pax) {
                const std::string record = " path=" + name + "\n";
                std::string length = std::to_string(record.size() + 2);
                if (length.size() + record.size() != std::stoul(length)) length = std::to_string(record.size() + 3);
                const std::string pax = length + record;
                tar += tarHeader("PaxHeaders/x", 'x', pax.size(), form, "") + padded(pax);
            }
        }
        tar += tarHeader(name, type, entry.data.size(), form, prefix) + padded(entry.data);
    }
    return tar + std::string(2 * kTarBlock, '\0');
}

std::string gzipOf(const std::string& bytes) { return deflated(bytes, 15 + 16); }

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate) {
    std::string zip, directory;
    const auto put = payload::putLe;
    for (const auto& [name, data] : entries) {
        const std::uint64_t offset = zip.size();
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        const std::string stored = deflate ? deflateRaw(data) : data;
        const int method = deflate ? 8 : 0;
        put(zip, 0x04034B50, 4);
        put(zip, 20, 2);  // version needed
        put(zip, 0, 2);   // flags
        put(zip, method, 2);
        put(zip, 0, 4);  // time and date
        put(zip, crc, 4);
        put(zip, stored.size(), 4);
        put(zip, data.size(), 4);
        put(zip, name.size(), 2);
        put(zip, 0, 2);
        zip += name + stored;
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, method, 2);
        put(directory, 0, 4);
        put(directory, crc, 4);
        put(directory, stored.size(), 4);
        put(directory, data.size(), 4);
        put(directory, name.size(), 2);
        put(directory, 0, 2);  // extra
        put(directory, 0, 2);  // comment
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, 0, 4);  // external attributes
        put(directory, offset, 4);
        directory += name;
    }
    const std::uint64_t directoryOffset = zip.size();
    zip += directory;
    put(zip, 0x06054B50, 4);
    put(zip, 0, 4);
    put(zip, entries.size(), 2);
    put(zip, entries.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, directoryOffset, 4);
    put(zip, 0, 2);
    return zip;
}

void ProjectBuildTest::SetUp() {
    writeFile(dir_ / "stub.exe", minimalPe());
    writeFile(dir_ / "app.jar", zipOf({{"test/App.class", "\xCA\xFE\xBA\xBE"}}));
    fs::create_directories(dir_ / "out");
}

RunResult ProjectBuildTest::build(const std::string& project, const std::string& stub) {
    writeFile(dir_ / "project.toml", project + "\n[[files]]\nsource = \"app.jar\"\n");
    return qdrpack({"build", (dir_ / "project.toml").string(), "-o", output().string(), "--stub",
                    stub.empty() ? (dir_ / "stub.exe").string() : stub});
}

std::map<int, std::string> ProjectBuildTest::configOf(const payload::InstallerPayload& installer) {
    std::map<int, std::string> config;
    for (const auto& [id, value] : installer.contents.config) {
        EXPECT_FALSE(config.contains(id)) << "id " << id << " written twice";
        config[id] = value;
    }
    return config;
}

}  // namespace qdrtest
