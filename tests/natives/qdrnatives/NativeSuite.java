package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;

import org.junit.runner.JUnitCore;
import org.junit.runner.Result;
import org.junit.runner.notification.Failure;
import org.junit.runner.notification.RunListener;

/**
 * Runs suites of native tests in one virtual machine: the natives come from the launcher when it
 * registered them, else from qdrinst.dll by standard lookup. Prints every failure with its message
 * and ends with exit code 1 when any test failed.
 * Arguments: the test classes.
 */
public final class NativeSuite {
    private NativeSuite() {
    }

    public static void main(String[] args) throws ClassNotFoundException {
        Common.ensureNatives();
        Class<?>[] suites = new Class<?>[args.length];
        for (int i = 0; i < args.length; i++) suites[i] = Class.forName(args[i]);
        JUnitCore core = new JUnitCore();
        core.addListener(new RunListener() {
            @Override
            public void testAssumptionFailure(Failure failure) {
                System.out.println("SKIPPED " + failure.getTestHeader() + ": " + failure.getMessage());
            }
        });
        Result result = core.run(suites);
        for (Failure failure : result.getFailures()) {
            System.out.println("FAILED " + failure.getTestHeader() + ": " + failure.getMessage());
            System.out.println(failure.getTrace());
        }
        System.out.println(result.getRunCount() + " tests, " + result.getFailureCount() + " failed, "
                + result.getAssumptionFailureCount() + " skipped");
        System.out.flush();
        System.exit(result.wasSuccessful() && result.getRunCount() > 0 ? 0 : 1);
    }
}
