package com.quilder.runtime.installer.platform.win32;

/** Windows' task dialog: a message with the caller's own buttons and an optional check box. */
public class VistaTaskDialog {
    /** The result when the dialog was closed without one of the caller's buttons (Escape, close box). */
    public static final int CLOSED = 1000;

    /**
     * Shows a task dialog modally on the calling thread.
     *
     * @param owner the owner window's handle, 0 for none
     * @param flags TDF_ flags added to those the dialog always uses
     * @param icon a predefined icon id such as 32516 (IDI_INFORMATION), 0 for none
     * @param width the width in dialog units, 0 for automatic
     * @param verificationText the text of a check box under the buttons, null for none
     * @param buttonLabels the labels of the buttons, left to right
     * @param defaultButton the zero-based index of the default button
     * @return the one-based number of the pressed button, or {@link #CLOSED}; negated when the
     *     check box was ticked; 0 when the process lacks the task dialog (no version 6 common
     *     controls)
     */
    public static native int show0(long owner, String title, String mainInstruction, String content, int flags,
            int icon, int width, String verificationText, String[] buttonLabels, int defaultButton);
}
