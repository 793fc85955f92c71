package qdrnatives;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeFalse;

import com.quilder.runtime.installer.platform.win32.Registry;
import com.quilder.runtime.installer.platform.win32.Win32Services;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

import org.junit.After;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The service control natives against Windows' service control manager, with the test service of
 * the build; every service a test installs is ended and removed after it.
 */
public class ServicesTest {
    private static final int STOPPED = -1;
    private static final int STOP_PENDING = -3;
    private static final int RUNNING = -4;
    private static final int NO_CHANGE = -1;
    private static final int MISSING = 1060;
    private static final String SERVICES_KEY = "SYSTEM\\CurrentControlSet\\Services\\";
    private static final int HKLM = 3;

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();
    private final List<String> installed = new ArrayList<String>();
    private final String prefix = "qdrnatives-" + Long.toHexString(new Random().nextLong() & Long.MAX_VALUE);

    @After
    public void removeServices() throws Exception {
        // A service stuck in its stop can only be ended from outside.
        new ProcessBuilder("taskkill", "/F", "/IM", "test_service.exe").redirectErrorStream(true)
                .redirectOutput(new File(folder.getRoot(), "taskkill.txt")).start().waitFor();
        for (String name : installed) Win32Services.uninstallService0(name);
    }

    /** Installs the test service with the given options; its events go to the returned file. */
    private String install(String... options) throws IOException {
        String name = prefix + "-" + installed.size();
        File record = new File(folder.getRoot(), name + ".txt");
        StringBuilder path = new StringBuilder("\"" + System.getProperty("qdrnatives.testService") + "\"");
        path.append(" --record \"").append(record.getPath()).append('"');
        for (String option : options) path.append(' ').append(option);
        assertEquals("install " + name, 0, Win32Services.installService0(name, "Test " + name, path.toString()));
        installed.add(name);
        return name;
    }

    private static void awaitState(String name, int state) throws InterruptedException {
        long end = System.currentTimeMillis() + 60000;
        while (Win32Services.queryStatus0(name) != state && System.currentTimeMillis() < end) Thread.sleep(50);
        assertEquals(name, state, Win32Services.queryStatus0(name));
    }

    private String record(String name) throws IOException {
        return new String(Files.readAllBytes(new File(folder.getRoot(), name + ".txt").toPath()), StandardCharsets.UTF_8);
    }

    private static Object serviceValue(String name, String value) {
        return Registry.getValue0(HKLM, SERVICES_KEY + name, value, 0);
    }

    @Test
    public void installStartStopAndUninstall() throws Exception {
        // A stop step keeps the service's process alive until the stop control has returned: Wine
        // reports a broken pipe for a service that ends inside its control handler.
        String name = install("--start-steps", "2", "--stop-steps", "1", "--wait-hint", "1000");
        assertEquals("the name exists", 1073, Win32Services.installService0(name, "again", "x.exe"));
        assertEquals(STOPPED, Win32Services.queryStatus0(name));
        assertEquals("on demand", -3, Win32Services.getStartType0(name));
        assertTrue(Win32Services.getServiceBinary0(name).contains("test_service.exe"));
        assertEquals(0, Win32Services.startService0(name, new String[] {"a b", "\u0141"}));
        awaitState(name, RUNNING);
        assertTrue(record(name), record(name).startsWith("start\ta b\t\u0141\n"));
        assertEquals(0, Win32Services.stopService0(name));
        assertEquals(STOPPED, Win32Services.queryStatus0(name));
        assertEquals("already stopped", 1062, Win32Services.stopService0(name));
        assertEquals(0, Win32Services.uninstallService0(name));
        installed.remove(name);
        assertEquals(MISSING, Win32Services.queryStatus0(name));
    }

    @Test
    public void stopWaitsWhileTheCheckpointAdvancesAndGivesUpWhenItStands() throws Exception {
        String advancing = install("--stop-steps", "5", "--wait-hint", "400");
        String stuck = install("--stuck-stopping", "--wait-hint", "500");
        // Without arguments, and with a null one (passed as an empty string).
        assertEquals(0, Win32Services.startService0(advancing, null));
        assertEquals(0, Win32Services.startService0(stuck, new String[] {null}));
        for (String name : new String[] {advancing, stuck}) {
            awaitState(name, RUNNING);
        }
        long started = System.nanoTime();
        assertEquals("past its wait hint, with progress", 0, Win32Services.stopService0(advancing));
        assertTrue("the wait outlasted the hint", System.nanoTime() - started > 1000000000L);
        assertEquals(STOPPED, Win32Services.queryStatus0(advancing));
        assertEquals("no progress", 5001, Win32Services.stopService0(stuck));
        assertEquals(STOP_PENDING, Win32Services.queryStatus0(stuck));
    }

    @Test
    public void configurationChanges() throws Exception {
        String name = install();
        assertEquals(0, Win32Services.changeServiceConfig0(name, "Shown", null, NO_CHANGE, 4, "a,,b",
                "NT AUTHORITY\\System", null, "What it does"));
        assertEquals("disabled", -4, Win32Services.getStartType0(name));
        assertEquals("LocalSystem", serviceValue(name, "ObjectName"));
        assertArrayEquals(new String[] {"a", "b"}, (Object[]) serviceValue(name, "DependOnService"));
        assertEquals("What it does", serviceValue(name, "Description"));
        assertEquals("Shown", serviceValue(name, "DisplayName"));
        assertEquals(0, Win32Services.changeServiceConfig0(name, null, null, NO_CHANGE, 2, null, "nt authority\\system",
                null, null));
        assertEquals("automatic", -2, Win32Services.getStartType0(name));
        assertEquals("passed as it is", "nt authority\\system", serviceValue(name, "ObjectName"));
        Object dependencies = serviceValue(name, "DependOnService");
        assertTrue("no dependencies: " + dependencies,
                dependencies == null || Arrays.equals(new String[0], (Object[]) dependencies));
        char[] many = new char[9000];
        Arrays.fill(many, 'x');
        assertEquals("a list longer than its buffer", 122, Win32Services.changeServiceConfig0(name, null, null,
                NO_CHANGE, NO_CHANGE, new String(many), null, null, null));
    }

    @Test
    public void failureActionsAndDelayedStart() throws Exception {
        String name = install();
        assertEquals(0, Win32Services.setRestartServiceConfig0(name, true, 5000));
        assertEquals(0, Win32Services.setRestartServiceConfig0(name, false, 0));
        int delayed = Win32Services.setDelayedAutoStart0(name, true);
        assumeFalse("Wine's ChangeServiceConfig2W does not know the delayed auto-start level (124)", delayed == 124);
        assertEquals(0, delayed);
    }

    @Test
    public void aMissingServiceGivesItsError() {
        String name = prefix + "-missing";
        assertEquals(MISSING, Win32Services.queryStatus0(name));
        assertEquals(MISSING, Win32Services.getStartType0(name));
        assertEquals(" 1060", Win32Services.getServiceBinary0(name));
        assertEquals(MISSING, Win32Services.stopService0(name));
        assertEquals(MISSING, Win32Services.startService0(name, null));
        assertEquals(MISSING, Win32Services.uninstallService0(name));
        assertEquals(MISSING, Win32Services.setRestartServiceConfig0(name, true, 1));
    }
}
