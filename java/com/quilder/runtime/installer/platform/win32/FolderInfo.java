package com.quilder.runtime.installer.platform.win32;

/** Where Windows keeps its folders, what kind of drive a root is, and other forms of a path. */
public class FolderInfo {
    public static final int DESKTOP = 1;
    public static final int START_MENU = 2;
    public static final int PROGRAMS = 3;
    public static final int STARTUP = 4;
    public static final int SEND_TO = 5;
    public static final int FONTS = 6;
    /** Roaming application data of the user; the program data folder for all users. */
    public static final int APPLICATION_DATA = 7;
    /** The user's documents; the public documents for all users. */
    public static final int DOCUMENTS = 8;
    public static final int TEMPLATES = 9;
    public static final int FAVORITES = 10;
    /** Local application data (the same for all users). */
    public static final int LOCAL_APPLICATION_DATA = 11;

    /** Results of {@link #getDriveType0}. */
    public static final int DRIVE_UNKNOWN = 0;
    public static final int DRIVE_NO_ROOT_DIRECTORY = 1;
    public static final int DRIVE_REMOVABLE = 2;
    public static final int DRIVE_FIXED = 3;
    public static final int DRIVE_REMOTE = 4;
    public static final int DRIVE_CDROM = 5;
    public static final int DRIVE_RAMDISK = 6;

    /**
     * The path of a special folder, created when missing. Codes other than the constants above
     * give the desktop.
     *
     * @param folder one of {@link #DESKTOP} to {@link #LOCAL_APPLICATION_DATA}
     * @param allUsers the folder shared by all users instead of the current user's
     * @return the path, or null when Windows cannot give it
     */
    public static native String getSpecialFolder0(int folder, boolean allUsers);

    /**
     * A value under HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion in this
     * process's registry view, for example "ProgramFilesDir".
     *
     * @return the text of the value, or null when the key or the value cannot be read
     */
    public static native String getPathFromRegistry0(String valueName);

    /** The Windows directory, or null. */
    public static native String getWindowsDirectory0();

    /** The system directory, or null. */
    public static native String getSystemDirectory0();

    /**
     * The kind of drive of a root directory such as "C:\".
     *
     * @return one of the DRIVE_ constants; {@link #DRIVE_NO_ROOT_DIRECTORY} for anything that is
     *     not a root
     */
    public static native int getDriveType0(String rootPath);

    /** The short (8.3) form of a path, or the very argument when there is none (a missing path). */
    public static native String getShortPathName0(String path);

    /** The user's Downloads folder, or null. */
    public static native String getDownloadsDirectory0();

    /**
     * The universal (UNC) name of a path on a network drive.
     *
     * @return the UNC name; ";" and the Windows error code when there is none (a local path);
     *     the very argument when the network functions are not available
     */
    public static native String getUniversalPathName0(String path);
}
