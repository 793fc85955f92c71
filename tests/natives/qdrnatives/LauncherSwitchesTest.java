package qdrnatives;

import static org.junit.Assert.assertEquals;

import com.vantle.runtime.LauncherSwitches;

import java.util.Arrays;

import org.junit.Test;

/** How the Java side tells the launcher's switches from the application's arguments. */
public class LauncherSwitchesTest {
    private static final String M = LauncherSwitches.MARKER;
    private static final String KEEP = LauncherSwitches.MARKER_KEEP;

    private static String[] a(String... values) {
        return values;
    }

    @Test
    public void separatesTheSwitchesFromTheApplicationsArguments() {
        // arguments after the leading elements, the application's arguments, the switches
        String[][][] cases = {
            {a("-q", "x.txt", "-console", "-c"), a("x.txt"), a("-q", "-console", "-c")},
            {a("-splash", "-nocheck", "-manual", "/manual", "y"), a("y"), a("-splash", "-nocheck", "-manual", "/manual")},
            // Switches are whole arguments, compared with their case.
            {a("-Q", "-quiet", "--q", "q"), a("-Q", "-quiet", "--q", "q"), a()},
            // Only the first -temp is the launcher's, with its value; a later one is the application's.
            {a("-temp", "C:\\t", "x", "/temp", "D:\\u"), a("x", "/temp", "D:\\u"), a("-temp", "C:\\t")},
            {a("x", "/temp"), a("x"), a("/temp")},
            // The log switch and the restart mark count only in first place.
            {a("-create-qdr-log", "x"), a("x"), a("-create-qdr-log")},
            {a("x", "-create-qdr-log"), a("x", "-create-qdr-log"), a()},
            {a("__qdr_lang_restart", "-q"), a(), a("__qdr_lang_restart", "-q")},
            // Configured arguments stand before the marker and are never switches.
            {a("-q", "cfg", M, "-q", "x"), a("-q", "cfg", "x"), a("-q")},
            {a(M, "/create-vtl-log", "-c"), a(), a("/create-vtl-log", "-c")},
            {a("cfg", M, "x", "-create-qdr-log"), a("cfg", "x", "-create-qdr-log"), a()},
            // Kept on request: the application sees the whole command line, the switches are still told.
            {a("cfg", KEEP, "-q", "-temp", "C:\\t", "x"), a("cfg", "-q", "-temp", "C:\\t", "x"), a("-q", "-temp", "C:\\t")},
            // A marker that the user typed after the builder's belongs to the application.
            {a(M, "x", M), a("x", M), a()},
            {a(), a(), a()},
        };
        for (String[][] c : cases) {
            LauncherSwitches parsed = LauncherSwitches.parse(c[0]);
            String what = Arrays.toString(c[0]);
            assertEquals(what, Arrays.asList(c[1]), parsed.applicationArguments());
            assertEquals(what, Arrays.asList(c[2]), parsed.all());
        }
    }

    @Test
    public void answersWhatTheSwitchesMean() {
        LauncherSwitches quiet = LauncherSwitches.parse(a(M, "-create-qdr-log", "-c", "-temp", "C:\\t", "-manual"));
        assertEquals(true, quiet.quiet());
        assertEquals(true, quiet.console());
        assertEquals(true, quiet.logKept());
        assertEquals(true, quiet.manualJreSelection());
        assertEquals("C:\\t", quiet.tempDirectory());
        assertEquals(true, quiet.has("-c"));

        LauncherSwitches plain = LauncherSwitches.parse(a("-q", M, "x", "-temp", ""));
        assertEquals(false, plain.quiet());
        assertEquals(false, plain.console());
        assertEquals(false, plain.logKept());
        assertEquals(false, plain.manualJreSelection());
        assertEquals(null, plain.tempDirectory());

        assertEquals(true, LauncherSwitches.parse(a("__qdr_lang_restart", "x")).quiet());
        assertEquals(true, LauncherSwitches.parse(a("-console")).console());
    }
}
