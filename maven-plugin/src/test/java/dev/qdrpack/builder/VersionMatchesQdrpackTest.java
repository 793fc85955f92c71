package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

class VersionMatchesQdrpackTest {
    @Test
    void pluginHasQdrpacksVersion() throws Exception {
        String cmake = Files.readString(Path.of(System.getProperty("qdrpack.cmakeLists")));
        Matcher m = Pattern.compile("project\\(qdrpack VERSION (\\S+)").matcher(cmake);
        assertTrue(m.find(), "tools/qdrpack/CMakeLists.txt names no version");
        assertEquals(m.group(1), System.getProperty("qdrpack.pluginVersion"),
                "the plugin's version in maven-plugin/pom.xml must be qdrpack's");
    }
}
