package com.vantle.runtime;

import java.awt.GraphicsEnvironment;
import java.io.File;
import java.lang.reflect.InvocationTargetException;

import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * Reports an exception that the application's {@code main} threw: its stack trace on the standard
 * error stream (the redirected one, when the launcher redirects it), and for a windowed launcher
 * outside quiet runs a short dialog with the exception's class and message. The process then ends
 * with {@link #EXIT_CODE}.
 */
public final class ApplicationFailure {
    /** The exit code of a run whose application failed. */
    public static final int EXIT_CODE = 1;

    private ApplicationFailure() {
    }

    static void report(WinLauncher.LaunchInfo info, Throwable failure) {
        System.err.print("The application failed: ");
        failure.printStackTrace(System.err);
        System.err.flush();
        if (info.gui && !info.launcherSwitches().quiet() && !GraphicsEnvironment.isHeadless()) {
            showDialog(title(info.program), summary(failure));
        }
    }

    /** The text of the dialog: the exception's class and, when it has one, its message. */
    static String summary(Throwable failure) {
        String message = failure.getLocalizedMessage();
        String name = failure.getClass().getName();
        return message == null || message.isEmpty() ? name : name + ": " + message;
    }

    // The installer's file name without ".exe", which is what the user started.
    private static String title(String program) {
        String name = new File(program == null ? "" : program).getName();
        if (name.toLowerCase().endsWith(".exe")) name = name.substring(0, name.length() - 4);
        return name.isEmpty() ? "Error" : name;
    }

    private static void showDialog(final String title, final String text) {
        try {
            SwingUtilities.invokeAndWait(new Runnable() {
                public void run() {
                    JOptionPane.showMessageDialog(null, text, title, JOptionPane.ERROR_MESSAGE);
                }
            });
        } catch (InterruptedException interrupted) {
            Thread.currentThread().interrupt();
        } catch (InvocationTargetException | RuntimeException | java.awt.AWTError notShown) {
            System.err.println("The failure could not be shown: " + notShown);
        }
    }
}
