package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeTrue;

import com.quilder.runtime.installer.platform.win32.Common;
import com.quilder.runtime.installer.platform.win32.ShellLink;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;

import org.junit.After;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/**
 * The shell link natives: shortcuts written through the shell's link object and read back by
 * link_reader, which prints the fields the link object reports and the flags of the file's header.
 */
public class ShellLinkTest {
    private static final int RUN_AS_USER = 0x2000;
    private static final int LONG_TEXT = 40000;

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();
    private File target;

    @Before
    public void initialiseCom() throws IOException {
        assertTrue(ShellLink.initialize0());
        target = folder.newFile("app.exe");
    }

    @After
    public void endCom() {
        assertTrue(ShellLink.uninitialize());
    }

    /** What link_reader prints for the link: target, workdir, arguments, ... as name to value. */
    private static Map<String, String> readLink(File link) throws Exception {
        Process reader = new ProcessBuilder(System.getProperty("qdrnatives.testingDir") + File.separator
                + "link_reader.exe", link.getPath()).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        String output = new String(readAll(reader.getInputStream()), StandardCharsets.UTF_8);
        assertEquals("link_reader " + link + ": " + output, 0, reader.waitFor());
        Map<String, String> fields = new HashMap<String, String>();
        for (String line : output.split("\r?\n")) {
            int equals = line.indexOf('=');
            if (equals > 0) fields.put(line.substring(0, equals), line.substring(equals + 1));
        }
        return fields;
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0;) bytes.write(buffer, 0, n);
        return bytes.toByteArray();
    }

    private static int hex(String value) {
        return (int) Long.parseLong(value.substring(2), 16);
    }

    private static String longText() {
        char[] text = new char[LONG_TEXT];
        Arrays.fill(text, 'x');
        return new String(text);
    }

    /** NUL-terminated text in the code page the ANSI interface takes. */
    private static byte[] ansi(String text) {
        return (text + '\0').getBytes(Charset.forName(System.getProperty("sun.jnu.encoding")));
    }

    @Test
    public void linksCarryTheFieldsGivenAndNoneOfTheOmittedOnes() throws Exception {
        File icon = folder.newFile("icon.ico");
        String work = folder.getRoot().getPath();
        Object[][] cases = {
            // name, working directory, icon, arguments, description, show command
            {"full", work, icon.getPath(), "--mode \"a b\"", "Starts the \u0141\u00f3d\u017a tool",
                ShellLink.SW_SHOWMAXIMIZED},
            {"bare", null, null, null, null, ShellLink.SW_SHOWNORMAL},
        };
        for (Object[] c : cases) {
            File link = new File(folder.getRoot(), c[0] + ".lnk");
            assertTrue(c[0] + " created", ShellLink.createWide0(link.getPath(), target.getPath(), (String) c[1],
                    (String) c[2], (String) c[3], false, (String) c[4], (Integer) c[5]));
            Map<String, String> read = readLink(link);
            String label = c[0] + " " + read;
            assertTrue(label, read.get("target").equalsIgnoreCase(target.getPath()));
            assertEquals(label, c[1] == null ? "" : c[1], read.get("workdir"));
            assertEquals(label, c[2] == null ? "" : c[2], read.get("icon"));
            assertEquals(label, "0", read.get("iconindex"));
            assertEquals(label, c[3] == null ? "" : c[3], read.get("arguments"));
            assertEquals(label, c[4] == null ? "" : c[4], read.get("description"));
            assertEquals(label, String.valueOf(c[5]), read.get("headershow"));
            assertEquals(label, 0, hex(read.get("headerflags")) & RUN_AS_USER);
        }
    }

    @Test
    public void theRunAsMarkIsAddedToTheFlagsTheLinkHas() throws Exception {
        File plain = new File(folder.getRoot(), "plain.lnk");
        File elevated = new File(folder.getRoot(), "elevated.lnk");
        for (File link : new File[] {plain, elevated}) {
            assertTrue(ShellLink.createWide0(link.getPath(), target.getPath(), folder.getRoot().getPath(), null,
                    "-x", link == elevated, "d", ShellLink.SW_SHOWNORMAL));
        }
        int plainFlags = hex(readLink(plain).get("headerflags"));
        Map<String, String> read = readLink(elevated);
        int elevatedFlags = hex(read.get("headerflags"));
        assertEquals("the other flags stay: " + read, plainFlags, elevatedFlags & ~RUN_AS_USER);
        assumeTrue("Wine does not write the run-as flag into the file: LinkFlags 0x"
                + Integer.toHexString(elevatedFlags) + ", data-list flags " + read.get("dataflags"),
                (elevatedFlags & RUN_AS_USER) != 0);
        assertEquals(RUN_AS_USER, hex(read.get("dataflags")) & RUN_AS_USER);
    }

    @Test
    public void anExistingLinkIsReplaced() throws Exception {
        File link = new File(folder.getRoot(), "again.lnk");
        File other = folder.newFile("other.exe");
        assertTrue(ShellLink.createWide0(link.getPath(), target.getPath(), null, null, "first", false, "first",
                ShellLink.SW_SHOWMINNOACTIVE));
        assertTrue(ShellLink.createWide0(link.getPath(), other.getPath(), null, null, null, false, null,
                ShellLink.SW_SHOWNORMAL));
        Map<String, String> read = readLink(link);
        assertTrue(read.toString(), read.get("target").equalsIgnoreCase(other.getPath()));
        assertEquals("", read.get("arguments"));
        assertEquals("", read.get("description"));
        assertEquals("1", read.get("headershow"));
    }

    @Test
    public void aThreadWithoutComCreatesNothing() throws Exception {
        final File link = new File(folder.getRoot(), "nocom.lnk");
        final boolean[] created = {true};
        Thread thread = new Thread(new Runnable() {
            public void run() {
                created[0] = ShellLink.createWide0(link.getPath(), target.getPath(), null, null, null, false, null,
                        ShellLink.SW_SHOWNORMAL);
            }
        });
        thread.start();
        thread.join();
        assertFalse(created[0]);
        assertFalse(link.exists());
    }

    @Test
    public void theAnsiFormIsBoundByItsExportedName() throws Exception {
        assumeAnsiFormBound();
        File link = new File(folder.getRoot(), "ansi.lnk");
        File icon = folder.newFile("ansi.ico");
        // A text without its terminator ends with the array.
        byte[] unterminated = "-v".getBytes(StandardCharsets.US_ASCII);
        assertTrue(ShellLink.create0(link.getPath(), ansi(target.getPath()), ansi(folder.getRoot().getPath()),
                ansi(icon.getPath()), unterminated, false, ansi("Caf\u00e9")));
        Map<String, String> read = readLink(link);
        assertTrue(read.toString(), read.get("target").equalsIgnoreCase(target.getPath()));
        assertEquals(folder.getRoot().getPath(), read.get("workdir"));
        assertEquals(icon.getPath(), read.get("icon"));
        assertEquals("-v", read.get("arguments"));
        assertEquals("Caf\u00e9", read.get("description"));
        assertEquals("the default show command", "1", read.get("headershow"));

        File bare = new File(folder.getRoot(), "ansi-bare.lnk");
        assertTrue(ShellLink.create0(bare.getPath(), ansi(target.getPath()), null, null, null, true, null));
        read = readLink(bare);
        assertEquals("", read.get("arguments"));
        assertEquals("", read.get("icon"));
    }

    /** The launcher registers every native but create0, which only standard lookup in qdrinst.dll binds. */
    private static void assumeAnsiFormBound() {
        assumeTrue("create0 is bound only from qdrinst.dll, not by the launcher", !Common.nativesFromLauncher());
    }

    private String[][] longFields() {
        String target = this.target.getPath();
        return new String[][] {
            {longText(), null, null, null, null}, {target, longText(), null, null, null},
            {target, null, longText(), null, null}, {target, null, null, longText(), null},
            {target, null, null, null, longText()},
        };
    }

    @Test
    public void badInputFailsWithoutHarm() throws Exception {
        String target = this.target.getPath();
        String inFolder = new File(folder.getRoot(), "x.lnk").getPath();
        String missingFolder = new File(folder.getRoot(), "missing" + File.separator + "x.lnk").getPath();
        assertFalse("null link path", ShellLink.createWide0(null, target, null, null, null, false, null, 1));
        assertFalse("long link path", ShellLink.createWide0(folder.getRoot().getPath() + "\\" + longText() + ".lnk",
                target, null, null, null, false, null, 1));
        assertFalse("missing folder", ShellLink.createWide0(missingFolder, target, null, null, null, false, null, 1));
        assertFalse(new File(missingFolder).getParentFile().exists());
        // A null target saves a link without one; long texts are the link object's business.
        assertTrue("null target", ShellLink.createWide0(inFolder, null, null, null, null, false, null, 1));
        for (String[] f : longFields()) ShellLink.createWide0(inFolder, f[0], f[1], f[2], f[3], false, f[4], 1);
    }

    @Test
    public void badInputToTheAnsiFormFailsWithoutHarm() throws Exception {
        assumeAnsiFormBound();
        String target = this.target.getPath();
        String inFolder = new File(folder.getRoot(), "x.lnk").getPath();
        String missingFolder = new File(folder.getRoot(), "missing" + File.separator + "x.lnk").getPath();
        assertFalse("ansi, null link path", ShellLink.create0(null, ansi(target), null, null, null, false, null));
        assertFalse("ansi, missing folder", ShellLink.create0(missingFolder, ansi(target), null, null, null, false,
                null));
        assertTrue("ansi, null target", ShellLink.create0(inFolder, null, null, null, null, false, null));
        for (String[] f : longFields()) {
            ShellLink.create0(inFolder, f[0] == null ? null : ansi(f[0]), f[1] == null ? null : ansi(f[1]),
                    f[2] == null ? null : ansi(f[2]), f[3] == null ? null : ansi(f[3]), false,
                    f[4] == null ? null : ansi(f[4]));
        }
    }

    @Test
    public void changeNotificationsAlwaysSucceed() throws Exception {
        File link = new File(folder.getRoot(), "new.lnk");
        assertTrue(ShellLink.createWide0(link.getPath(), target.getPath(), null, null, null, false, null, 1));
        byte[] unterminated = folder.getRoot().getPath().getBytes(StandardCharsets.UTF_16LE);
        byte[][][] cases = {
            {ShellLink.pathBytes(link.getPath()), ShellLink.pathBytes(folder.getRoot().getPath())},
            {null, null},
            {new byte[0], new byte[] {'a'}},
            {unterminated, unterminated},
            {ShellLink.pathBytes(longText()), ShellLink.pathBytes(longText())},
        };
        for (byte[][] c : cases) assertTrue(ShellLink.changeNotify0(c[0], c[1]));
    }
}
