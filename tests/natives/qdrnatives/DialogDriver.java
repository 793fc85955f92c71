package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;

import java.io.File;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The program testing/dialog_driver.exe, started before a modal native shows its dialog: it waits
 * for the dialog by its title and works it as a user would.
 */
final class DialogDriver {
    private final Process process;

    private DialogDriver(Process process) {
        this.process = process;
    }

    static DialogDriver start(String title, String... actions) throws IOException, InterruptedException {
        List<String> command = new ArrayList<String>();
        command.add(new File(System.getProperty("qdrnatives.testingDir"), "dialog_driver.exe").getPath());
        command.add(title);
        command.addAll(Arrays.asList(actions));
        ProcessBuilder driver = new ProcessBuilder(command).redirectErrorStream(true);
        // Wine now and then refuses a start on a busy machine (CreateProcess error 1359); a second try succeeds.
        for (int attempt = 1;; attempt++) {
            try {
                return new DialogDriver(driver.start());
            } catch (IOException refused) {
                if (attempt == 3) throw refused;
                Thread.sleep(250);
            }
        }
    }

    /**
     * Where a screenshot of the build goes; the same suites inside an installer, which may run at
     * the same time, keep theirs apart.
     */
    static File screenshot(String name) {
        File directory = new File(new File(System.getProperty("qdrnatives.testingDir")).getParentFile(), "screenshots");
        directory.mkdirs();
        return new File(directory, (Common.nativesFromLauncher() ? "in-launcher-" : "") + name);
    }

    /**
     * Waits for the driver; fails with its output when it could not do everything it was asked. The
     * driver reports the state it waited for in vain itself, so this limit is well beyond its own.
     */
    void finish() throws Exception {
        if (!process.waitFor(180, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            throw new AssertionError("the dialog driver did not end");
        }
        String output = NativePeer.output(process);
        if (process.exitValue() != 0) throw new AssertionError("dialog driver: " + output);
    }
}
