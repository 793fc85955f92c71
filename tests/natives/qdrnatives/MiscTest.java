package qdrnatives;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeTrue;

import com.quilder.runtime.installer.platform.win32.Misc;
import com.quilder.runtime.installer.platform.win32.Registry;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;

import org.junit.After;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The process, window and system natives against children of this test: process_child.exe with a
 * window that closes on request, one that refuses, one without a window, and second virtual machines.
 */
public class MiscTest {
    private static final int HKLM = 3;
    private static final String SESSION_MANAGER = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    private static final String PENDING_RENAMES = "PendingFileRenameOperations";
    private static final int CLOSED_EXIT_CODE = 3;
    // Far beyond any process id that Windows or Wine hands out.
    private static final int UNUSED_ID = 0x40000000;
    private static final String LONG_PATH = "C:\\" + repeat('a', 40000);

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private final List<Process> started = new ArrayList<Process>();

    /** A running process_child.exe: its process, its id as it printed it, and the rest of its output. */
    private static final class Child {
        final Process process;
        final int id;
        final BufferedReader output;

        Child(Process process, int id, BufferedReader output) {
            this.process = process;
            this.id = id;
            this.output = output;
        }
    }

    @After
    public void endChildren() throws InterruptedException {
        for (Process process : started) {
            process.destroyForcibly();
            process.waitFor();
        }
    }

    private static String repeat(char c, int count) {
        char[] chars = new char[count];
        Arrays.fill(chars, c);
        return new String(chars);
    }

    private static String childProgram() {
        return System.getProperty("qdrnatives.testingDir") + "\\process_child.exe";
    }

    private static String quoted(String path) {
        return "\"" + path + "\"";
    }

    // The tests are built for Java 8; the runtime under test has ProcessHandle.
    private static long idOf(Process process) throws Exception {
        return ((Long) Process.class.getMethod("pid").invoke(process)).longValue();
    }

    private static int ownId() throws Exception {
        Class<?> handles = Class.forName("java.lang.ProcessHandle");
        Object current = handles.getMethod("current").invoke(null);
        return ((Long) handles.getMethod("pid").invoke(current)).intValue();
    }

    /** Starts process_child.exe and waits for the line with its id (its window is shown by then). */
    private Child startChild(String... arguments) throws Exception {
        List<String> command = new ArrayList<String>();
        command.add(childProgram());
        command.addAll(Arrays.asList(arguments));
        Process process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        started.add(process);
        BufferedReader output = new BufferedReader(new InputStreamReader(process.getInputStream(), "UTF-8"));
        String line = output.readLine();
        assertNotNull("process_child " + arguments[0] + " started", line);
        int id = Integer.parseInt(line.trim());
        assertEquals("the id it printed", idOf(process), id);
        return new Child(process, id, output);
    }

    /** A second virtual machine running MiscPeer. */
    private Process startPeer(Map<String, String> environment, String mode, boolean checkJni) throws IOException {
        List<String> command = new ArrayList<String>();
        command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java.exe");
        if (checkJni) command.add("-Xcheck:jni");
        command.addAll(Arrays.asList("-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                System.getProperty("java.class.path"), MiscPeer.class.getName(), mode));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().putAll(environment);
        Process process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
        started.add(process);
        return process;
    }

    private static List<String> linesOf(Process process) throws IOException {
        BufferedReader reader = new BufferedReader(new InputStreamReader(process.getInputStream(), "UTF-8"));
        List<String> lines = new ArrayList<String>();
        for (String line; (line = reader.readLine()) != null;) lines.add(line);
        return lines;
    }

    private static String readLineWithin(BufferedReader reader, long millis) throws Exception {
        long end = System.currentTimeMillis() + millis;
        while (!reader.ready()) {
            if (System.currentTimeMillis() > end) return null;
            Thread.sleep(20);
        }
        return reader.readLine();
    }

    private static String contentOf(File file) throws IOException {
        byte[] bytes = new byte[(int) file.length()];
        FileInputStream in = new FileInputStream(file);
        try {
            int done = 0;
            while (done < bytes.length) done += in.read(bytes, done, bytes.length - done);
        } finally {
            in.close();
        }
        return new String(bytes, "UTF-8");
    }

    private static boolean appearsWithin(File file, long millis) throws InterruptedException {
        long end = System.currentTimeMillis() + millis;
        while (!file.exists() || file.length() == 0) {
            if (System.currentTimeMillis() > end) return false;
            Thread.sleep(20);
        }
        return true;
    }

    private static int[] idsOf(Child... children) {
        int[] ids = new int[children.length];
        for (int i = 0; i < children.length; i++) ids[i] = children[i].id;
        return ids;
    }

    @Test
    public void forcedModeKillsChildrenWithAndWithoutWindows() throws Exception {
        Child window = startChild("window", "forced");
        Child sleeper = startChild("sleep");
        assertEquals(Misc.TERMINATE_ALL_ENDED, Misc.terminateProcesses0(idsOf(window, sleeper), true, 0));
        assertEquals("exit code of the window", 0, window.process.waitFor());
        assertEquals("exit code of the sleeper", 0, sleeper.process.waitFor());
    }

    @Test
    public void gracefulModeClosesVisibleWindowsAndWaits() throws Exception {
        Object[][] cases = {
            // kinds of children, time limit, result
            {new String[] {"window", "window"}, 30000, Misc.TERMINATE_ALL_ENDED},
            {new String[] {"sleep"}, 60000, Misc.TERMINATE_NOT_REACHED},
            {new String[] {"window", "sleep"}, 60000, Misc.TERMINATE_NOT_REACHED},
            {new String[] {"stubborn"}, 0, Misc.TERMINATE_TIMED_OUT},
            {new String[] {"stubborn"}, 500, Misc.TERMINATE_TIMED_OUT},
        };
        for (Object[] c : cases) {
            String[] kinds = (String[]) c[0];
            int limit = (Integer) c[1];
            String label = Arrays.toString(kinds) + " within " + limit + " ms";
            Child[] children = new Child[kinds.length];
            for (int i = 0; i < kinds.length; i++) {
                children[i] = kinds[i].equals("sleep") ? startChild("sleep") : startChild(kinds[i], "graceful " + i);
            }
            long before = System.currentTimeMillis();
            assertEquals(label, c[2], Misc.terminateProcesses0(idsOf(children), false, limit));
            long took = System.currentTimeMillis() - before;
            for (int i = 0; i < kinds.length; i++) {
                if (kinds[i].equals("window")) {
                    assertEquals(label + ": the window closed itself", CLOSED_EXIT_CODE, children[i].process.waitFor());
                } else {
                    assertTrue(label + ": " + kinds[i] + " still runs", children[i].process.isAlive());
                }
            }
            if (c[2].equals(Misc.TERMINATE_NOT_REACHED)) {
                assertTrue(label + ": returns without waiting, took " + took, took < limit / 2);
            }
        }
    }

    @Test
    public void emptyAndNullLists() {
        assertEquals("forced, empty", Misc.TERMINATE_ALL_ENDED, Misc.terminateProcesses0(new int[0], true, 0));
        assertEquals("graceful, empty", Misc.TERMINATE_WAIT_FAILED, Misc.terminateProcesses0(new int[0], false, 0));
        assertEquals("forced, null", Misc.TERMINATE_NOT_REACHED, Misc.terminateProcesses0(null, true, 0));
        assertEquals("graceful, null", Misc.TERMINATE_NOT_REACHED, Misc.terminateProcesses0(null, false, 0));
    }

    @Test
    public void aProcessThatHasEndedIsNotReached() throws Exception {
        Child sleeper = startChild("sleep");
        int[] ids = {sleeper.id};
        assertEquals(Misc.TERMINATE_ALL_ENDED, Misc.terminateProcesses0(ids, true, 0));
        sleeper.process.waitFor();
        // The Process object keeps its handle, so the id is not handed to another process meanwhile.
        assertEquals("graceful", Misc.TERMINATE_NOT_REACHED, Misc.terminateProcesses0(ids, false, 1000));
        int forced = Misc.terminateProcesses0(ids, true, 0);
        assumeTrue("Wine ends an ended process once more without an error (result " + forced + ")",
                forced != Misc.TERMINATE_ALL_ENDED);
        assertEquals("forced", Misc.TERMINATE_NOT_REACHED, forced);
    }

    @Test
    public void longListsStayWithinTheirArrays() throws Exception {
        int[] unused = new int[10000];
        for (int i = 0; i < unused.length; i++) unused[i] = UNUSED_ID + 4 * i;
        assertEquals("forced, 10000 unused ids", Misc.TERMINATE_NOT_REACHED, Misc.terminateProcesses0(unused, true, 0));
        assertEquals("graceful, 10000 unused ids", Misc.TERMINATE_NOT_REACHED,
                Misc.terminateProcesses0(unused, false, 0));
        Child stubborn = startChild("stubborn", "many");
        for (int count : new int[] {1, 64, 65, 10000}) {
            int[] ids = new int[count];
            Arrays.fill(ids, stubborn.id);
            int expected = count <= 64 ? Misc.TERMINATE_TIMED_OUT : Misc.TERMINATE_WAIT_FAILED;
            assertEquals(count + " times the same window", expected, Misc.terminateProcesses0(ids, false, 0));
        }
        assertTrue("the stubborn child still runs", stubborn.process.isAlive());
        int[] ids = unused.clone();
        ids[ids.length - 1] = stubborn.id;
        assertEquals("forced, the last of 10000", Misc.TERMINATE_NOT_REACHED, Misc.terminateProcesses0(ids, true, 0));
        assertEquals("the last id was reached", 0, stubborn.process.waitFor());
    }

    @Test
    public void windowTitles() throws Exception {
        String title = "qdr \u0141\u00e9 " + Long.toHexString(System.nanoTime());
        String longTitle = repeat('t', 5000);
        Child window = startChild("window", title);
        Child stubborn = startChild("stubborn", longTitle);
        Child sleeper = startChild("sleep");
        assertEquals("a window", title, Misc.getWindowTitle0(window.id));
        assertEquals("a title cut at 4095 characters", longTitle.substring(0, 4095), Misc.getWindowTitle0(stubborn.id));
        assertEquals("no window", "", Misc.getWindowTitle0(sleeper.id));
        assertEquals("no process", "", Misc.getWindowTitle0(UNUSED_ID));
    }

    /** Runs both jobs on threads of their own at once, 100 times each; what went wrong. */
    private static List<String> onTwoThreads(final Callback first, final Callback second) throws Exception {
        final List<String> faults = java.util.Collections.synchronizedList(new ArrayList<String>());
        Thread[] threads = new Thread[2];
        for (int t = 0; t < 2; t++) {
            final Callback job = t == 0 ? first : second;
            threads[t] = new Thread(new Runnable() {
                public void run() {
                    for (int i = 0; i < 100; i++) {
                        String fault = job.fault();
                        if (fault != null) faults.add(fault);
                    }
                }
            });
            threads[t].start();
        }
        for (Thread thread : threads) thread.join();
        return faults;
    }

    /** One call of a concurrent test: null when it gave what it should, else what it gave. */
    private interface Callback {
        String fault();
    }

    @Test
    public void concurrentCallsKeepTheirOwnResults() throws Exception {
        final Child first = startChild("stubborn", "first");
        final Child second = startChild("stubborn", "second");
        final Child sleeper = startChild("sleep");
        List<String> faults = onTwoThreads(new Callback() {
            public String fault() {
                String title = Misc.getWindowTitle0(first.id);
                return title.equals("first") ? null : "first: " + title;
            }
        }, new Callback() {
            public String fault() {
                String title = Misc.getWindowTitle0(second.id);
                return title.equals("second") ? null : "second: " + title;
            }
        });
        assertEquals("titles", new ArrayList<String>(), faults);
        faults = onTwoThreads(new Callback() {
            public String fault() {
                int result = Misc.terminateProcesses0(new int[] {first.id}, false, 0);
                return result == Misc.TERMINATE_TIMED_OUT ? null : "stubborn: " + result;
            }
        }, new Callback() {
            public String fault() {
                int result = Misc.terminateProcesses0(new int[] {sleeper.id}, false, 0);
                return result == Misc.TERMINATE_NOT_REACHED ? null : "sleeper: " + result;
            }
        });
        assertEquals("graceful terminations", new ArrayList<String>(), faults);
    }

    @Test
    public void runningModulesListTheCallerAndItsChildren() throws Exception {
        Child window = startChild("window", "listed");
        String own = ownId() + " " + System.getProperty("java.home") + "\\bin\\java.exe";
        String child = window.id + " " + childProgram();
        for (boolean withoutDebugPrivilege : new boolean[] {false, true}) {
            String[] modules = Misc.getRunningModules0(withoutDebugPrivilege);
            assertNotNull("withoutDebugPrivilege " + withoutDebugPrivilege, modules);
            boolean foundOwn = false;
            boolean foundChild = false;
            for (String module : modules) {
                assertTrue(module, module.matches("\\d+ .+"));
                foundOwn |= module.equalsIgnoreCase(own);
                foundChild |= module.equalsIgnoreCase(child);
            }
            String listed = Arrays.toString(modules);
            assertTrue(own + " in " + listed, foundOwn);
            assertTrue(child + " in " + listed, foundChild);
        }
    }

    @Test
    public void environmentBlockEntries() throws Exception {
        List<String> own = Arrays.asList(Misc.getEnvVarPairs0());
        for (Map.Entry<String, String> variable : System.getenv().entrySet()) {
            assertTrue(variable.getKey(), own.contains(variable.getKey() + "=" + variable.getValue()));
        }
        Map<String, String> environment = new java.util.HashMap<String, String>();
        environment.put("=Q:", "Q:\\qdr");
        environment.put("QDR_PAIR", "a=b");
        Process peer = startPeer(environment, "env", true);
        List<String> entries = linesOf(peer);
        assertEquals(0, peer.waitFor());
        assertTrue("a per-drive directory in " + entries, entries.contains("=Q:=Q:\\qdr"));
        assertTrue("a value with = in " + entries, entries.contains("QDR_PAIR=a=b"));
    }

    /** More variables than a native may hold local references at once, under -Xcheck:jni. */
    @Test
    public void environmentOfManyVariablesIsListedWhole() throws Exception {
        Map<String, String> environment = new java.util.HashMap<String, String>();
        for (int i = 0; i < 40; i++) environment.put("QDR_MANY_" + i, "value " + i);
        Process peer = startPeer(environment, "env", true);
        List<String> lines = linesOf(peer);
        assertEquals(0, peer.waitFor());
        for (Map.Entry<String, String> variable : environment.entrySet()) {
            String entry = variable.getKey() + "=" + variable.getValue();
            assertTrue(entry + " in " + lines, lines.contains(entry));
        }
        for (String line : lines) assertFalse("the virtual machine warned: " + lines, line.startsWith("WARNING"));
    }

    @Test
    public void physicalMemory() throws Exception {
        long memory = Misc.getPhysicalMemory0();
        assertTrue("at least 64 MiB: " + memory, memory >= 64L << 20);
        File meminfo = new File("Z:\\proc\\meminfo");
        assumeTrue("Wine shows no Z:\\proc\\meminfo", meminfo.canRead());
        for (String line : contentOf(meminfo).split("\n")) {
            if (!line.startsWith("MemTotal:")) continue;
            long total = Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
            assertTrue(memory + " is MemTotal " + total, Math.abs(memory - total) <= total / 20);
        }
    }

    @Test
    public void freeDiskSpace() throws Exception {
        File directory = folder.getRoot();
        long free = Misc.getFreeDiskSpace0(directory.getPath());
        assertTrue("free space " + free, free > 0);
        assertTrue(free + " is about " + directory.getUsableSpace(),
                Math.abs(free - directory.getUsableSpace()) < 256L << 20);
        String missing = null;
        for (char drive = 'Y'; drive > 'C' && missing == null; drive--) {
            if (!new File(drive + ":\\").exists()) missing = drive + ":\\";
        }
        assumeTrue("every drive letter is in use", missing != null);
        String[] failing = {missing, missing + "nothing", null, LONG_PATH};
        for (String path : failing) {
            String label = path == null ? "null" : path.substring(0, Math.min(path.length(), 12));
            assertEquals(label, -1L, Misc.getFreeDiskSpace0(path));
        }
    }

    private static String[] pendingRenames() {
        return (String[]) Registry.getValue0(HKLM, SESSION_MANAGER, PENDING_RENAMES, 0);
    }

    // Puts the value back as it was, byte for byte, with another program.
    private static void restorePendingRenames(String[] before) throws Exception {
        if (before == null) {
            Registry.deleteValue0(HKLM, SESSION_MANAGER, PENDING_RENAMES, 0);
            return;
        }
        StringBuilder hex = new StringBuilder();
        for (String entry : before) {
            for (char c : (entry + "\u0000").toCharArray()) hex.append(String.format("%02x%02x", c & 0xFF, c >> 8));
        }
        hex.append("0000");
        Process writer = new ProcessBuilder(System.getProperty("qdrnatives.regRaw"), "HKLM", SESSION_MANAGER,
                PENDING_RENAMES, "7", hex.toString()).inheritIO().start();
        assertEquals("reg_raw", 0, writer.waitFor());
    }

    private static boolean hasEntryEndingWith(String[] entries, String path) {
        if (entries == null) return false;
        for (String entry : entries) {
            if (entry.toLowerCase().endsWith(path.toLowerCase())) return true;
        }
        return false;
    }

    @Test
    public void renamesAndDeletionsWaitForTheNextBoot() throws Exception {
        String[] before = pendingRenames();
        File doomed = folder.newFile("doomed.txt");
        File moved = folder.newFile("moved.txt");
        File target = new File(folder.getRoot(), "target.txt");
        try {
            assertFalse("null file", Misc.moveWithDelayUntilReboot0(null, target.getPath()));
            assertFalse("long path", Misc.moveWithDelayUntilReboot0(LONG_PATH, null));
            boolean deleting = Misc.moveWithDelayUntilReboot0(doomed.getPath(), null);
            boolean moving = Misc.moveWithDelayUntilReboot0(moved.getPath(), target.getPath());
            String[] after = pendingRenames();
            assumeTrue("the prefix has no administrative rights", deleting || moving);
            assertTrue("deletion scheduled", deleting);
            assertTrue("move scheduled", moving);
            assertTrue("the deletion is recorded", hasEntryEndingWith(after, doomed.getPath()));
            assertTrue("the move is recorded", hasEntryEndingWith(after, moved.getPath()));
            assertTrue("its target is recorded", hasEntryEndingWith(after, target.getPath()));
            assertTrue("nothing moved yet", doomed.exists() && moved.exists() && !target.exists());
        } finally {
            restorePendingRenames(before);
        }
        String[] restored = pendingRenames();
        if (before == null) {
            assertEquals("no pending renames left", null, restored);
        } else {
            assertArrayEquals("the pending renames as before", before, restored);
        }
    }

    @Test
    public void launchStartsProgramsAndRefusesDocuments() throws Exception {
        File byCommandLine = new File(folder.getRoot(), "by command line.txt");
        File byName = new File(folder.getRoot(), "by name.txt");
        String program = childProgram();
        assertEquals(0, Misc.launch0(null, quoted(program) + " mark " + quoted(byCommandLine.getPath())));
        assertEquals(0, Misc.launch0(program, quoted(program) + " mark " + quoted(byName.getPath())));
        for (File mark : new File[] {byCommandLine, byName}) {
            assertTrue(mark.getName(), appearsWithin(mark, 60000));
            assertEquals(mark.getName(), "marked", contentOf(mark));
        }
        File document = folder.newFile("document.txt");
        FileOutputStream out = new FileOutputStream(document);
        out.write("no program\r\n".getBytes("US-ASCII"));
        out.close();
        Object[][] cases = {
            {"a document by name", document.getPath(), null, 193},            // ERROR_BAD_EXE_FORMAT
            {"a document on the command line", null, quoted(document.getPath()), 193},
            {"a missing program", document.getPath() + ".exe", null, 2},      // ERROR_FILE_NOT_FOUND
            {"nothing at all", null, null, 87},                               // ERROR_INVALID_PARAMETER
        };
        for (Object[] c : cases) assertEquals((String) c[0], c[3], Misc.launch0((String) c[1], (String) c[2]));
        assertTrue("a long command line", Misc.launch0(null, LONG_PATH) != 0);
        assertEquals("a long name", 206, Misc.launch0(LONG_PATH, null));   // ERROR_FILENAME_EXCED_RANGE
        assertEquals("a long name and a command line", 206, Misc.launch0(LONG_PATH, "x"));
    }

    @Test
    public void broadcastReachesTopLevelWindows() throws Exception {
        Child window = startChild("window", "broadcast");
        Misc.broadcastSettingChange0();
        assertEquals("setting Environment", readLineWithin(window.output, 60000));
    }

    @Test
    public void toFrontBringsTheOwnWindowBackToTheFront() throws Exception {
        // This process has no windows: the enumeration finds nothing of its own.
        Misc.toFront0();
        // The frame lives in a second virtual machine without -Xcheck:jni, which the toolkit's own
        // natives would not pass.
        Process peer = startPeer(new java.util.HashMap<String, String>(), "front", false);
        BufferedReader output = new BufferedReader(new InputStreamReader(peer.getInputStream(), "UTF-8"));
        assertEquals("shown", output.readLine());
        startChild("window", "in front of the frame");
        peer.getOutputStream().write("go\n".getBytes("US-ASCII"));
        peer.getOutputStream().flush();
        String seen = output.readLine();
        assertEquals(0, peer.waitFor());
        assumeTrue("Wine left the frame active behind the window of another process: " + seen,
                !"before true after true".equals(seen));
        assertEquals("before false after true", seen);
    }

    @Test
    public void rebootAsksWindowsToRestartWithoutAReason() throws Exception {
        // Only the test library records instead of restarting.
        assertTrue(System.getProperty("java.library.path"), System.getProperty("java.library.path").contains("shortwaits"));
        File record = new File(folder.getRoot(), "exit-windows.txt");
        Map<String, String> environment = new java.util.HashMap<String, String>();
        environment.put("QDR_EXIT_WINDOWS_RECORD", record.getPath());
        Process peer = startPeer(environment, "reboot", true);
        linesOf(peer);
        assertEquals(0, peer.waitFor());
        assertArrayEquals(new String[] {"ExitWindowsEx flags=2 reason=0"}, contentOf(record).split("\r?\n"));
    }
}
