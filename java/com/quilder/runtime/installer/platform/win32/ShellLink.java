package com.quilder.runtime.installer.platform.win32;

import java.nio.charset.StandardCharsets;

/**
 * Windows shortcut files (.lnk) made through the shell's link object, and the shell notifications
 * that make a new shortcut show. COM must be initialised on the calling thread: call
 * {@link #initialize0()} first, create the links on the same thread, then {@link #uninitialize()}.
 * Bound by the launcher or found in qdrinst.dll.
 */
public class ShellLink {
    /** Show command: the program's window opens hidden. */
    public static final int SW_HIDE = 0;
    /** Show command: the window opens in its normal size and position (the default). */
    public static final int SW_SHOWNORMAL = 1;
    /** Show command: the window opens minimised. */
    public static final int SW_SHOWMINIMIZED = 2;
    /** Show command: the window opens maximised. */
    public static final int SW_SHOWMAXIMIZED = 3;
    /** Show command: the window opens minimised without taking the focus. */
    public static final int SW_SHOWMINNOACTIVE = 7;

    /**
     * Creates the shortcut file {@code linkPath}, or replaces it when it exists.
     *
     * @param linkPath the .lnk file to write; its folder must exist
     * @param target the file the shortcut starts; null saves a shortcut without a target
     * @param workingDirectory the directory the target starts in, or null for none
     * @param iconPath the file whose first icon the shortcut shows, or null for the target's own
     * @param arguments the command-line arguments, or null for none
     * @param runAsAdministrator true to mark the shortcut to run elevated, keeping its other flags
     * @param description the shortcut's comment, or null for none
     * @param showCommand how the window opens, one of the {@code SW_} constants
     * @return true when the file was saved; false when COM is not initialised on this thread, the
     *         link object or the run-as mark fails, the file cannot be saved, or {@code linkPath} is null
     */
    public static native boolean createWide0(String linkPath, String target, String workingDirectory, String iconPath,
            String arguments, boolean runAsAdministrator, String description, int showCommand);

    /**
     * Tells the shell that {@code createdItem} was created and that {@code folder} changed, so that
     * open windows show a new shortcut.
     *
     * @param createdItem the new item's path as NUL-terminated UTF-16LE bytes; null skips its notice
     * @param folder the changed folder's path as NUL-terminated UTF-16LE bytes; null skips its notice
     * @return always true (the notices are skipped when the shell cannot be reached)
     */
    public static native boolean changeNotify0(byte[] createdItem, byte[] folder);

    /**
     * Initialises COM on the calling thread, for the link creation that follows there.
     *
     * @return always true
     */
    public static native boolean initialize0();

    /**
     * Ends the calling thread's use of COM begun by {@link #initialize0()}.
     *
     * @return always true
     */
    public static native boolean uninitialize();

    /**
     * {@link #createWide0} with the text fields as NUL-terminated text in the system's ANSI code page;
     * the shortcut keeps the default show command. The launcher does not register it: it is bound
     * only when qdrinst.dll is loaded, where the virtual machine finds it by its exported name.
     *
     * @param linkPath the .lnk file to write; its folder must exist
     * @param target the target's path, or null for none
     * @param workingDirectory the working directory, or null for none
     * @param iconPath the icon file, or null for the target's own icon
     * @param arguments the arguments, or null for none
     * @param runAsAdministrator true to mark the shortcut to run elevated
     * @param description the comment, or null for none
     * @return true when the file was saved; false as for {@link #createWide0}
     */
    public static native boolean create0(String linkPath, byte[] target, byte[] workingDirectory, byte[] iconPath,
            byte[] arguments, boolean runAsAdministrator, byte[] description);

    /**
     * The bytes {@link #changeNotify0} takes for a path: its UTF-16LE form followed by a NUL.
     *
     * @param path a file or folder path
     * @return the NUL-terminated UTF-16LE bytes
     */
    public static byte[] pathBytes(String path) {
        return (path + '\0').getBytes(StandardCharsets.UTF_16LE);
    }
}
