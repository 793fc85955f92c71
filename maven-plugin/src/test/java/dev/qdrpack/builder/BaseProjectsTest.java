package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class BaseProjectsTest {
    @TempDir
    Path directory;

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "[signing]\\npkcs12 = \"k.p12\" | true",
        "  [ signing ]  # sign | true",
        "[\"signing\"] | true",
        "signing = { pkcs12 = \"k.p12\" } | true",
        "signing.pkcs12 = \"k.p12\" | true",
        "[application]\\nname = \"signing\" | false",
        "# [signing] not yet | false",
        "[signing_notes] | false",
        "[application]\\nsigning_key = 1 | false",
    })
    void findsASigningTable(String text, boolean signs) throws Exception {
        Path project = Files.writeString(directory.resolve("p.toml"), text.replace("\\n", "\n"));
        assertEquals(signs, BaseProjects.signs(project));
    }
}
