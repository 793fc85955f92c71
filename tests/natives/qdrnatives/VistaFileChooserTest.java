package qdrnatives;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.quilder.runtime.installer.platform.win32.VistaFileChooser;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Rule;
import org.junit.Test;
import org.junit.rules.TemporaryFolder;

/** The open and save dialogs, worked by the dialog driver from another process. */
public class VistaFileChooserTest {
    private static final String OK = "Choose";
    private static final String[] NO_FILTERS = null;
    private static int shown;

    @Rule
    public final TemporaryFolder folder = new TemporaryFolder();

    private String root;

    @BeforeClass
    public static void prepareCom() {
        VistaFileChooser.initialize0();
    }

    @Before
    public void filesToChoose() throws IOException {
        root = folder.getRoot().getPath();
        folder.newFile("a.txt");
        folder.newFile("b.txt");
    }

    /** One dialog: what the caller passes, and what the driver does once it is shown. */
    private static final class Dialog {
        long owner;
        String fileName;
        int addOptions;
        boolean save;
        String defaultExtension;
        String[] filterNames = NO_FILTERS;
        String[] filterPatterns = NO_FILTERS;
        int filterIndex = -1;
        String[] labels;
        boolean[] states;
        final List<String> actions = new ArrayList<String>();

        Dialog does(String... more) {
            actions.addAll(Arrays.asList(more));
            return this;
        }
    }

    private String[] show(Dialog dialog) throws Exception {
        String title = "qdrnatives file dialog " + (++shown) + " " + Long.toHexString(System.nanoTime());
        DialogDriver driver = DialogDriver.start(title, dialog.actions.toArray(new String[0]));
        String[] paths = VistaFileChooser.displayDialog0(dialog.owner, title, OK, root, dialog.fileName,
                dialog.addOptions, 0, dialog.save, dialog.defaultExtension, dialog.filterNames, dialog.filterPatterns,
                dialog.filterIndex, dialog.labels, dialog.states);
        driver.finish();
        return paths;
    }

    private File controls() throws IOException {
        return folder.newFile("controls-" + shown + ".txt");
    }

    private static List<String> lines(File file) throws IOException {
        return Files.readAllLines(file.toPath());
    }

    private String path(String name) {
        return new File(root, name).getPath();
    }

    @Test
    public void openOneAndSeveralFilesAndSaveOne() throws Exception {
        Dialog one = new Dialog().does("press:" + OK);
        one.fileName = "a.txt";
        assertArrayEquals(new String[] {path("a.txt")}, show(one));

        Dialog several = new Dialog().does("press:" + OK);
        several.addOptions = VistaFileChooser.ALLOW_MULTIPLE_SELECTION;
        several.fileName = "\"a.txt\" \"b.txt\"";
        assertArrayEquals(new String[] {path("a.txt"), path("b.txt")}, show(several));

        Dialog save = new Dialog().does("press:" + OK);
        save.save = true;
        save.fileName = "report";
        save.defaultExtension = "log";
        assertArrayEquals(new String[] {path("report.log")}, show(save));
    }

    @Test
    public void checkBoxesAloneOrGroupedUnderOptions() throws Exception {
        File single = controls();
        Dialog one = new Dialog().does("controls:" + single.getPath(), "check:Remember", "press:" + OK);
        one.fileName = "a.txt";
        one.labels = new String[] {"Remember"};
        one.states = new boolean[] {false};
        assertArrayEquals(new String[] {path("a.txt")}, show(one));
        assertArrayEquals(new boolean[] {true}, one.states);
        assertTrue(lines(single).toString(), lines(single).stream().anyMatch(l -> l.endsWith("|Remember")));
        assertFalse(lines(single).toString(), lines(single).stream().anyMatch(l -> l.endsWith("|Options:")));

        File grouped = controls();
        File shot = DialogDriver.screenshot("file-dialog.png");
        shot.delete();
        Dialog two = new Dialog().does("controls:" + grouped.getPath(), "check:Create a desktop icon",
                "shot:" + shot.getPath(), "press:" + OK);
        two.fileName = "b.txt";
        two.labels = new String[] {"Start after installing", "Create a desktop icon"};
        two.states = new boolean[] {true, false};
        two.filterNames = new String[] {"Text files", "All files"};
        two.filterPatterns = new String[] {"*.txt", "*.*"};
        assertArrayEquals(new String[] {path("b.txt")}, show(two));
        assertArrayEquals(new boolean[] {true, true}, two.states);
        assertTrue(lines(grouped).toString(), lines(grouped).stream().anyMatch(l -> l.endsWith("|Options:")));
        assertTrue(shot.getPath(), shot.length() > 0);
    }

    @Test
    public void cancelGivesNullAndKeepsTheStates() throws Exception {
        Dialog cancelled = new Dialog().does("check:Remember", "press:Cancel");
        cancelled.labels = new String[] {"Remember", "Other"};
        cancelled.states = new boolean[] {false, true};
        assertNull(show(cancelled));
        assertArrayEquals(new boolean[] {false, true}, cancelled.states);
    }

    @Test
    public void filterIndexSelectsAFilterOrLeavesTheDialogsChoice() throws Exception {
        Object[][] cases = {{0, "Text files"}, {1, "All files"}, {-1, "Text files"}, {7, "Text files"}};
        for (Object[] c : cases) {
            File dump = controls();
            Dialog dialog = new Dialog().does("controls:" + dump.getPath(), "press:Cancel");
            dialog.filterNames = new String[] {"Text files", "All files"};
            dialog.filterPatterns = new String[] {"*.txt", "*.*"};
            dialog.filterIndex = (Integer) c[0];
            assertNull(show(dialog));
            final String selected = (String) c[1];
            assertTrue("index " + c[0] + ": " + lines(dump),
                    lines(dump).stream().anyMatch(l -> l.startsWith("ComboBox|" + selected)));
        }
    }

    @Test
    public void unevenArraysNullElementsAndNoWindowAsOwnerAreTolerated() throws Exception {
        Dialog odd = new Dialog().does("press:" + OK);
        odd.owner = 0x7654321;
        odd.fileName = "a.txt";
        odd.filterNames = new String[] {"Text files", null, "Never shown"};
        odd.filterPatterns = new String[] {"*.txt", null};
        odd.filterIndex = 1;
        odd.labels = new String[] {"First", null, "Third"};
        odd.states = new boolean[] {true};
        assertArrayEquals(new String[] {path("a.txt")}, show(odd));
        assertArrayEquals(new boolean[] {true}, odd.states);
    }
}
