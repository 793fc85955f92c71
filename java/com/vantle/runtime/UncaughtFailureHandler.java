package com.vantle.runtime;

import java.util.concurrent.atomic.AtomicBoolean;

/**
 * The default handler for what no thread of the application catches, installed before its
 * {@code main} unless a handler is set already (by a first-run hook or a Java agent, say); an
 * application that sets its own later replaces it.
 *
 * <p>It reports the failure as the virtual machine's own default does ({@code Exception in thread
 * "NAME" } and the stack trace on the standard error stream) and also in the launcher's diagnostic
 * log, so that it is not lost in a windowed run without redirected streams. While the launcher's
 * progress window of a windowed run still waits for the application's first window, nothing would
 * ever show the failure or end that wait, so the failure is the application's: it is shown as
 * {@link ApplicationFailure} shows a failure of {@code main}, and the process ends with
 * {@link ApplicationFailure#EXIT_CODE}. Otherwise the application goes on, as under the virtual
 * machine's default (an event thread that failed does not end the process).
 */
final class UncaughtFailureHandler implements Thread.UncaughtExceptionHandler {
    private final WinLauncher.LaunchInfo info;
    // Only the first failure ends the run; those that come while its dialog shows are reported.
    private final AtomicBoolean runEnding = new AtomicBoolean();

    private UncaughtFailureHandler(WinLauncher.LaunchInfo info) {
        this.info = info;
    }

    static void installUnlessSet(WinLauncher.LaunchInfo info) {
        if (Thread.getDefaultUncaughtExceptionHandler() == null) {
            Thread.setDefaultUncaughtExceptionHandler(new UncaughtFailureHandler(info));
        }
    }

    @Override
    public void uncaughtException(Thread thread, Throwable failure) {
        // As under the virtual machine's default, a stopped thread has not failed.
        if (failure instanceof ThreadDeath) return;
        try {
            report(thread, failure);
        } catch (Throwable own) {
            reportOwnFailure(thread, own);
        }
        boolean endsRun = false;
        try {
            endsRun = beforeFirstWindow() && runEnding.compareAndSet(false, true);
            if (endsRun) ApplicationFailure.showDialog(info, failure);
        } catch (Throwable own) {
            reportOwnFailure(thread, own);
        } finally {
            if (endsRun) System.exit(ApplicationFailure.EXIT_CODE);
        }
    }

    // A windowed run outside quiet runs whose progress window still waits. A failure while the VM
    // shuts down (of a shutdown hook) ends nothing: System.exit would wait for that hook for ever.
    private boolean beforeFirstWindow() {
        return info.gui && !info.launcherSwitches().quiet() && !shuttingDown() && WinLauncher.firstWindowAwaited();
    }

    private static void report(Thread thread, Throwable failure) {
        String text = "Exception in thread \"" + thread.getName() + "\" " + ApplicationFailure.stackTrace(failure);
        System.err.print(text);
        System.err.flush();
        WinLauncher.logError(text);
    }

    // The virtual machine's words for a handler that failed; if even they cannot be printed, the
    // failure goes no further, so that it cannot come back here.
    private static void reportOwnFailure(Thread thread, Throwable own) {
        try {
            System.err.println("Exception: " + own.getClass().getName()
                    + " thrown from the UncaughtExceptionHandler in thread \"" + thread.getName() + "\"");
        } catch (Throwable unprintable) {
            // Nothing is left to report it with.
        }
    }

    private static boolean shuttingDown() {
        Thread probe = new Thread();
        try {
            Runtime.getRuntime().addShutdownHook(probe);
        } catch (IllegalStateException shutdownInProgress) {
            return true;
        }
        Runtime.getRuntime().removeShutdownHook(probe);
        return false;
    }
}
