package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class BundledPartsTest {
    @TempDir
    Path directory;

    /** A class loader that sees only the parts written under {@code root}. */
    private ClassLoader partsLoader(Path root, String executable) throws IOException {
        Path bundled = root.resolve(BundledParts.RESOURCE_ROOT);
        Files.createDirectories(bundled.resolve("linux-x86_64"));
        Files.writeString(bundled.resolve("linux-x86_64/qdrpack"), executable);
        Files.writeString(bundled.resolve(BundledParts.STUB), "MZ stub");
        Files.writeString(bundled.resolve(BundledParts.RUNTIME_JAR), "PK jar");
        return new URLClassLoader(new URL[] {root.toUri().toURL()}, null);
    }

    private List<Path> cacheEntries(Path cache) throws IOException {
        try (Stream<Path> entries = Files.list(cache)) {
            return entries.sorted().collect(Collectors.toList());
        }
    }

    @Test
    void extractsTheExecutableWithItsPartsBesideIt() throws Exception {
        Path cache = directory.resolve("cache");
        BundledParts parts = BundledParts.extract(partsLoader(directory.resolve("r"), "#!/bin/sh\n"), Platform.LINUX_X86_64, cache);

        assertEquals("qdrpack", parts.executable().getFileName().toString());
        assertTrue(Files.isExecutable(parts.executable()));
        assertArrayEquals("#!/bin/sh\n".getBytes(StandardCharsets.UTF_8), Files.readAllBytes(parts.executable()));
        assertEquals(parts.executable().getParent(), parts.stub().getParent());
        assertEquals("MZ stub", Files.readString(parts.stub()));
        // qdrpack looks for its Java side beside itself.
        assertEquals("PK jar", Files.readString(parts.executable().resolveSibling("qdrruntime.jar")));
        assertEquals(List.of(parts.executable().getParent()), cacheEntries(cache), "no staging directory stays");
    }

    @Test
    void extractsOncePerContent() throws Exception {
        Path cache = directory.resolve("cache");
        ClassLoader first = partsLoader(directory.resolve("r1"), "one");
        Path once = BundledParts.extract(first, Platform.LINUX_X86_64, cache).executable();
        // A file changed in the cache is not written again: the directory counts as complete.
        Files.writeString(once, "marker");
        Path again = BundledParts.extract(first, Platform.LINUX_X86_64, cache).executable();
        assertEquals(once, again);
        assertEquals("marker", Files.readString(again));

        Path other = BundledParts.extract(partsLoader(directory.resolve("r2"), "two"), Platform.LINUX_X86_64, cache).executable();
        assertNotEquals(once.getParent(), other.getParent());
        assertEquals("two", Files.readString(other));
        assertEquals(2, cacheEntries(cache).size());
    }

    @Test
    void missingPartIsAnErrorNamingIt() throws Exception {
        ClassLoader loader = partsLoader(directory.resolve("r"), "x");
        BuilderException e = assertThrows(BuilderException.class,
                () -> BundledParts.extract(loader, Platform.WINDOWS_X86_64, directory.resolve("cache")));
        assertEquals("the plugin jar has no dev/qdrpack/builder/bundled/windows-x86_64/qdrpack.exe", e.getMessage());
        assertTrue(Files.notExists(directory.resolve("cache")));
    }
}
