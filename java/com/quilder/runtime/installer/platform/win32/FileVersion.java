package com.quilder.runtime.installer.platform.win32;

/** Compares the file versions that two files carry in their version resources. */
public class FileVersion {
    /** Both files have the same file version. */
    public static final int EQUAL = 0;
    /** The first file's version is higher. */
    public static final int FIRST_HIGHER = 1;
    /** The first file's version is lower. */
    public static final int FIRST_LOWER = 2;
    /** The version of at least one file cannot be read (no file, no version resource). */
    public static final int UNREADABLE = 3;

    /**
     * Compares the four-part file versions of two files.
     *
     * @return {@link #EQUAL}, {@link #FIRST_HIGHER}, {@link #FIRST_LOWER} or {@link #UNREADABLE}
     */
    public static native int compare0(String firstPath, String secondPath);
}
