package dev.qdrpack.maven;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class ArtifactCoordinatesTest {
    @ParameterizedTest(name = "{0}")
    @CsvSource(nullValues = "none", value = {
        "org.example:jre:17, org.example:jre:zip:17",
        "org.example:jre:17:tar.gz, org.example:jre:tar.gz:17",
        "org.example:jre:17:zip:windows-x64, org.example:jre:zip:windows-x64:17",
        "' org.example:jre:17 ', org.example:jre:zip:17",
        "org.example:jre, none",
        "org.example::17, none",
        "org.example:jre:17:zip:x64:extra, none",
        "org.example:jre:17:, none",
    })
    void readsCoordinates(String coordinates, String expected) {
        assertEquals(expected, ArtifactCoordinates.parse(coordinates).map(Object::toString).orElse(null));
    }
}
