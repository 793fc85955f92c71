package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class DiagnosticTest {
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "qdrpack: warning: empty.txt is empty | WARNING | empty.txt is empty",
        "qdrpack: p.toml:3:1: warning: no timestamp | WARNING | p.toml:3:1: warning: no timestamp",
        "p.toml:3:1: warning: no timestamp | WARNING | p.toml:3:1: warning: no timestamp",
        "qdrpack: p.toml:3:14: the class a.B is in none of the jar or zip files | ERROR | p.toml:3:14: the class a.B is in none of the jar or zip files",
        "qdrpack: cannot read x.jar: No such file or directory | ERROR | cannot read x.jar: No such file or directory",
        "usage: qdrpack build PROJECT.toml -o SETUP.exe | ERROR | usage: qdrpack build PROJECT.toml -o SETUP.exe",
        "qdrpack: p.toml:2:9: name \"warning: x\" is too long | ERROR | p.toml:2:9: name \"warning: x\" is too long",
    })
    void readsQdrpacksStandardError(String line, Diagnostic.Severity severity, String message) {
        Diagnostic diagnostic = Diagnostic.parse(line);
        assertEquals(severity, diagnostic.severity());
        assertEquals(message, diagnostic.message());
    }
}
