package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertSame;
import static org.junit.Assert.assertTrue;

import com.quilder.runtime.installer.platform.win32.FolderInfo;

import java.io.File;
import java.util.Locale;

import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The folder natives against what Windows reports through the environment and the file system. */
public class FolderInfoTest {
    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private static String longPath() {
        StringBuilder path = new StringBuilder("C:\\");
        while (path.length() < 40000) path.append("abcdefghij\\");
        return path.toString();
    }

    private static String missingDrive() {
        for (char letter = 'Y'; letter > 'C'; letter--) {
            if (!new File(letter + ":\\").exists()) return letter + ":\\";
        }
        throw new AssertionError("every drive letter is in use");
    }

    private static void assertSamePath(String message, String expected, String actual) {
        assertNotNull(message, actual);
        assertEquals(message, expected.toLowerCase(Locale.ROOT), actual.toLowerCase(Locale.ROOT));
    }

    @Test
    public void specialFoldersAreThoseOfTheUserOrOfAllUsers() {
        Object[][] cases = {
            {FolderInfo.APPLICATION_DATA, false, System.getenv("APPDATA")},
            {FolderInfo.APPLICATION_DATA, true, System.getenv("ProgramData")},
            {FolderInfo.LOCAL_APPLICATION_DATA, false, System.getenv("LOCALAPPDATA")},
            {FolderInfo.LOCAL_APPLICATION_DATA, true, System.getenv("LOCALAPPDATA")},
            {FolderInfo.FONTS, false, System.getenv("SystemRoot") + "\\Fonts"},
            {FolderInfo.FONTS, true, System.getenv("SystemRoot") + "\\Fonts"},
            {FolderInfo.DOCUMENTS, true, System.getenv("PUBLIC") + "\\Documents"},
            {FolderInfo.DESKTOP, true, System.getenv("PUBLIC") + "\\Desktop"},
        };
        for (Object[] c : cases) {
            String path = FolderInfo.getSpecialFolder0((Integer) c[0], (Boolean) c[1]);
            assertSamePath("folder " + c[0] + " all users " + c[1], (String) c[2], path);
        }
        for (int code = FolderInfo.DESKTOP; code <= FolderInfo.LOCAL_APPLICATION_DATA; code++) {
            for (boolean allUsers : new boolean[] {false, true}) {
                String path = FolderInfo.getSpecialFolder0(code, allUsers);
                assertNotNull("folder " + code + " all users " + allUsers, path);
                assertTrue(path + " exists", new File(path).isDirectory());
            }
        }
    }

    @Test
    public void unknownCodesGiveTheDesktop() {
        String desktop = FolderInfo.getSpecialFolder0(FolderInfo.DESKTOP, false);
        for (int code : new int[] {0, 12, -1, Integer.MAX_VALUE}) {
            for (boolean allUsers : new boolean[] {false, true}) {
                assertEquals("code " + code, desktop, FolderInfo.getSpecialFolder0(code, allUsers));
            }
        }
    }

    @Test
    public void aMissingSpecialFolderIsCreated() {
        File favorites = new File(FolderInfo.getSpecialFolder0(FolderInfo.FAVORITES, false));
        String[] contents = favorites.list();
        org.junit.Assume.assumeTrue("the favorites folder is empty and can be removed",
                contents != null && contents.length == 0 && favorites.delete());
        assertFalse(favorites.exists());
        assertSamePath("favorites", favorites.getPath(), FolderInfo.getSpecialFolder0(FolderInfo.FAVORITES, false));
        assertTrue("created again", favorites.isDirectory());
    }

    @Test
    public void windowsAndSystemDirectories() {
        String windows = FolderInfo.getWindowsDirectory0();
        assertSamePath("windows", System.getenv("SystemRoot"), windows);
        assertSamePath("system", windows + "\\system32", FolderInfo.getSystemDirectory0());
    }

    @Test
    public void programFilesFromTheRegistryInTheViewOfThisProcess() {
        assertSamePath("64-bit program files", System.getenv("ProgramFiles"),
                FolderInfo.getPathFromRegistry0("ProgramFilesDir"));
        assertSamePath("32-bit program files", System.getenv("ProgramFiles(x86)"),
                FolderInfo.getPathFromRegistry0("ProgramFilesDir (x86)"));
        assertNull(FolderInfo.getPathFromRegistry0("qdrnatives-no-such-value"));
        assertNull(FolderInfo.getPathFromRegistry0(longPath()));
    }

    @Test
    public void driveTypes() {
        Object[][] cases = {
            {"C:\\", FolderInfo.DRIVE_FIXED},
            {missingDrive(), FolderInfo.DRIVE_NO_ROOT_DIRECTORY},
            {"not a root", FolderInfo.DRIVE_NO_ROOT_DIRECTORY},
            {longPath(), FolderInfo.DRIVE_NO_ROOT_DIRECTORY},
        };
        for (Object[] c : cases) {
            assertEquals(String.valueOf(c[0]).substring(0, Math.min(20, String.valueOf(c[0]).length())), c[1],
                    FolderInfo.getDriveType0((String) c[0]));
        }
    }

    @Test
    public void shortNamesOfExistingPathsAndTheArgumentItselfOtherwise() throws Exception {
        File longName = folder.newFolder("a folder with a long name");
        String shortName = FolderInfo.getShortPathName0(longName.getPath());
        assertFalse(shortName + " has no blank", shortName.contains(" "));
        assertEquals(longName.getCanonicalPath(), new File(shortName).getCanonicalPath());
        for (String path : new String[] {new File(folder.getRoot(), "missing folder").getPath(), longPath(), ""}) {
            assertSame(path.length() > 20 ? "long path" : path, path, FolderInfo.getShortPathName0(path));
        }
        assertNull(FolderInfo.getShortPathName0(null));
    }

    @Test
    public void universalNameOfALocalPathIsAnErrorCode() {
        for (String path : new String[] {"C:\\windows", folder.getRoot().getPath(), longPath()}) {
            String universal = FolderInfo.getUniversalPathName0(path);
            assertTrue(universal, universal.matches(";[0-9]+"));
        }
        assertNull(FolderInfo.getUniversalPathName0(null));
    }

    @Test
    public void downloadsFolderOfTheUser() {
        String downloads = FolderInfo.getDownloadsDirectory0();
        assertNotNull(downloads);
        assertTrue(downloads, downloads.endsWith("\\Downloads"));
    }
}
