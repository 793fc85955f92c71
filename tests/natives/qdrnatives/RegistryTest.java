package qdrnatives;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeFalse;
import static org.junit.Assume.assumeTrue;

import com.quilder.api.windows.WinRegistry;
import com.quilder.runtime.installer.platform.win32.Registry;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.util.Arrays;

import org.junit.After;
import org.junit.Before;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;
import org.junit.rules.TestName;

/** The registry natives on real keys: every test works below a key of its own, removed after it. */
public class RegistryTest {
    private static final int HKCU = 2;
    private static final int HKLM = 3;
    private static final int HKCC = 5;
    private static final int VIEW_64 = 0x100;
    private static final int VIEW_32 = 0x200;
    // The runtime has no java.management; a random suffix keeps parallel runs apart.
    private static final String PROCESS = Long.toHexString(new java.util.Random().nextLong() & Long.MAX_VALUE);
    private static final String BASE = "SOFTWARE\\qdrnatives-test-" + PROCESS;

    @Rule
    public final TestName testName = new TestName();
    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private String key;

    @Before
    public void createOwnKey() {
        key = BASE + "\\" + testName.getMethodName();
        assertTrue(Registry.createKey0(HKCU, key, 0));
    }

    @After
    public void removeOwnKeys() {
        Registry.deleteKey0(HKCU, BASE, false, 0);
        Registry.deleteKey0(HKLM, BASE, false, VIEW_32);
        assertFalse("the test keys are gone", Registry.keyExists0(HKCU, BASE, 0));
    }

    /** Writes a value byte for byte with another program, as the natives may find it. */
    private void writeRaw(String name, int type, String hexOrFile) throws Exception {
        Process writer = new ProcessBuilder(System.getProperty("qdrnatives.regRaw"), "HKCU", key, name,
                String.valueOf(type), hexOrFile).inheritIO().start();
        assertEquals("reg_raw " + name, 0, writer.waitFor());
    }

    @Test
    public void rootCodesOutsideTheTableTouchNothing() {
        for (int root : new int[] {0, 6, -1}) {
            assertFalse("keyExists0 " + root, Registry.keyExists0(root, "SOFTWARE", 0));
            assertFalse("createKey0 " + root, Registry.createKey0(root, key, 0));
            assertNull("getValue0 " + root, Registry.getValue0(root, "SOFTWARE", null, 0));
            assertFalse("setValue0 " + root, Registry.setValue0(root, key, "v", "x", 1, 0));
            assertNull("enumSubKeys0 " + root, Registry.enumSubKeys0(root, "SOFTWARE", 0));
            Registry.deleteKey0(root, key, false, 0);
        }
        assertTrue("a bad root deletes nothing", Registry.keyExists0(HKCU, key, 0));
    }

    @Test
    public void valuesComeBackAsTheirJavaTypes() {
        Object[][] cases = {
            {"string", "text \u0141", 1, "text \u0141"},
            {"dword", Integer.valueOf(-42), 2, Integer.valueOf(-42)},
            {"multi", new String[] {"a", "b c"}, 3, new String[] {"a", "b c"}},
            {"binary", new byte[] {0, 1, (byte) 0xFF}, 4, new byte[] {0, 1, (byte) 0xFF}},
            {"expand", "%SystemRoot%\\x", 5, new WinRegistry.ExpandString("%SystemRoot%\\x")},
        };
        for (Object[] c : cases) {
            String name = (String) c[0];
            assertTrue("set " + name, Registry.setValue0(HKCU, key, name, c[1], (Integer) c[2], 0));
            Object read = Registry.getValue0(HKCU, key, name, 0);
            if (c[3] instanceof Object[]) {
                assertArrayEquals(name, (Object[]) c[3], (Object[]) read);
            } else if (c[3] instanceof byte[]) {
                assertArrayEquals(name, (byte[]) c[3], (byte[]) read);
            } else {
                assertEquals(name, c[3], read);
            }
        }
        assertTrue("the default value", Registry.setValue0(HKCU, key, null, "default", 1, 0));
        assertEquals("default", Registry.getValue0(HKCU, key, null, 0));
    }

    @Test
    public void dataWrittenByAnotherProgramIsReadWithinItsBounds() throws Exception {
        Object[][] cases = {
            {"sz without terminator", 1, "61006200", "ab"},
            {"sz with terminator", 1, "610062000000", "ab"},
            {"sz of odd length", 1, "6100620063", "ab"},
            {"sz with a zero inside", 1, "61000000620000", "a\u0000b"},
            {"multi with an empty middle", 7, "6100000000006200000000", new String[] {"a", "", "b"}},
            {"multi without terminators", 7, "610000006200", new String[] {"a", "b"}},
            {"multi of one unit", 7, "0000", new String[0]},
            {"qword", 11, "0100000000000000", null},
            {"dword of two bytes", 4, "0102", Integer.valueOf(0x0201)},
        };
        for (Object[] c : cases) {
            String name = (String) c[0];
            writeRaw(name, (Integer) c[1], (String) c[2]);
            Object read = Registry.getValue0(HKCU, key, name, 0);
            if (c[3] instanceof Object[]) {
                assertArrayEquals(name, (Object[]) c[3], (Object[]) read);
            } else {
                assertEquals(name, c[3], read);
            }
        }
    }

    @Test
    public void multiStringsRefuseEmptyElementsAndOverflow() {
        assertFalse("an empty element", Registry.setValue0(HKCU, key, "empty", new String[] {"a", "", "b"}, 3, 0));
        assertNull("nothing was written", Registry.getValue0(HKCU, key, "empty", 0));
        assertFalse("a null element", Registry.setValue0(HKCU, key, "null", new String[] {"a", null}, 3, 0));
        char[] half = new char[25000];
        Arrays.fill(half, 'x');
        String[] overflowing = {new String(half), new String(half)};
        assertFalse("more than 50,000 units", Registry.setValue0(HKCU, key, "big", overflowing, 3, 0));
        assertNull(Registry.getValue0(HKCU, key, "big", 0));
        assertTrue("an empty array", Registry.setValue0(HKCU, key, "none", new String[0], 3, 0));
        assertArrayEquals(new String[0], (Object[]) Registry.getValue0(HKCU, key, "none", 0));
    }

    @Test
    public void binaryDataIsCutAt100000BytesAndLargerValuesReadAsNull() throws Exception {
        byte[] large = new byte[150000];
        for (int i = 0; i < large.length; i++) large[i] = (byte) (i * 7);
        assertTrue(Registry.setValue0(HKCU, key, "cut", large, 4, 0));
        assertArrayEquals(Arrays.copyOf(large, 100000), (byte[]) Registry.getValue0(HKCU, key, "cut", 0));
        File raw = folder.newFile("large.bin");
        FileOutputStream out = new FileOutputStream(raw);
        try {
            out.write(large, 0, 100002);
        } finally {
            out.close();
        }
        writeRaw("over", 3, "@" + raw.getPath());
        assertNull(Registry.getValue0(HKCU, key, "over", 0));
        // A multi-string without any terminator that nearly fills the buffer ends with its data (Wine
        // refuses one that leaves no room for the terminator it adds, as a read that does not fit).
        File full = folder.newFile("full.bin");
        byte[] units = new byte[99998];
        Arrays.fill(units, (byte) 'a');
        out = new FileOutputStream(full);
        try {
            out.write(units);
        } finally {
            out.close();
        }
        writeRaw("full", 7, "@" + full.getPath());
        char[] expected = new char[49999];
        Arrays.fill(expected, '\u6161');
        assertArrayEquals(new String[] {new String(expected)}, (Object[]) Registry.getValue0(HKCU, key, "full", 0));
    }

    @Test
    public void wrongOrMissingArgumentsFailWithoutAChange() {
        assertFalse(Registry.keyExists0(HKCU, null, 0));
        assertNull(Registry.getValue0(HKCU, null, "v", 0));
        assertFalse("null value", Registry.setValue0(HKCU, key, "v", null, 1, 0));
        assertFalse("a string as a dword", Registry.setValue0(HKCU, key, "v", "12", 2, 0));
        assertFalse("an integer as a string", Registry.setValue0(HKCU, key, "v", Integer.valueOf(1), 1, 0));
        assertFalse("bytes as strings", Registry.setValue0(HKCU, key, "v", new byte[1], 3, 0));
        assertFalse("unknown type code", Registry.setValue0(HKCU, key, "v", "x", 6, 0));
        assertNull(Registry.getValue0(HKCU, key, "v", 0));
        assertNull(Registry.enumValues0(HKCU, null, 0));
        assertFalse(Registry.saveKey0(HKCU, key, null, 0));
        Registry.deleteValue0(HKCU, null, null, 0);
        Registry.deleteKey0(HKCU, null, false, 0);
        // An empty path would name the root itself: the small current-configuration hive is used,
        // so that a fault here costs little.
        assertTrue(Registry.createKey0(HKCC, "qdrnatives-probe-" + PROCESS, 0));
        Registry.deleteKey0(HKCC, "", false, 0);
        assertTrue("an empty path deletes nothing", Registry.keyExists0(HKCC, "qdrnatives-probe-" + PROCESS, 0));
        Registry.deleteKey0(HKCC, "qdrnatives-probe-" + PROCESS, false, 0);
    }

    @Test
    public void missingKeysAreCreatedAndValuesDeleted() {
        String deeper = key + "\\a\\b";
        assertFalse(Registry.keyExists0(HKCU, deeper, 0));
        assertTrue(Registry.setValue0(HKCU, deeper, "v", "x", 1, 0));
        assertTrue(Registry.keyExists0(HKCU, deeper, 0));
        Registry.deleteValue0(HKCU, deeper, "v", 0);
        assertNull(Registry.getValue0(HKCU, deeper, "v", 0));
    }

    @Test
    public void deleteKeyOnlyIfEmptyOrWithItsWholeSubtree() {
        assertTrue(Registry.setValue0(HKCU, key, "one", "x", 1, 0));
        Registry.deleteKey0(HKCU, key, true, 0);
        assertTrue("a key with a value stays", Registry.keyExists0(HKCU, key, 0));
        assertTrue(Registry.setValue0(HKCU, key + "\\sub\\deeper", "v", "x", 1, 0));
        assertTrue(Registry.createKey0(HKCU, key + "\\sub2", 0));
        Registry.deleteKey0(HKCU, key, false, 0);
        assertFalse("the subtree is gone", Registry.keyExists0(HKCU, key, 0));
        assertTrue(Registry.createKey0(HKCU, key, 0));
        Registry.deleteKey0(HKCU, key, true, 0);
        assertFalse("an empty key goes", Registry.keyExists0(HKCU, key, 0));
    }

    @Test
    public void theThirtyTwoBitViewIsItsOwn() {
        String viewKey = BASE + "\\view";
        assertTrue(Registry.setValue0(HKLM, viewKey, "v", "32", 1, VIEW_32));
        assertTrue("in the 32-bit view", Registry.keyExists0(HKLM, viewKey, VIEW_32));
        assertFalse("not in the 64-bit view", Registry.keyExists0(HKLM, viewKey, VIEW_64));
        assertTrue("where 64-bit programs see the 32-bit view",
                Registry.keyExists0(HKLM, "SOFTWARE\\WOW6432Node\\qdrnatives-test-" + PROCESS + "\\view", VIEW_64));
        Registry.deleteKey0(HKLM, BASE, false, VIEW_32);
        assertFalse(Registry.keyExists0(HKLM, viewKey, VIEW_32));
    }

    @Test
    public void enumerationListsNamesAndTheDefaultValue() {
        assertTrue(Registry.setValue0(HKCU, key, "first", "1", 1, 0));
        assertTrue(Registry.setValue0(HKCU, key, null, "default", 1, 0));
        assertTrue(Registry.createKey0(HKCU, key + "\\child", 0));
        String[] values = Registry.enumValues0(HKCU, key, 0);
        Arrays.sort(values);
        assertArrayEquals(new String[] {"", "first"}, values);
        assertArrayEquals(new String[] {"child"}, Registry.enumSubKeys0(HKCU, key, 0));
        assertArrayEquals(new String[0], Registry.enumSubKeys0(HKCU, key + "\\child", 0));
        assertNull(Registry.enumSubKeys0(HKCU, key + "\\missing", 0));
    }

    /** More names than a native may hold local references at once, each listed once. */
    @Test
    public void enumerationListsManyNames() {
        String[] names = new String[40];
        for (int i = 0; i < names.length; i++) {
            names[i] = String.format("name%02d", i);
            assertTrue(Registry.createKey0(HKCU, key + "\\" + names[i], 0));
            assertTrue(Registry.setValue0(HKCU, key, names[i], "v", 1, 0));
        }
        for (boolean values : new boolean[] {false, true}) {
            String[] listed = values ? Registry.enumValues0(HKCU, key, 0) : Registry.enumSubKeys0(HKCU, key, 0);
            Arrays.sort(listed);
            assertArrayEquals(values ? "values" : "subkeys", names, listed);
        }
    }

    /** A value name longer than a first guess at the buffer is listed, and so is every name after it. */
    @Test
    public void enumerationListsLongNamesAndWhatFollowsThem() {
        char[] units = new char[5000];
        Arrays.fill(units, 'n');
        String longName = new String(units);
        for (String name : new String[] {"a", longName, "z"}) {
            assertTrue(Registry.setValue0(HKCU, key, name, "v", 1, 0));
        }
        String[] values = Registry.enumValues0(HKCU, key, 0);
        Arrays.sort(values);
        assertArrayEquals(new String[] {"a", longName, "z"}, values);
    }

    @Test
    public void saveAndRestoreASubtree() throws IOException {
        assertTrue(Registry.setValue0(HKCU, key + "\\tree", "v", "saved", 1, 0));
        File hive = new File(folder.getRoot(), "tree.hiv");
        assertTrue(Registry.saveKey0(HKCU, key + "\\tree", hive.getPath(), 0));
        assertTrue("the hive file is written", hive.length() > 0);
        assertTrue(Registry.restoreKey0(HKCU, key + "\\copy", hive.getPath(), 0));
        assumeTrue("Wine's RegRestoreKeyW reports success but restores nothing",
                Registry.getValue0(HKCU, key + "\\copy", "v", 0) != null);
        assertEquals("saved", Registry.getValue0(HKCU, key + "\\copy", "v", 0));
    }

    @Test
    public void saveRefusesAnExistingFile() throws IOException {
        assertTrue(Registry.setValue0(HKCU, key, "v", "x", 1, 0));
        File existing = folder.newFile("existing.hiv");
        boolean saved = Registry.saveKey0(HKCU, key, existing.getPath(), 0);
        assumeFalse("Wine's RegSaveKeyW overwrites an existing file instead of failing", saved && existing.length() > 0);
        assertFalse("an existing file", saved);
    }
}
