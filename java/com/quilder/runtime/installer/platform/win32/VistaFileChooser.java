package com.quilder.runtime.installer.platform.win32;

/** Windows' dialog for opening or saving files, with file type filters and extra check boxes. */
public class VistaFileChooser {
    /** Lets several files be chosen (FOS_ALLOWMULTISELECT). */
    public static final int ALLOW_MULTIPLE_SELECTION = 0x200;
    /** Chooses folders instead of files (FOS_PICKFOLDERS). */
    public static final int PICK_FOLDERS = 0x20;

    /** Prepares COM on the calling thread; call it once before {@link #displayDialog0}, on the same thread. */
    public static native void initialize0();

    /**
     * Shows the dialog modally on the calling thread.
     *
     * @param owner the owner window's handle, 0 for none
     * @param title the title, null for the default
     * @param okLabel the label of the OK button, null for the default
     * @param folder the folder to open in, null for the dialog's own choice
     * @param fileName the file name filled in, null for none
     * @param addOptions FOS_ option bits to add
     * @param removeOptions FOS_ option bits to remove
     * @param save a save dialog instead of an open dialog
     * @param defaultExtension the extension added to a name typed without one, null for none
     * @param filterNames the names of the file type filters, null for none
     * @param filterPatterns their patterns, such as "*.txt;*.log", parallel to the names
     * @param filterIndex the zero-based index of the filter selected at first, negative for the
     *     dialog's own choice
     * @param checkBoxLabels labels of check boxes shown in the dialog, null for none; two or more
     *     are grouped under "Options:"
     * @param checkBoxStates their states: initial on entry, final on return when a file was chosen
     * @return the chosen paths in the dialog's order, or null when the dialog was cancelled or failed
     */
    public static native String[] displayDialog0(long owner, String title, String okLabel, String folder,
            String fileName, int addOptions, int removeOptions, boolean save, String defaultExtension,
            String[] filterNames, String[] filterPatterns, int filterIndex, String[] checkBoxLabels,
            boolean[] checkBoxStates);
}
