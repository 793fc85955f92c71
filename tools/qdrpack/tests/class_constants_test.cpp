// The class-file reader behind the check of a bundled runtime's modules: the classes that a
// constant pool names, from classes that javac makes and from pools made by hand, and class files
// that it refuses, whatever their damage, without reading past their end.
#include "archives/class_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "class_files.h"
#include "test_support.h"

namespace {

using qdrtest::ConstantPool;
using qdrtest::u2;
using qdrtest::u4;

// The classes of the test, compiled once.
const std::map<std::string, std::string>& compiled() {
    // The function-local static runs javac once for all tests. Lambdas.java also yields
    // Lambdas$Pair.class, so the six sources produce seven class files, keyed like
    // "com/example/Db.class".
    static const std::map<std::string, std::string> classes = qdrtest::compiledClasses({
        {"com/example/Db.java",
         "package com.example;\n"
         "public class Db {\n"
         "    public static void check(Exception e) throws java.sql.SQLException {\n"
         "        if (e == null) throw new java.sql.SQLException(\"java/sql/Driver\");\n"
         "    }\n"
         "}\n"},
        {"com/example/Helper.java",
         "package com.example;\n"
         "public class Helper { public static void use(java.sql.Connection c, int n) {} }\n"},
        {"com/example/Caller.java",
         "package com.example;\n"
         "public class Caller { public static void run() { Helper.use(null, 1); } }\n"},
        {"com/example/Numbers.java",
         "package com.example;\n"
         "public class Numbers {\n"
         "    public static Object all() {\n"
         "        long big = 123456789012L;\n"
         "        double pi = 3.14159;\n"
         "        int million = 1234567;\n"
         "        float half = 1.25f;\n"
         "        java.util.logging.Logger log = java.util.logging.Logger.getLogger(\"x\" + big + pi + million + "
         "half);\n"
         "        return new java.awt.Point[2][3];\n"
         "    }\n"
         "}\n"},
        {"com/example/Lambdas.java",
         "package com.example;\n"
         "import java.util.function.Function;\n"
         "public class Lambdas {\n"
         "    public static Function<java.sql.Date, String> text() { return java.sql.Date::toString; }\n"
         "    public record Pair(java.net.http.HttpClient client, int port) {}\n"
         "}\n"},
        {"module-info.java",
         "module com.example { requires java.sql; requires java.net.http; requires static java.desktop; }\n"},
    });
    return classes;
}

// Keeps only the set of used names and drops the class's own name.
std::set<std::string> usedBy(const std::string& classFile) { return qdrpack::readClassConstants(classFile).used; }

bool has(const std::set<std::string>& names, const std::string& name) { return names.contains(name); }

TEST(ClassConstants, ClassesThatJavacCompiledNameWhatTheyUse) {
    const std::map<std::string, std::string>& classes = compiled();
    // Six sources plus the nested record Lambdas$Pair.
    ASSERT_EQ(classes.size(), 7u);

    const qdrpack::ClassConstants db = qdrpack::readClassConstants(classes.at("com/example/Db.class"));
    EXPECT_EQ(db.thisClass, "com/example/Db");
    EXPECT_TRUE(has(db.used, "java/sql/SQLException"));
    EXPECT_TRUE(has(db.used, "java/lang/Object"));
    // The exception's message is a String constant that happens to look like a class name.
    EXPECT_FALSE(has(db.used, "java/sql/Driver")) << "a string constant names no class";

    // The parameter type of a method it calls stands only in that method's descriptor.
    const std::set<std::string> caller = usedBy(classes.at("com/example/Caller.class"));
    EXPECT_TRUE(has(caller, "java/sql/Connection"));
    EXPECT_TRUE(has(caller, "com/example/Helper"));

    // Long, double, integer and float constants come before the classes; arrays give their elements.
    const std::set<std::string> numbers = usedBy(classes.at("com/example/Numbers.class"));
    EXPECT_TRUE(has(numbers, "java/util/logging/Logger"));
    EXPECT_TRUE(has(numbers, "java/awt/Point"));
    // No reported name keeps '[' or ';': the array type of the Point[2][3] allocation is reduced
    // to its element class.
    EXPECT_FALSE(std::any_of(numbers.begin(), numbers.end(),
                             [](const std::string& name) { return name.find_first_of("[;") != std::string::npos; }));

    // A method reference and a record: method handles, method types, invokedynamic.
    const std::set<std::string> lambdas = usedBy(classes.at("com/example/Lambdas.class"));
    EXPECT_TRUE(has(lambdas, "java/sql/Date"));
    const std::set<std::string> pair = usedBy(classes.at("com/example/Lambdas$Pair.class"));
    EXPECT_TRUE(has(pair, "java/net/http/HttpClient"));
    // The record's generated methods refer to ObjectMethods, so a class reached only through
    // bootstrap method handles must still be reported.
    EXPECT_TRUE(has(pair, "java/lang/runtime/ObjectMethods"));

    // A module descriptor, with Module and Package constants, names only itself.
    const qdrpack::ClassConstants module = qdrpack::readClassConstants(classes.at("module-info.class"));
    // Module-info's own name is the only thing asserted; the Module and Package constants of its
    // requires clauses do not break the read.
    EXPECT_EQ(module.thisClass, "module-info");
}

TEST(ClassConstants, EveryKindOfConstantIsReadWithItsSize) {
    ConstantPool pool;
    // The text takes index 1 and the Class takes 2, so self is 2; the numbers that follow continue
    // from there.
    const std::uint16_t self = pool.classNamed("test/Every");
    pool.raw(3, u4(7));                            // Integer
    pool.raw(4, u4(0x3F800000));                   // Float
    // A Long is read as two slots; if only one were counted, each later index would be off by one.
    pool.raw(5, u4(1) + u4(2));                    // Long, two slots
    pool.raw(6, u4(0x40090000) + u4(0));           // Double, two slots
    // The argument is evaluated before raw appends its tag, so the text sits just before the
    // String constant that names it.
    pool.raw(8, u2(pool.utf8("java/awt/Frame")));  // String: names no class
    const std::uint16_t used = pool.classNamed("java/sql/Statement");
    const std::uint16_t type = pool.nameAndType("open", "(Ljava/sql/Connection;[[Ljava/sql/Blob;IJ)[Ljava/sql/Array;");
    pool.raw(9, u2(used) + u2(type));   // Fieldref
    pool.raw(10, u2(used) + u2(type));  // Methodref
    pool.raw(11, u2(used) + u2(type));  // InterfaceMethodref
    const std::uint16_t field = pool.nameAndType("VALUE", "Ljava/util/logging/Level;");
    const std::uint16_t handle = pool.raw(15, std::string(1, '\6') + u2(field));  // MethodHandle
    pool.methodType("(Ljava/net/http/HttpRequest;)V");
    // Bootstrap index 0 is accepted even though classFileOf writes no BootstrapMethods attribute;
    // only the NameAndType that follows is used for names.
    pool.raw(17, u2(0) + u2(field));                // Dynamic
    pool.raw(18, u2(0) + u2(type));                 // InvokeDynamic
    // Module and Package constants name no class, so java.sql and java/awt/event stay out of the
    // expected set.
    pool.raw(19, u2(pool.utf8("java.sql")));        // Module
    pool.raw(20, u2(pool.utf8("java/awt/event")));  // Package
    pool.classNamed("[Ljava/beans/Beans;");
    // An array of primitives names no class, while "[Ljava/beans/Beans;" gives its element class.
    pool.classNamed("[[I");
    (void)handle;
    const qdrpack::ClassConstants read = qdrpack::readClassConstants(qdrtest::classFileOf(pool, self));
    EXPECT_EQ(read.thisClass, "test/Every");
    // java/awt/Frame is absent because only a String constant names it.
    EXPECT_EQ(read.used, (std::set<std::string>{"test/Every", "java/sql/Statement", "java/sql/Connection",
                                                "java/sql/Blob", "java/sql/Array", "java/util/logging/Level",
                                                "java/net/http/HttpRequest", "java/beans/Beans"}));
}

TEST(ClassConstants, APoolThatArrivesInPiecesReadsAlike) {
    for (const auto& [name, bytes] : compiled()) {
        SCOPED_TRACE(name);
        std::size_t at = 0;
        std::set<std::string> used;
        const std::string thisClass = qdrpack::readClassConstants(
            [&, piece = std::string()]() mutable -> std::string_view {
                if (at == bytes.size()) return {};
                piece = bytes.substr(at++, 1);  // one byte at a time, each piece overwritten by the next
                return piece;
            },
            [&](std::string_view used_) { used.emplace(used_); });
        const qdrpack::ClassConstants whole = qdrpack::readClassConstants(bytes);
        EXPECT_EQ(thisClass, whole.thisClass);
        EXPECT_EQ(used, whole.used);
        // The reader stops pulling once it has the class's own name, so the members and attributes
        // are never requested.
        EXPECT_LT(at, bytes.size()) << "read past the class's name";
    }
}

// Only ClassFileError is caught, so any other exception escapes and fails the test; the reason
// only has to appear inside what().
void expectRefused(const std::string& bytes, const std::string& reason) {
    try {
        qdrpack::readClassConstants(bytes);
        ADD_FAILURE() << "accepted";
    } catch (const qdrpack::ClassFileError& error) {
        EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << error.what();
    }
}

TEST(ClassConstants, MalformedPoolsAreRefusedWithTheReason) {
    // A count of -1 lets classFileOf use the pool's real count, and any other count overrides it;
    // self is always index 2.
    const auto withPool = [](const std::function<void(ConstantPool&)>& fill, int count = -1) {
        ConstantPool pool;
        const std::uint16_t self = pool.classNamed("test/Bad");
        fill(pool);
        return qdrtest::classFileOf(pool, self, count);
    };
    // A file that ends after its pool, which claims `count` constants.
    const auto poolOnly = [](int count) {
        ConstantPool pool;
        pool.classNamed("test/Bad");
        return u4(0xCAFEBABE) + u2(0) + u2(61) + u2(static_cast<std::uint32_t>(count)) + pool.bytes();
    };
    // In "a pool count past the file into the members", the first byte after the pool is the high
    // byte of the access flags 0x0021, which is read as tag 0. Tags 2, 13, 14 and 21 and up are
    // not defined by the class file format.
    const struct {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "ends early"},
        {"no class file", "PK\3\4 and some more bytes", "no class file"},
        {"a pool count of 0", withPool([](ConstantPool&) {}, 0), "count is 0"},
        {"a pool count past the file", poolOnly(40), "ends early"},
        {"a pool count of 65535", poolOnly(65535), "ends early"},
        {"a pool count past the file into the members", withPool([](ConstantPool&) {}, 40), "unknown tag 0"},
        {"tag 0", withPool([](ConstantPool& pool) { pool.raw(0, ""); }), "unknown tag 0"},
        {"tag 2", withPool([](ConstantPool& pool) { pool.raw(2, u2(0)); }), "unknown tag 2"},
        {"tag 13", withPool([](ConstantPool& pool) { pool.raw(13, u2(0)); }), "unknown tag 13"},
        {"tag 14", withPool([](ConstantPool& pool) { pool.raw(14, u2(0)); }), "unknown tag 14"},
        {"tag 21", withPool([](ConstantPool& pool) { pool.raw(21, u2(0)); }), "unknown tag 21"},
        {"tag 255", withPool([](ConstantPool& pool) { pool.raw(255, u2(0)); }), "unknown tag 255"},
        {"a long in the last slot", withPool([](ConstantPool& pool) { pool.raw(5, u4(0) + u4(1)); }, 4),
         "ends inside the long or double constant 3"},
        {"a double in the last slot", withPool([](ConstantPool& pool) { pool.raw(6, u4(0) + u4(1)); }, 4),
         "ends inside the long or double constant 3"},
        {"a class named by index 0", withPool([](ConstantPool& pool) { pool.raw(7, u2(0)); }), "index 0"},
        {"a class named past the pool", withPool([](ConstantPool& pool) { pool.raw(7, u2(900)); }), "index 900"},
        {"a class named by a non-text", withPool([](ConstantPool& pool) { pool.raw(7, u2(2)); }), "holds no text"},
        {"a class named by the second slot of a long", withPool([](ConstantPool& pool) {
             // The long at index 3 fills slots 3 and 4, and the class at index 5 names slot 4,
             // which holds no constant of its own.
             pool.raw(5, u4(0) + u4(1));
             pool.raw(7, u2(4));
         }),
         "index 4"},
        {"a class without a name", withPool([](ConstantPool& pool) { pool.classNamed(""); }), "without a name"},
        {"a descriptor named past the pool", withPool([](ConstantPool& pool) { pool.raw(12, u2(2) + u2(77)); }),
         "index 77"},
        {"a method type without parentheses", withPool([](ConstantPool& pool) { pool.methodType("Ljava/sql/Date;"); }),
         "malformed descriptor"},
        {"a descriptor without its semicolon",
         withPool([](ConstantPool& pool) { pool.nameAndType("f", "Ljava/sql/Date"); }), "malformed descriptor"},
        {"a descriptor with a dotted name",
         withPool([](ConstantPool& pool) { pool.nameAndType("f", "Ljava.sql.Date;"); }), "malformed descriptor"},
        {"a descriptor of type void", withPool([](ConstantPool& pool) { pool.nameAndType("f", "V"); }),
         "malformed descriptor"},
        {"a method descriptor that is not closed",
         withPool([](ConstantPool& pool) { pool.nameAndType("f", "(Ljava/sql/Date;"); }), "malformed descriptor"},
        {"a method descriptor with more after it", withPool([](ConstantPool& pool) { pool.nameAndType("f", "()VV"); }),
         "malformed descriptor"},
        {"an array class of nothing", withPool([](ConstantPool& pool) { pool.classNamed("[["); }),
         "malformed descriptor"},
        {"an array of 256 dimensions",
         withPool([](ConstantPool& pool) { pool.classNamed(std::string(256, '[') + "I"); }), "malformed descriptor"},
        {"a text longer than the file", withPool([](ConstantPool& pool) { pool.raw(1, u2(5000) + "abc"); }),
         "ends early"},
        {"its own name no class",
         [] {
             ConstantPool pool;
             // The pool holds only the text at index 1, and this_class points at it rather than at
             // a Class constant.
             const std::uint16_t text = pool.utf8("test/Bad");
             return qdrtest::classFileOf(pool, text);
         }(),
         "own name is no class constant"},
        {"its own name past the pool",
         [] {
             ConstantPool pool;
             pool.classNamed("test/Bad");
             // Index 3000 lies past the pool's two constants.
             return qdrtest::classFileOf(pool, 3000);
         }(),
         "own name is no class constant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefused(c.bytes, c.reason);
    }
    // 256 dimensions are too many, 255 are not.
    ConstantPool pool;
    // Exactly at the limit: 255 dimensions are read, while the case with 256 is refused as
    // malformed.
    const std::uint16_t self = pool.classNamed("test/Deep");
    pool.classNamed(std::string(255, '[') + "Ljava/sql/Date;");
    EXPECT_TRUE(qdrpack::readClassConstants(qdrtest::classFileOf(pool, self)).used.contains("java/sql/Date"));
}

// Each class cut at every length, whether the reader needs the bytes or not: a cut before the
// class's name is refused as ending early, one after it reads as the whole file. Each read uses a
// copy of exactly that length, so a read past its end is seen by tools that watch memory.
TEST(ClassConstants, ClassesCutAtEveryLengthEndEarly) {
    for (const auto& [name, bytes] : compiled()) {
        SCOPED_TRACE(name);
        const qdrpack::ClassConstants whole = qdrpack::readClassConstants(bytes);
        // Starts at the full size and drops to the shortest cut that reads, so no readable cut
        // means the name's position was never found.
        std::size_t firstComplete = bytes.size();
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const std::unique_ptr<char[]> cut(new char[length]);
            std::copy_n(bytes.data(), length, cut.get());
            try {
                const qdrpack::ClassConstants read = qdrpack::readClassConstants(std::string_view(cut.get(), length));
                EXPECT_EQ(read.used, whole.used) << length;
                firstComplete = std::min(firstComplete, length);
            } catch (const qdrpack::ClassFileError& error) {
                // Lengths rise, so a refusal after any success means that a longer cut failed
                // where a shorter one had passed.
                EXPECT_LT(length, firstComplete) << "refused after it was read at a shorter length";
                EXPECT_NE(std::string(error.what()).find("ends early"), std::string::npos) << error.what();
            }
        }
        // A successful read before the full length proves that the bytes after the class's name
        // were not needed.
        EXPECT_LT(firstComplete, bytes.size()) << "the members and attributes after the name were needed";
    }
}

// Every byte of each class set to each of a few values: refused with a reason or read, never more.
TEST(ClassConstants, DamagedBytesAreRefusedOrRead) {
    // Either outcome is fine for a single byte; a crash, a hang or any other exception type fails
    // the test.
    std::size_t refused = 0, read = 0;
    for (const auto& [name, bytes] : compiled()) {
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            for (const char value : {'\0', '\1', '\x7F', '\xFF'}) {
                std::string damaged = bytes;
                damaged[at] = value;
                try {
                    qdrpack::readClassConstants(damaged);
                    ++read;
                } catch (const qdrpack::ClassFileError&) {
                    ++refused;
                }
            }
        }
    }
    // Both counts must be positive, so the damage is neither always ignored nor always fatal.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(read, 0u);
}

// A source that writes over its last piece at every call, also at the one that ends it, as the
// readers of tar and zip entries do: what was pulled stays as it came.
TEST(PulledBytes, PiecesThatTheSourceOverwritesAreKept) {
    // The text is 20 bytes, so a piece size of 100 delivers all of it in one pull.
    for (const std::size_t pieceSize : {1u, 3u, 11u, 100u}) {
        SCOPED_TRACE(pieceSize);
        const std::string text = "MODULES=\"java.base\"\n";
        std::size_t at = 0;
        std::string piece;
        qdrpack::PulledBytes bytes([&]() -> std::string_view {
            // The old piece is blanked before it is replaced, so any view still pointing into it
            // would read '#'.
            piece.assign(piece.size(), '#');
            piece = text.substr(std::min(at, text.size()), pieceSize);
            at += piece.size();
            // At the end, the buffer is still written over before it is emptied, so the final
            // empty pull also overwrites what came before.
            if (piece.empty()) piece.assign(8, '#'), piece.resize(0);
            return piece;
        });
        // have(5) pulls until at least five bytes are buffered; with one-byte pieces, that takes
        // five pulls.
        EXPECT_TRUE(bytes.have(5));
        EXPECT_EQ(bytes.bytes().substr(0, 5), "MODUL");
        // False once the source is spent, yet the 20 bytes already pulled stay readable through
        // bytes().
        EXPECT_FALSE(bytes.have(1000));
        EXPECT_EQ(bytes.bytes(), text);
        // A second request after the end changes nothing that was kept.
        EXPECT_FALSE(bytes.have(1000));
        EXPECT_EQ(bytes.bytes(), text);
    }
}

TEST(ClassConstants, DescriptorsGiveTheirClasses) {
    const struct {
        const char* descriptor;
        bool valid;
        std::vector<std::string> classes;
    } cases[] = {
        {"I", true, {}},
        {"Ljava/sql/Date;", true, {"java/sql/Date"}},
        {"[[Ljava/sql/Date;", true, {"java/sql/Date"}},
        {"()V", true, {}},
        {"(IJLjava/sql/Date;[BLjava/awt/Point;)Ljava/lang/String;",
         true,
         {"java/sql/Date", "java/awt/Point", "java/lang/String"}},
        {"", false, {}},
        {"L;", false, {}},
        {"Q", false, {}},
        {"(V)V", false, {}},
        {"()", false, {}},
        {"I I", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        std::vector<std::string> classes;
        // Returns whether the descriptor is valid and passes each class name to the callback in
        // the order it appears.
        EXPECT_EQ(
            qdrpack::classesOfDescriptor(c.descriptor, [&](std::string_view name) { classes.emplace_back(name); }),
            c.valid);
        // Names are compared only for valid descriptors. "V" is allowed only as a method's return
        // type, so "(V)V" fails.
        if (c.valid) {
            EXPECT_EQ(classes, c.classes);
        }
    }
}

}  // namespace
