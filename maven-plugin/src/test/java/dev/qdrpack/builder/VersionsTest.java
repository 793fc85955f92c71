package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class VersionsTest {
    @ParameterizedTest(name = "{0} -> {1}")
    @CsvSource(nullValues = "none", value = {
        "1, 1",
        "1.0.0, 1.0.0",
        "2.1-SNAPSHOT, 2.1",
        "1.2.3.4, 1.2.3.4",
        "1.2.3.4.5, 1.2.3.4",
        "3.0.0.RELEASE, 3.0.0",
        "1.2-rc.3, 1.2",
        "07.01, 7.1",
        "65535.1, 65535.1",
        "65536.1, none",
        "1.99999999999, none",
        "v1.0, none",
        "SNAPSHOT, none",
        "'', none",
    })
    void keepsTheLeadingNumbers(String version, String expected) {
        assertEquals(expected, Versions.numeric(version).orElse(null));
    }
}
