package com.quilder.runtime.installer.platform.win32;

/**
 * Natives of the installer runtime around running programs and the machine as a whole; bound by the
 * launcher or found in qdrinst.dll.
 */
public class Misc {
    /** {@link #terminateProcesses0}: every process was killed, or was asked to close and ended in time. */
    public static final int TERMINATE_ALL_ENDED = 1;
    /**
     * {@link #terminateProcesses0}: forced, a process could not be opened or killed; graceful, a process
     * has no visible top-level window or could not be asked to close; also the result for a null array.
     */
    public static final int TERMINATE_NOT_REACHED = 0;
    /**
     * {@link #terminateProcesses0}, graceful: a process could not be opened for waiting or the wait
     * failed, as it does for an empty array or more than 64 processes.
     */
    public static final int TERMINATE_WAIT_FAILED = 2;
    /** {@link #terminateProcesses0}, graceful: the time limit ran out before all processes ended. */
    public static final int TERMINATE_TIMED_OUT = 3;

    /** Restarts Windows when the shutdown privilege can be enabled; reports nothing either way. */
    public static native void reboot0();

    /**
     * The running processes as "id path-of-image" strings, or null when none could be listed.
     *
     * @param withoutDebugPrivilege true to drop the debug privilege first, false to enable it
     */
    public static native String[] getRunningModules0(boolean withoutDebugPrivilege);

    /**
     * Every entry "name=value" of this process's environment block, in block order, including those
     * whose name begins with "=".
     */
    public static native String[] getEnvVarPairs0();

    /** Tells all top-level windows that the environment changed, waiting at most 5 seconds for each. */
    public static native void broadcastSettingChange0();

    /** The total physical memory in bytes. */
    public static native long getPhysicalMemory0();

    /**
     * The bytes available to the caller on the volume of a directory, quotas honoured.
     *
     * @param directory a directory on the volume
     * @return the free bytes, or -1 when the volume cannot be queried or the directory is null
     */
    public static native long getFreeDiskSpace0(String directory);

    /**
     * Has Windows rename or delete a file at the next boot; needs administrative rights.
     *
     * @param existing the file
     * @param newName its new name, or null to delete it
     * @return whether the operation was scheduled
     */
    public static native boolean moveWithDelayUntilReboot0(String existing, String newName);

    /** Brings every visible top-level window of this process, and its last active pop-up, to the front. */
    public static native void toFront0();

    /**
     * Ends processes, by force or by posting WM_CLOSE to their visible top-level windows and waiting.
     *
     * @param processIds the processes
     * @param forced true to kill them at once, false to ask them to close
     * @param timeoutMs how long a graceful close may take, in milliseconds
     * @return one of the TERMINATE_ codes
     */
    public static native int terminateProcesses0(int[] processIds, boolean forced, int timeoutMs);

    /**
     * The title of the first visible titled top-level window of a process, else of its last titled
     * one, at most 4095 characters.
     *
     * @param processId the process
     * @return the title, or "" when the process has no titled window
     */
    public static native String getWindowTitle0(int processId);

    /**
     * Starts a program without waiting for it.
     *
     * @param applicationName the program's file, or null to take it from the command line
     * @param commandLine the command line, or null for none
     * @return 0 when the program started, else the Windows error code (193 for a file that is no program)
     */
    public static native int launch0(String applicationName, String commandLine);
}
