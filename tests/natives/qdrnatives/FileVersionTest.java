package qdrnatives;

import static org.junit.Assert.assertEquals;

import com.quilder.runtime.installer.platform.win32.FileVersion;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;

import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** Version comparison on programs that differ only in their version resource. */
public class FileVersionTest {
    private static final String V1_2_3_4 = program("1_2_3_4");
    private static final String V1_2_4_4 = program("1_2_4_4");
    private static final String V1_2_40000_0 = program("1_2_40000_0");
    private static final String V1_3_0_0 = program("1_3_0_0");

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private static String program(String version) {
        return new File(System.getProperty("qdrnatives.testingDir"), "versioned_" + version + ".exe").getPath();
    }

    private static String longPath() {
        StringBuilder path = new StringBuilder("C:\\");
        while (path.length() < 40000) path.append("abcdefghij\\");
        return path.append("x.exe").toString();
    }

    @Test
    public void comparesFileVersionsAsUnsignedHalves() {
        Object[][] cases = {
            {V1_2_3_4, V1_2_3_4, FileVersion.EQUAL},
            // The third part lives in the low half only.
            {V1_2_4_4, V1_2_3_4, FileVersion.FIRST_HIGHER},
            {V1_2_3_4, V1_2_4_4, FileVersion.FIRST_LOWER},
            // 40000 sets the top bit of the low half: a signed comparison would call it lower.
            {V1_2_40000_0, V1_2_4_4, FileVersion.FIRST_HIGHER},
            // The high half decides before the low one.
            {V1_3_0_0, V1_2_40000_0, FileVersion.FIRST_HIGHER},
            {V1_2_40000_0, V1_3_0_0, FileVersion.FIRST_LOWER},
        };
        for (Object[] c : cases) {
            assertEquals(c[0] + " against " + c[1], c[2], FileVersion.compare0((String) c[0], (String) c[1]));
        }
    }

    @Test
    public void aFileWithoutReadableVersionMakesTheComparisonUnreadable() throws IOException {
        File text = folder.newFile("plain.txt");
        Files.write(text.toPath(), "no version here".getBytes("US-ASCII"));
        String missing = new File(folder.getRoot(), "missing.exe").getPath();
        String[] unreadable = {text.getPath(), missing, null, "", longPath()};
        for (String path : unreadable) {
            assertEquals(path + " first", FileVersion.UNREADABLE, FileVersion.compare0(path, V1_2_3_4));
            assertEquals(path + " second", FileVersion.UNREADABLE, FileVersion.compare0(V1_2_3_4, path));
        }
    }
}
