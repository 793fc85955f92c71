package com.vantle.runtime;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * The switches that the launcher read from its own command line, and the arguments that remain for
 * the application.
 *
 * <p>The launcher hands its whole command line to the Java side, its own switches included ("-q",
 * "-c", "-console", "-splash", "-nocheck", "-manual", "/manual", "-temp" or "/temp" with its value,
 * and a log switch such as "-create-qdr-log" as the first argument). Applications that check their
 * arguments would stop on them, so {@link WinLauncher} takes them out before it calls the
 * application's {@code main}, unless the installer was built to keep them.
 *
 * <p>An installer built by qdrpack ends its configured arguments with a marker ({@link #MARKER} or
 * {@link #MARKER_KEEP}): what stands before it was configured by the project and is never taken for
 * a switch; what follows it is the command line. Without a marker every argument is looked at.
 */
public final class LauncherSwitches {
    /** Ends the configured arguments; the command line after it is cleared of launcher switches. */
    public static final String MARKER = "__qdr_command_line";
    /** Ends the configured arguments; the command line after it reaches the application unchanged. */
    public static final String MARKER_KEEP = "__qdr_command_line_as_given";

    private static final List<String> FLAG_SWITCHES = Arrays.asList(
            "-q", "-c", "-console", "-splash", "-nocheck", "-manual", "/manual");
    private static final List<String> LOG_SWITCHES = Arrays.asList(
            "-create-qdr-log", "-create-vtl-log", "/create-qdr-log", "/create-vtl-log");
    private static final String RESTART_MODE = "__qdr_lang_restart";

    private final List<String> switches;
    private final List<String> applicationArguments;
    private final String tempDirectory;

    private LauncherSwitches(List<String> switches, List<String> applicationArguments, String tempDirectory) {
        this.switches = Collections.unmodifiableList(switches);
        this.applicationArguments = applicationArguments;
        this.tempDirectory = tempDirectory;
    }

    /**
     * Splits the arguments that follow the launcher's leading elements (the configured arguments,
     * then the command line) into the launcher's switches and the application's arguments.
     */
    public static LauncherSwitches parse(String[] arguments) {
        List<String> all = Arrays.asList(arguments);
        int marker = all.indexOf(MARKER);
        boolean keep = false;
        int keepMarker = all.indexOf(MARKER_KEEP);
        if (keepMarker >= 0 && (marker < 0 || keepMarker < marker)) {
            marker = keepMarker;
            keep = true;
        }
        List<String> kept = new ArrayList<>(all.subList(0, Math.max(marker, 0)));
        List<String> commandLine = all.subList(marker + 1, all.size());
        List<String> switches = new ArrayList<>();
        String tempDirectory = null;
        boolean tempSeen = false;
        for (int i = 0; i < commandLine.size(); i++) {
            String argument = commandLine.get(i);
            List<String> taken = new ArrayList<>();
            if (FLAG_SWITCHES.contains(argument)
                    // The launcher recognises the log switch and its restart mark only in first place.
                    || (i == 0 && (LOG_SWITCHES.contains(argument) || argument.startsWith(RESTART_MODE)))) {
                taken.add(argument);
            } else if (!tempSeen && ("-temp".equals(argument) || "/temp".equals(argument))) {
                // Only the first one is the launcher's, with the value that follows it.
                tempSeen = true;
                taken.add(argument);
                if (i + 1 < commandLine.size()) {
                    String value = commandLine.get(++i);
                    taken.add(value);
                    if (!value.isEmpty()) tempDirectory = value;
                }
            }
            switches.addAll(taken);
            if (taken.isEmpty()) {
                kept.add(argument);
            } else if (keep) {
                kept.addAll(taken);
            }
        }
        return new LauncherSwitches(switches, kept, tempDirectory);
    }

    /** The configured arguments, then the command line without the launcher's switches. */
    public List<String> applicationArguments() {
        return Collections.unmodifiableList(applicationArguments);
    }

    /** The launcher switches of the command line, in their order, the value of "-temp" included. */
    public List<String> all() {
        return switches;
    }

    /** Whether the command line had this switch, such as "-nocheck". */
    public boolean has(String launcherSwitch) {
        return switches.contains(launcherSwitch);
    }

    /** The installer runs quietly ("-q" or "-c", or a restart after a change of language). */
    public boolean quiet() {
        return has("-q") || has("-c") || (!switches.isEmpty() && switches.get(0).startsWith(RESTART_MODE));
    }

    /** The launcher was asked for a console ("-c" or "-console"). */
    public boolean console() {
        return has("-c") || has("-console");
    }

    /** The user asked to choose the Java runtime ("-manual" or "/manual"). */
    public boolean manualJreSelection() {
        return has("-manual") || has("/manual");
    }

    /** The diagnostic log is kept after the run (a log switch as the first argument). */
    public boolean logKept() {
        return !switches.isEmpty() && LOG_SWITCHES.contains(switches.get(0));
    }

    /** The directory given with "-temp" or "/temp", or null. */
    public String tempDirectory() {
        return tempDirectory;
    }
}
