package dev.qdrpack.builder;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Optional;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/** Reads what a jar's manifest says about starting it. */
public final class Manifests {
    private Manifests() {
    }

    /** The {@code Main-Class} of the jar's manifest, or empty when it has none (or no manifest). */
    public static Optional<String> mainClass(Path jar) throws IOException {
        try (JarFile file = new JarFile(jar.toFile())) {
            Manifest manifest = file.getManifest();
            if (manifest == null) {
                return Optional.empty();
            }
            String value = manifest.getMainAttributes().getValue(Attributes.Name.MAIN_CLASS);
            return value == null || value.isBlank() ? Optional.empty() : Optional.of(value.trim());
        }
    }
}
