package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class LibraryNamesTest {
    static Stream<Arguments> cases() {
        return Stream.of(
                Arguments.of("distinct names stay", List.of("g1:a-1.jar", "g2:b-1.jar"), List.of("a-1.jar", "b-1.jar")),
                Arguments.of("the later of two gets its group", List.of("g1:util.jar", "g2:util.jar"), List.of("util.jar", "g2-util.jar")),
                Arguments.of("case is ignored, as on Windows", List.of("g1:Util.jar", "g2:util.jar"), List.of("Util.jar", "g2-util.jar")),
                Arguments.of("a third of the same group gets a number", List.of("g:u.jar", "g:u.jar", "g:u.jar"), List.of("u.jar", "g-u.jar", "g-3-u.jar")),
                Arguments.of("a prefixed name that exists already", List.of("g:u.jar", "x:g-u.jar", "g:u.jar"), List.of("u.jar", "g-u.jar", "g-3-u.jar")),
                Arguments.of("none", List.of(), List.of()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void assignsUniqueNames(String label, List<String> libraries, List<String> expected) {
        List<Library> input = new ArrayList<>();
        for (String library : libraries) {
            String[] parts = library.split(":");
            input.add(new Library(parts[0], Path.of("/repo", parts[0], parts[1])));
        }
        assertEquals(expected, LibraryNames.assign(input));
    }
}
