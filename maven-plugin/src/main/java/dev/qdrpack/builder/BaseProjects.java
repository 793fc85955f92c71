package dev.qdrpack.builder;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.regex.Pattern;

/** What the plugin needs to know of a base project file before qdrpack reads it. */
public final class BaseProjects {
    // A [signing] header, or signing as a dotted key or an inline table at the top level.
    private static final Pattern SIGNING = Pattern.compile("^\\s*(\\[\\s*(signing|\"signing\")\\s*]|(signing|\"signing\")\\s*[.=])");

    private BaseProjects() {
    }

    /** Whether the project file signs the installer itself (a [signing] table). */
    public static boolean signs(Path project) throws IOException {
        return Files.readAllLines(project, StandardCharsets.UTF_8).stream().anyMatch(line -> SIGNING.matcher(line).find());
    }
}
