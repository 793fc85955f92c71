package qdrtest;

import com.quilder.runtime.installer.platform.win32.Common;
import com.vantle.runtime.LauncherSwitches;
import com.vantle.runtime.SplashConfig;
import com.vantle.runtime.WinLauncher;
import com.vantle.runtime.util.WinDel;

import java.awt.EventQueue;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;

/**
 * An application for the launcher's tests: writes what it was given to the file named by
 * QDR_REPORT (UTF-8, one "key=value" per line), then acts as QDR_BEHAVIOUR asks: "throw" throws
 * from main, "thread" leaves a non-daemon thread running after main returns, "exit7" ends the
 * process with exit code 7, "wait" returns only once the file named by QDR_RELEASE exists (at most
 * a minute), "frame" shows a Swing frame and, once released the same way, ends the process with 0,
 * "keep" keeps the work directory and has the file named by QDR_DELETE_ME deleted after the process,
 * "copy" copies the file named by the first argument to the file named by the second, as a
 * command-line tool reads and writes the names its user gave.
 * Failures that no thread catches, after main has returned: "event-throw" fails an event with
 * NoClassDefFoundError, "thread-throw" fails a thread "qdr-worker" with IllegalStateException,
 * "own-handler" sets a default handler of its own (see {@link #recordingHandler}) and fails an event,
 * and "frame-event-throw" shows a Swing frame, fails an event once released, notes
 * "events.after.failure=handled" when the next event has run and ends the process with 0 once the
 * file named by QDR_RELEASE with ".end" exists.
 * The work directory is kept in any case unless QDR_CLEANUP is set.
 */
public final class Report {
    private static final String[] PROPERTIES = {
        "vantle.semaphoreName", "vantle.manualJre", "vantle.isQuilder", "vantle.moduleName",
        "sun.java.command", "vantle.tempDir", "vantle.unextractedPosition", "java.library.path",
        "vantle.consoleCodepage", "user.language", "user.country", "java.class.path",
        "qdrtest.fromOptionsFile", "qdrtest.fromInclude", "java.home", "sun.jnu.encoding",
        "vantle.callerDir", "user.dir", "jdk.module.path",
    };

    private Report() {
    }

    public static void main(String[] args) throws Exception {
        // The tests look into the work directory after a run; only those of the clean-up let it go.
        if (System.getenv("QDR_CLEANUP") == null) WinDel.keepWorkDirectory();
        String report = System.getenv("QDR_REPORT");
        StringBuilder text = new StringBuilder();
        WinLauncher.LaunchInfo info = WinLauncher.launchInfo();
        line(text, "launcher.gui", String.valueOf(info.gui));
        line(text, "launcher.class", info.applicationClass);
        line(text, "launcher.errorLog", String.valueOf(info.errorLog));
        line(text, "launcher.outputLog", String.valueOf(info.outputLog));
        line(text, "launcher.append", String.valueOf(info.appendLogs));
        line(text, "launcher.program", info.program);
        line(text, "launcher.callerDirectory", String.valueOf(info.callerDirectory));
        line(text, "args", String.valueOf(args.length));
        for (int i = 0; i < args.length; i++) line(text, "arg." + i, args[i]);
        String[] handed = info.launcherArguments();
        line(text, "launcher.args", String.valueOf(handed.length - 6));
        for (int i = 6; i < handed.length; i++) line(text, "launcher.arg." + (i - 6), handed[i]);
        LauncherSwitches switches = info.launcherSwitches();
        line(text, "switches", switches.all().toString());
        line(text, "switches.quiet", String.valueOf(switches.quiet()));
        line(text, "switches.console", String.valueOf(switches.console()));
        line(text, "switches.temp", String.valueOf(switches.tempDirectory()));
        for (String name : PROPERTIES) line(text, "prop." + name, System.getProperty(name, "<unset>"));
        line(text, "env.PATH", String.valueOf(System.getenv("PATH")));
        line(text, "windel", String.valueOf(WinDel.externalExecutable));
        line(text, "init", Common.launcherCalls().toString());
        SplashConfig splash = WinLauncher.splashConfig();
        line(text, "splash", splash == null ? "<none>"
                : splash.enabled + "|" + splash.hideOnFirstWindow + "|" + splash.firstLine + "|" + splash.secondLine);
        write(report, text.toString(), false);
        System.out.println("report written");
        System.err.println("report written to the error stream");

        String behaviour = System.getenv("QDR_BEHAVIOUR");
        if ("throw".equals(behaviour)) {
            throw new IllegalStateException("boom from main");
        } else if ("thread".equals(behaviour)) {
            Thread worker = new Thread(new Runnable() {
                public void run() {
                    try {
                        Thread.sleep(2500);
                        write(report, "thread=done\n", true);
                    } catch (Exception e) {
                        throw new RuntimeException(e);
                    }
                }
            });
            worker.setDaemon(false);
            worker.start();
        } else if ("exit7".equals(behaviour)) {
            System.exit(7);
        } else if ("wait".equals(behaviour)) {
            awaitRelease();
        } else if ("keep".equals(behaviour)) {
            WinDel.keepWorkDirectory();
            WinDel.deleteAfterExit(new java.io.File(System.getenv("QDR_DELETE_ME")));
        } else if ("copy".equals(behaviour)) {
            java.nio.file.Files.copy(java.nio.file.Paths.get(args[0]), java.nio.file.Paths.get(args[1]));
        } else if ("frame".equals(behaviour)) {
            showFrame();
            awaitRelease();
            System.exit(0);
        } else if ("event-throw".equals(behaviour)) {
            failAnEvent();
        } else if ("thread-throw".equals(behaviour)) {
            Thread worker = new Thread(new Runnable() {
                public void run() {
                    throw new IllegalStateException("boom from a worker");
                }
            }, "qdr-worker");
            worker.start();
        } else if ("own-handler".equals(behaviour)) {
            Thread.setDefaultUncaughtExceptionHandler(recordingHandler("own"));
            failAnEvent();
        } else if ("frame-event-throw".equals(behaviour)) {
            showFrame();
            awaitRelease();
            failAnEvent();
            EventQueue.invokeAndWait(new Runnable() {
                public void run() {
                }
            });
            write(report, "events.after.failure=handled\n", true);
            awaitFile(System.getenv("QDR_RELEASE") + ".end");
            System.exit(0);
        }
    }

    /**
     * A default handler that notes "handler=OWNER:THREAD:MESSAGE" in the file named by QDR_REPORT,
     * and nothing else.
     */
    static Thread.UncaughtExceptionHandler recordingHandler(final String owner) {
        return new Thread.UncaughtExceptionHandler() {
            public void uncaughtException(Thread thread, Throwable failure) {
                try {
                    write(System.getenv("QDR_REPORT"),
                            "handler=" + owner + ":" + thread.getName() + ":" + failure.getMessage() + "\n", true);
                } catch (IOException e) {
                    throw new RuntimeException(e);
                }
            }
        };
    }

    // As a class missing from the application's jars fails the event that first needs it.
    private static void failAnEvent() {
        EventQueue.invokeLater(new Runnable() {
            public void run() {
                throw new NoClassDefFoundError("qdrtest/MissingPanel");
            }
        });
    }

    private static void showFrame() throws Exception {
        EventQueue.invokeAndWait(new Runnable() {
            public void run() {
                javax.swing.JFrame frame = new javax.swing.JFrame("Report");
                frame.setSize(300, 200);
                frame.setVisible(true);
            }
        });
    }

    private static void awaitRelease() throws InterruptedException {
        awaitFile(System.getenv("QDR_RELEASE"));
    }

    private static void awaitFile(String name) throws InterruptedException {
        java.io.File release = new java.io.File(name);
        for (int i = 0; i < 1200 && !release.exists(); i++) Thread.sleep(50);
    }

    private static void line(StringBuilder text, String key, String value) {
        text.append(key).append('=').append(value).append('\n');
    }

    static void write(String file, String text, boolean append) throws IOException {
        try (Writer out = new OutputStreamWriter(new FileOutputStream(file, append), StandardCharsets.UTF_8)) {
            out.write(text);
        }
    }
}
