package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.jar.Attributes;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class ManifestsTest {
    @TempDir
    Path directory;

    @ParameterizedTest(name = "Main-Class [{0}] -> {1}")
    @CsvSource(nullValues = "none", value = {
        "app.Main, app.Main",
        "'  app.Main  ', app.Main",
        "'', none",
        "none, none",
    })
    void readsMainClass(String mainClass, String expected) throws IOException {
        Manifest manifest = new Manifest();
        manifest.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        if (mainClass != null) {
            manifest.getMainAttributes().put(Attributes.Name.MAIN_CLASS, mainClass);
        }
        Path jar = directory.resolve("app.jar");
        try (OutputStream out = new JarOutputStream(Files.newOutputStream(jar), manifest)) {
            // The manifest is all this jar needs.
        }
        assertEquals(expected, Manifests.mainClass(jar).orElse(null));
    }

    @Test
    void jarWithoutManifestHasNoMainClass() throws IOException {
        Path jar = directory.resolve("plain.jar");
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar))) {
            out.putNextEntry(new ZipEntry("a/B.class"));
        }
        assertEquals(null, Manifests.mainClass(jar).orElse(null));
    }

    @Test
    void fileThatIsNoJarIsAnError() throws IOException {
        Path jar = Files.writeString(directory.resolve("broken.jar"), "not a zip");
        assertThrows(IOException.class, () -> Manifests.mainClass(jar));
    }
}
