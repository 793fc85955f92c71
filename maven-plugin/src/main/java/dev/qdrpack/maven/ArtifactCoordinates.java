package dev.qdrpack.maven;

import java.util.Optional;
import org.eclipse.aether.artifact.Artifact;
import org.eclipse.aether.artifact.DefaultArtifact;

/** Reads {@code groupId:artifactId:version[:type[:classifier]]}; the type defaults to zip. */
final class ArtifactCoordinates {
    private ArtifactCoordinates() {
    }

    static Optional<Artifact> parse(String coordinates) {
        String[] parts = coordinates.trim().split(":", -1);
        if (parts.length < 3 || parts.length > 5) {
            return Optional.empty();
        }
        for (String part : parts) {
            if (part.isBlank()) {
                return Optional.empty();
            }
        }
        String type = parts.length > 3 ? parts[3] : "zip";
        String classifier = parts.length > 4 ? parts[4] : "";
        return Optional.of(new DefaultArtifact(parts[0], parts[1], classifier, type, parts[2]));
    }
}
