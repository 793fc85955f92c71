package com.vantle.runtime;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.Arrays;

import com.vantle.runtime.util.WinDel;

/**
 * Entry class that the native launcher calls. The launcher passes, in front of the application's
 * own arguments: the GUI flag, the application class, the error and output log files (empty when
 * not redirected; a name that begins with "$" names no file), the append flag and the program as
 * written on the command line. The application's {@code main} receives the rest without the
 * launcher's own switches (see {@link LauncherSwitches}); {@link #launchInfo()} tells what they were.
 * The directory the installer was started in comes as the system property
 * {@value #CALLER_DIRECTORY_PROPERTY}.
 */
public final class WinLauncher {
    /** The system property that names the directory the installer was started in. */
    public static final String CALLER_DIRECTORY_PROPERTY = "vantle.callerDir";

    private static final int LEADING_ELEMENTS = 6;

    private static volatile SplashConfig splashConfig;
    private static volatile LaunchInfo launchInfo;

    private WinLauncher() {
    }

    public static void main(String[] args) throws Throwable {
        runApplication(args);
    }

    /**
     * Reads the leading elements, redirects the streams, arranges the deletion of the work directory
     * after the process (see {@link WinDel}) and calls the application's main. When that main throws,
     * the failure is the application's, not the launcher's: it is reported (see
     * {@link ApplicationFailure}) and the process ends with exit code 1. Failures before main, such
     * as a main class that cannot be found, reach the launcher, which reports them itself.
     */
    public static void runApplication(String[] args) throws Throwable {
        LaunchInfo info = LaunchInfo.parse(args);
        launchInfo = info;
        redirectStreams(info);
        WinDel.install();
        UncaughtFailureHandler.installUnlessSet(info);
        Class<?> type;
        Method main;
        try {
            type = info.mainModule == null ? loadClass(info.applicationClass)
                    : ModuleMain.load(info.mainModule, info.applicationClass);
            main = findMain(type);
        } catch (Throwable failure) {
            // After a failed start the launcher ends the process without running the shutdown hooks.
            WinDel.startDeletion();
            throw failure;
        }
        try {
            callMain(info, type, main);
        } catch (InvocationTargetException failure) {
            ApplicationFailure.report(info, failure.getCause());
            System.exit(ApplicationFailure.EXIT_CODE);
        }
    }

    // A module need not export the main class's package, so its main is called through the launcher,
    // as the java command calls it; a class on the class path is called here.
    private static void callMain(LaunchInfo info, Class<?> type, Method main) throws Throwable {
        if (info.mainModule == null) {
            main.setAccessible(true);
            main.invoke(null, (Object) info.applicationArguments());
            return;
        }
        try {
            callModuleMain(type, info.applicationArguments());
        } catch (Throwable failure) {
            throw new InvocationTargetException(failure);
        }
    }

    private static native void callModuleMain(Class<?> type, String[] args);

    /**
     * Whether the launcher's progress window still waits for the application's first window; false
     * in runs without it (quiet runs) and when the launcher did not start this VM.
     */
    static boolean firstWindowAwaited() {
        try {
            return firstWindowAwaited0();
        } catch (UnsatisfiedLinkError notStartedByTheLauncher) {
            return false;
        }
    }

    /**
     * Writes {@code text} as one error entry into the launcher's diagnostic log, when there is one.
     * The log ends each line itself.
     */
    static void logError(String text) {
        String lines = text.replace("\r\n", "\n");
        try {
            logError0(lines.endsWith("\n") ? lines.substring(0, lines.length() - 1) : lines);
        } catch (UnsatisfiedLinkError notStartedByTheLauncher) {
            // Then the streams carry the report alone.
        }
    }

    // Bound by the launcher that created this VM.
    private static native boolean firstWindowAwaited0();

    private static native void logError0(String text);

    // Both streams to one file go through one stream, or each would write over the other.
    private static void redirectStreams(LaunchInfo info) throws IOException {
        PrintStream error = info.errorLog == null ? null : openLog(info.errorLog, info.appendLogs);
        PrintStream output = null;
        if (info.outputLog != null) {
            boolean sameFile = error != null
                    && new File(info.outputLog).getCanonicalFile().equals(new File(info.errorLog).getCanonicalFile());
            output = sameFile ? error : openLog(info.outputLog, info.appendLogs);
        }
        if (error != null) System.setErr(error);
        if (output != null) System.setOut(output);
    }

    /** The splash text lines handed over by the launcher before main; null when none were given. */
    public static SplashConfig splashConfig() {
        return splashConfig;
    }

    /** What the launcher passed to main; null before main was called. */
    public static LaunchInfo launchInfo() {
        return launchInfo;
    }

    public static void initAwtSplashConfig(boolean enabled, boolean hideOnFirstWindow,
            String text1, int x1, int y1, String colour1, int size1, int width1,
            String text2, int x2, int y2, String colour2, int size2, int width2) {
        splashConfig = new SplashConfig(enabled, hideOnFirstWindow,
                new SplashConfig.TextLine(text1, x1, y1, colour1, size1, width1),
                new SplashConfig.TextLine(text2, x2, y2, colour2, size2, width2));
    }

    private static Class<?> loadClass(String className) throws ClassNotFoundException {
        ClassLoader loader = Thread.currentThread().getContextClassLoader();
        if (loader == null) loader = WinLauncher.class.getClassLoader();
        return Class.forName(className, true, loader);
    }

    // As the java command does: a public static main, also in a class that is not public.
    private static Method findMain(Class<?> type) throws NoSuchMethodException {
        Method main = type.getMethod("main", String[].class);
        if (!Modifier.isStatic(main.getModifiers())) {
            throw new NoSuchMethodException(type.getName() + ".main(String[]) is not static");
        }
        return main;
    }

    private static PrintStream openLog(String file, boolean append) throws IOException {
        return new PrintStream(new FileOutputStream(file, append), true);
    }

    /** The leading elements of the argument array and the application's own arguments. */
    public static final class LaunchInfo {
        public final boolean gui;
        /** Empty for a modular application whose module's descriptor names the main class. */
        public final String applicationClass;
        /** The main module of a modular application ("module/class" from the launcher); else null. */
        public final String mainModule;
        /** Null when the stream is not redirected. */
        public final String errorLog;
        public final String outputLog;
        public final boolean appendLogs;
        public final String program;
        /**
         * The directory the installer was started in, where relative names on its command line
         * belong; also the current directory unless the installer starts the application in its
         * work directory. Null when the launcher passed none.
         */
        public final String callerDirectory;
        private final String[] launcherArguments;
        private final LauncherSwitches switches;

        private LaunchInfo(String[] args) {
            gui = Boolean.parseBoolean(args[0]);
            int slash = args[1].indexOf('/');
            mainModule = slash < 0 ? null : args[1].substring(0, slash);
            applicationClass = args[1].substring(slash + 1);
            errorLog = logFile(args[2]);
            outputLog = logFile(args[3]);
            appendLogs = Boolean.parseBoolean(args[4]);
            program = args.length > 5 ? args[5] : "";
            String caller = System.getProperty(CALLER_DIRECTORY_PROPERTY);
            callerDirectory = caller == null || caller.isEmpty() ? null : caller;
            launcherArguments = args.clone();
            switches = LauncherSwitches.parse(args.length > LEADING_ELEMENTS
                    ? Arrays.copyOfRange(args, LEADING_ELEMENTS, args.length) : new String[0]);
        }

        static LaunchInfo parse(String[] args) {
            if (args == null || args.length < LEADING_ELEMENTS - 1) {
                throw new IllegalArgumentException("the launcher passed "
                        + (args == null ? 0 : args.length) + " arguments, expected at least "
                        + (LEADING_ELEMENTS - 1));
            }
            if (args[1] == null || args[1].isEmpty() || args[1].startsWith("/")) {
                throw new IllegalArgumentException("the launcher named no application class or module");
            }
            return new LaunchInfo(args);
        }

        private static String logFile(String name) {
            return name == null || name.isEmpty() || name.startsWith("$") ? null : name;
        }

        /**
         * The arguments that the application's {@code main} receives: the configured ones, then the
         * command line without the launcher's switches (see {@link LauncherSwitches}).
         */
        public String[] applicationArguments() {
            return switches.applicationArguments().toArray(new String[0]);
        }

        /** The launcher's switches found on the command line. */
        public LauncherSwitches launcherSwitches() {
            return switches;
        }

        /** The whole array that the launcher passed to the entry class, leading elements included. */
        public String[] launcherArguments() {
            return launcherArguments.clone();
        }
    }
}
