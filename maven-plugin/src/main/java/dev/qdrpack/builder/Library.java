package dev.qdrpack.builder;

import java.nio.file.Path;

/** A jar the application needs at run time, and the group it comes from. */
public final class Library {
    private final String groupId;
    private final Path file;

    public Library(String groupId, Path file) {
        this.groupId = groupId;
        this.file = file;
    }

    public String groupId() {
        return groupId;
    }

    public Path file() {
        return file;
    }
}
