package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.api.Test;

class TomlWriterTest {
    @ParameterizedTest(name = "[{index}] {2}")
    @CsvSource(delimiter = '|', quoteCharacter = '\'', value = {
        "plain                  | '\"plain\"'                      | nothing to escape",
        "say \"hi\"             | '\"say \\\"hi\\\"\"'             | quotes",
        "C:\\apps\\lib          | '\"C:\\\\apps\\\\lib\"'           | backslashes",
        "Zoë ✓                  | '\"Zoë ✓\"'                      | non-ASCII stays as it is",
    })
    void escapesStrings(String value, String expected, String label) {
        assertEquals(expected, TomlWriter.string(value.strip()));
    }

    @Test
    void escapesControlCharacters() {
        assertEquals("\"a\\tb\\nc\\rd\\be\\ff\\u0001g\\u007F\"", TomlWriter.string("a\tb\nc\rd\be\ff\u0001g\u007f"));
    }

    @ParameterizedTest
    @CsvSource({"name, name", "product_version, product_version", "a-b, a-b", "'20001', 20001", "'a b', '\"a b\"'", "'a.b', '\"a.b\"'", "'', '\"\"'"})
    void quotesKeysOnlyWhenNeeded(String key, String expected) {
        assertEquals(expected, TomlWriter.key(key == null ? "" : key));
    }

    @Test
    void writesTablesArraysAndValues() {
        String toml = new TomlWriter()
                .table("application").entry("name", "App").entry("console", true)
                .table("java").entry("class_path", List.of("S1%QUILDER_TEMPDIR%\\lib", "E0X"))
                .arrayTable("files").entry("source", "/a.jar")
                .toString();
        assertEquals("[application]\nname = \"App\"\nconsole = true\n\n"
                + "[java]\nclass_path = [\"S1%QUILDER_TEMPDIR%\\\\lib\", \"E0X\"]\n\n"
                + "[[files]]\nsource = \"/a.jar\"\n", toml);
    }

    @Test
    void installerProjectWritesOnlyWhatWasSet() {
        Path jar = Path.of("/work/app/target/app-1.0.jar");
        String toml = new InstallerProject()
                .application(jar, List.of(), List.of())
                .productVersion("1.0")
                .toToml();
        assertEquals("[version_info]\nproduct_version = \"1.0\"\n\n"
                + "[[files]]\nsource = \"/work/app/target/app-1.0.jar\"\nname = \"app-1.0.jar\"\n", toml);
    }

    @Test
    void installerProjectPutsLibrariesInLibOnTheClassPath() {
        String toml = new InstallerProject()
                .application(Path.of("/p/app.jar"),
                        List.of(new Library("org.a", Path.of("/r/a/util-1.jar")), new Library("org.b", Path.of("/r/b/util-1.jar"))),
                        List.of("E0EXTRA"))
                .name("Tool \"X\"").mainClass("app.Main").console(false).runtime(Path.of("/jre"))
                .toToml();
        assertEquals("[application]\nname = \"Tool \\\"X\\\"\"\nmain_class = \"app.Main\"\nconsole = false\n\n"
                + "[java]\nclass_path = [\"S1%QUILDER_TEMPDIR%\\\\lib\", \"E0EXTRA\"]\njre_archive = \"/jre\"\n\n"
                + "[[files]]\nsource = \"/p/app.jar\"\nname = \"app.jar\"\n\n"
                + "[[files]]\nsource = \"/r/a/util-1.jar\"\nname = \"lib\\\\util-1.jar\"\n\n"
                + "[[files]]\nsource = \"/r/b/util-1.jar\"\nname = \"lib\\\\org.b-util-1.jar\"\n", toml);
    }
}
