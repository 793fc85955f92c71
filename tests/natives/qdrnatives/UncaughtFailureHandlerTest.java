package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.vantle.runtime.WinLauncher;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.UnsupportedEncodingException;

import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The Java side's handler of uncaught failures, installed by the Java side's entry as an installer
 * installs it, outside the launcher: it reports as the virtual machine's own default does, and
 * nothing it meets while reporting escapes it. The run goes on, since no launcher waits for a
 * window here (a handler that ended it would end this suite).
 */
public class UncaughtFailureHandlerTest {
    private static Thread.UncaughtExceptionHandler installed;
    private final PrintStream originalErr = System.err;

    /** The application's main of this test: returns at once. */
    public static final class Idle {
        public static void main(String[] args) {
        }
    }

    @BeforeClass
    public static void startAsTheLauncherDoes() throws Throwable {
        Thread.setDefaultUncaughtExceptionHandler(null);
        WinLauncher.runApplication(new String[] {"true", Idle.class.getName(), "", "", "false", "setup.exe"});
        installed = Thread.getDefaultUncaughtExceptionHandler();
        assertTrue("installed", installed != null);
    }

    @After
    public void restore() {
        System.setErr(originalErr);
        Thread.setDefaultUncaughtExceptionHandler(installed);
    }

    @Test
    public void reportsWhatTheVirtualMachinesDefaultReports() throws Exception {
        Thread thread = new Thread("qdr \"named\" worker");
        Throwable[] failures = {
            new IllegalStateException("boom"),
            new NoClassDefFoundError("qdrtest/MissingPanel"),
            new RuntimeException(new IOException("the cause")),
            new UnsupportedOperationException(),
            new ThreadDeath(),
        };
        for (Throwable failure : failures) {
            Thread.setDefaultUncaughtExceptionHandler(null);
            String byTheVirtualMachine = errorOutput(thread, failure);
            Thread.setDefaultUncaughtExceptionHandler(installed);
            assertEquals(failure.toString(), byTheVirtualMachine, errorOutput(thread, failure));
        }
    }

    @Test
    public void aFailureWhileReportingStaysInTheHandler() throws Exception {
        Throwable unprintable = new IllegalStateException("unprintable") {
            @Override
            public void printStackTrace(PrintWriter writer) {
                throw new UnsupportedOperationException("no trace");
            }
        };
        String said = errorOutput(new Thread("worker"), unprintable);
        assertEquals("Exception: java.lang.UnsupportedOperationException thrown from the UncaughtExceptionHandler"
                + " in thread \"worker\"" + System.lineSeparator(), said);

        System.setErr(new PrintStream(new OutputStream() {
            @Override
            public void write(int b) {
                throw new IllegalStateException("the error stream is broken");
            }
        }));
        installed.uncaughtException(new Thread("worker"), new IllegalStateException("lost"));

        // Nothing of either has stayed behind: the next failure is reported in full.
        String next = errorOutput(new Thread("worker"), new IllegalStateException("next"));
        assertTrue(next, next.startsWith("Exception in thread \"worker\" java.lang.IllegalStateException: next"));
    }

    // What the thread's group, which asks the default handler, prints on the error stream.
    private String errorOutput(Thread thread, Throwable failure) throws UnsupportedEncodingException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        System.setErr(new PrintStream(bytes, true, "UTF-8"));
        try {
            thread.getThreadGroup().uncaughtException(thread, failure);
        } finally {
            System.setErr(originalErr);
        }
        return bytes.toString("UTF-8");
    }
}
