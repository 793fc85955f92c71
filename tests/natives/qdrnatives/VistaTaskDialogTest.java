package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.quilder.runtime.installer.platform.win32.VistaTaskDialog;

import java.io.File;

import org.junit.BeforeClass;
import org.junit.Test;

/** The task dialog, worked by the dialog driver from another process. */
public class VistaTaskDialogTest {
    private static final int ALLOW_CANCELLATION = 0x8;
    private static final int INFORMATION_ICON = 32516;
    private static final String[] BUTTONS = {"First", "Second", "Third"};
    private static final String TICK = "Do not ask again";
    private static int shown;

    /** java.exe asks for the version 6 common controls; loading them gives the task dialog. */
    @BeforeClass
    public static void loadCommonControls() {
        System.load(System.getenv("SystemRoot") + "\\system32\\comctl32.dll");
    }

    private static String nextTitle() {
        return "qdrnatives task dialog " + (++shown) + " " + Long.toHexString(System.nanoTime());
    }

    private static int show(String title, int flags, String... actions) throws Exception {
        DialogDriver driver = DialogDriver.start(title, actions);
        int result = VistaTaskDialog.show0(0, title, "Install the application?", "It takes a minute.", flags,
                INFORMATION_ICON, 0, TICK, BUTTONS, 0);
        driver.finish();
        return result;
    }

    @Test
    public void resultsOfButtonsTheCloseBoxAndTheVerificationBox() throws Exception {
        Object[][] cases = {
            {new String[] {"press:Second"}, 2},
            {new String[] {"press:Third"}, 3},
            {new String[] {"check:" + TICK, "press:Second"}, -2},
            // Wine's task dialog ignores Escape; its close box ends it the same way.
            {new String[] {"close"}, VistaTaskDialog.CLOSED},
            {new String[] {"check:" + TICK, "close"}, -VistaTaskDialog.CLOSED},
        };
        for (Object[] c : cases) {
            String[] actions = (String[]) c[0];
            assertEquals(String.join(" ", actions), c[1], show(nextTitle(), ALLOW_CANCELLATION, actions));
        }
    }

    @Test
    public void screenshotWithThreeButtonsAndTheVerificationBox() throws Exception {
        File shot = DialogDriver.screenshot("task-dialog.png");
        shot.delete();
        assertEquals(-1, show(nextTitle(), 0, "check:" + TICK, "shot:" + shot.getPath(), "press:First"));
        assertTrue(shot.getPath(), shot.length() > 0);
    }

    @Test
    public void badArgumentsGiveADialogAllTheSame() throws Exception {
        String title = nextTitle();
        DialogDriver driver = DialogDriver.start(title, "press:Only");
        // Not a window, a null label, a default button beyond the buttons, null texts.
        int result = VistaTaskDialog.show0(0x7654321, title, null, null, 0, 0, 0, null,
                new String[] {"Only", null}, 7);
        driver.finish();
        assertEquals(1, result);
    }
}
