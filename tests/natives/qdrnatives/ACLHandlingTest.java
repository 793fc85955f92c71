package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeTrue;

import com.quilder.runtime.installer.platform.win32.ACLHandling;
import com.quilder.runtime.installer.platform.win32.Registry;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

import org.junit.After;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;
import org.junit.rules.TestName;

/**
 * The access control native on registry keys of the test's own (Wine keeps their lists) and on
 * files; acl_reader prints an object's entries as "type flags mask SID" lines.
 */
public class ACLHandlingTest {
    private static final int HKCU = 2;
    private static final String BASE = "Software\\qdrnatives-acl-"
            + Long.toHexString(new Random().nextLong() & Long.MAX_VALUE);
    private static final String ALLOWED = "0";
    private static final int INHERITED_BY_ALL = 0x3;
    private static final int READ = 0x80000000;
    private static final int WRITE = 0x40000000;
    private static final int EXECUTE = 0x20000000;
    private static final int ALL = 0x10000000;

    @Rule
    public final TestName testName = new TestName();
    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();
    private int keys;

    @Before
    public void noKeysYet() {
        keys = 0;
    }

    @After
    public void removeKeys() {
        Registry.deleteKey0(HKCU, BASE, false, 0);
        assertFalse("the test keys are gone", Registry.keyExists0(HKCU, BASE, 0));
    }

    /** A new key of this test, as the security functions name it. */
    private String newKey() {
        String key = BASE + "\\" + testName.getMethodName() + "-" + keys++;
        assertTrue(Registry.createKey0(HKCU, key, 0));
        return "CURRENT_USER\\" + key;
    }

    private static String run(String... command) throws Exception {
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        InputStream in = process.getInputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0;) bytes.write(buffer, 0, n);
        process.waitFor();
        return new String(bytes.toByteArray(), StandardCharsets.ISO_8859_1);
    }

    /** The object's entries, one "type flags mask SID" line each. */
    private static List<String> entries(String kind, String name) throws Exception {
        String output = run(System.getProperty("qdrnatives.testingDir") + File.separator + "acl_reader.exe", kind,
                name);
        assertFalse(name + ": " + output, output.startsWith("error"));
        return new ArrayList<String>(Arrays.asList(output.split("\r?\n")));
    }

    /** The allowed entries for `sid` that children inherit, by their masks. */
    private static List<Integer> grants(List<String> entries, String sid) {
        List<Integer> masks = new ArrayList<Integer>();
        for (String line : entries) {
            String[] parts = line.split(" ");
            if (parts.length == 4 && parts[0].equals(ALLOWED) && parts[3].equals(sid)
                    && (Integer.decode(parts[1]) & INHERITED_BY_ALL) == INHERITED_BY_ALL) {
                masks.add((int) Long.parseLong(parts[2].substring(2), 16));
            }
        }
        return masks;
    }

    private static String longText() {
        char[] text = new char[40000];
        Arrays.fill(text, 'k');
        return new String(text);
    }

    @Test
    public void eachTrusteeKindGrantsItsSidTheRightsChosen() throws Exception {
        Object[][] cases = {
            // kind, account, SID, read, write, execute, all, mask
            {ACLHandling.TRUSTEE_EVERYONE, null, "S-1-1-0", true, false, false, false, READ},
            {7, "S-1-5-11", "S-1-1-0", false, true, false, false, WRITE},
            {ACLHandling.TRUSTEE_AUTHENTICATED_USERS, null, "S-1-5-11", false, false, true, false, EXECUTE},
            {ACLHandling.TRUSTEE_LOCAL_547, null, "S-1-2-547", false, false, false, true, ALL},
            {ACLHandling.TRUSTEE_ACCOUNT, "S-1-5-32-545", "S-1-5-32-545", true, true, false, false, READ | WRITE},
            {ACLHandling.TRUSTEE_ACCOUNT, "Administrators", "S-1-5-32-544", true, true, true, true,
                READ | WRITE | EXECUTE | ALL},
        };
        for (Object[] c : cases) {
            String key = newKey();
            String label = "kind " + c[0] + " " + c[1];
            assertTrue(label, ACLHandling.addACE(key, true, (Boolean) c[3], (Boolean) c[4], (Boolean) c[5],
                    (Boolean) c[6], (Integer) c[0], (String) c[1]));
            List<String> read = entries("key", key);
            assertEquals(label + " " + read, Arrays.asList((Integer) c[7]), grants(read, (String) c[2]));
        }
    }

    @Test
    public void noRightsStillWriteTheList() throws Exception {
        String key = newKey();
        List<String> before = entries("key", key);
        assertTrue(ACLHandling.addACE(key, true, false, false, false, false, ACLHandling.TRUSTEE_EVERYONE, null));
        List<String> after = entries("key", key);
        assertTrue("the entries there stay: " + before + " then " + after, after.containsAll(before));
    }

    @Test
    public void aSecondGrantToTheSameTrusteeAddsItsRights() throws Exception {
        String key = newKey();
        assertTrue(ACLHandling.addACE(key, true, true, false, false, false, ACLHandling.TRUSTEE_AUTHENTICATED_USERS,
                null));
        assertTrue(ACLHandling.addACE(key, true, false, true, false, false, ACLHandling.TRUSTEE_ACCOUNT, "S-1-5-11"));
        List<String> read = entries("key", key);
        List<Integer> masks = grants(read, "S-1-5-11");
        int granted = 0;
        for (int mask : masks) granted |= mask;
        assertEquals(read.toString(), READ | WRITE, granted);
        assumeTrue("Wine's SetEntriesInAclW adds a second entry instead of merging: " + read, masks.size() == 1);
    }

    /** An empty name is refused although Wine's lookup maps it to the null SID S-1-0-0. */
    @Test
    public void anAccountThatCannotBeResolvedLeavesTheObjectAlone() throws Exception {
        String key = newKey();
        List<String> before = entries("key", key);
        String[] accounts = {"qdrnatives-no-such-account", null, longText(), "S-1-5-", ""};
        for (String account : accounts) {
            String label = account == null ? "null"
                    : "\"" + account.substring(0, Math.min(30, account.length())) + "\"";
            assertFalse(label, ACLHandling.addACE(key, true, true, true, true, true, ACLHandling.TRUSTEE_ACCOUNT,
                    account));
            assertEquals(label, before, entries("key", key));
        }
    }

    /** What AclPeer prints in a process of its own for `kind` and `name`. */
    private static List<String> peerOutput(String kind, String name) throws Exception {
        String output = NativePeer.output(NativePeer.start(AclPeer.class, kind, name));
        return Arrays.asList(output.split("\r?\n"));
    }

    @Test
    public void aFailedReadPrintsItsLineAndANullNameNothing() throws Exception {
        String missing = new File(folder.getRoot(), "missing.txt").getPath();
        assertEquals(Arrays.asList("GetNamedSecurityInfo Error 2 " + missing, "result=false"),
                peerOutput("file", missing));
        String missingKey = "CURRENT_USER\\" + BASE + "\\missing";
        assertEquals(Arrays.asList("GetNamedSecurityInfo Error 2 " + missingKey, "result=false"),
                peerOutput("key", missingKey));
        assertEquals(Arrays.asList("result=false"), peerOutput("file", "null"));
        assertFalse(ACLHandling.addACE(null, true, true, false, false, false, 0, null));
    }

    @Test
    public void aLongNameFailsCleanlyWithItsLine() throws Exception {
        Object[][] cases = {{"file", folder.getRoot().getPath()}, {"key", "CURRENT_USER\\" + BASE}};
        for (Object[] c : cases) {
            List<String> output = peerOutput((String) c[0], "long:" + c[1]);
            assertEquals(c[0] + " line count", 2, output.size());
            String line = output.get(0);
            assertTrue(c[0] + " " + line.substring(0, Math.min(80, line.length())),
                    line.matches("GetNamedSecurityInfo Error [0-9]+ .*") && line.endsWith("\\" + longText()));
            assertEquals("result=false", output.get(1));
        }
    }

    @Test
    public void filesAndDirectoriesGetTheEntry() throws Exception {
        File file = folder.newFile("granted.txt");
        File directory = folder.newFolder("granted");
        for (File object : new File[] {file, directory}) {
            assertTrue(object.getPath(), ACLHandling.addACE(object.getPath(), false, true, false, false, false,
                    ACLHandling.TRUSTEE_AUTHENTICATED_USERS, null));
            List<String> read = entries("file", object.getPath());
            assumeTrue("Wine keeps no DACL on files beyond the Unix mode bits; after addACE it reported " + read,
                    !grants(read, "S-1-5-11").isEmpty());
            assertEquals(object + " " + read, Arrays.asList(READ), grants(read, "S-1-5-11"));
        }
    }
}
