package com.vantle.runtime;

import java.awt.GraphicsEnvironment;
import java.io.File;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.lang.reflect.InvocationTargetException;

import javax.swing.JOptionPane;
import javax.swing.SwingUtilities;

/**
 * Reports an exception that the application's {@code main} threw: its stack trace on the standard
 * error stream (the redirected one, when the launcher redirects it) and in the launcher's
 * diagnostic log, and for a windowed launcher outside quiet runs a short dialog with the
 * exception's class and message. The process then ends with {@link #EXIT_CODE}.
 * {@link UncaughtFailureHandler} shows a failure of another thread the same way.
 */
public final class ApplicationFailure {
    /** The exit code of a run whose application failed. */
    public static final int EXIT_CODE = 1;

    private ApplicationFailure() {
    }

    static void report(WinLauncher.LaunchInfo info, Throwable failure) {
        String text = "The application failed: " + stackTrace(failure);
        System.err.print(text);
        System.err.flush();
        WinLauncher.logError(text);
        showDialog(info, failure);
    }

    /**
     * Shows the failure's class and message in a dialog titled with the installer's name, and
     * returns once the user has closed it; nothing in quiet runs, console runs or without a display.
     */
    static void showDialog(WinLauncher.LaunchInfo info, Throwable failure) {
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

    /** The stack trace as {@link Throwable#printStackTrace()} prints it. */
    static String stackTrace(Throwable failure) {
        StringWriter trace = new StringWriter();
        PrintWriter writer = new PrintWriter(trace);
        failure.printStackTrace(writer);
        writer.flush();
        return trace.toString();
    }

    // The installer's file name without ".exe", which is what the user started.
    private static String title(String program) {
        String name = new File(program == null ? "" : program).getName();
        if (name.toLowerCase().endsWith(".exe")) name = name.substring(0, name.length() - 4);
        return name.isEmpty() ? "Error" : name;
    }

    // On the event dispatch thread itself (a failure of an event) the dialog runs its own event
    // loop there; invokeAndWait would refuse.
    private static void showDialog(final String title, final String text) {
        Runnable dialog = new Runnable() {
            public void run() {
                JOptionPane.showMessageDialog(null, text, title, JOptionPane.ERROR_MESSAGE);
            }
        };
        try {
            if (SwingUtilities.isEventDispatchThread()) {
                dialog.run();
            } else {
                SwingUtilities.invokeAndWait(dialog);
            }
        } catch (InterruptedException interrupted) {
            Thread.currentThread().interrupt();
        } catch (InvocationTargetException | RuntimeException | java.awt.AWTError notShown) {
            System.err.println("The failure could not be shown: " + notShown);
        }
    }
}
