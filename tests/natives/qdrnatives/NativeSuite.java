package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;

import java.util.ArrayList;
import java.util.List;

import org.junit.runner.JUnitCore;
import org.junit.runner.Result;
import org.junit.runner.notification.Failure;
import org.junit.runner.notification.RunListener;

/**
 * Runs suites of native tests in one virtual machine: the natives come from the launcher when it
 * registered them, else from qdrinst.dll by standard lookup. Prints every failure with its message
 * and ends with exit code 1 when any test failed.
 * Arguments: the test classes; those starting with "-" are the launcher's own switches, which it
 * hands on to the application, and are left out.
 */
public final class NativeSuite {
    private NativeSuite() {
    }

    public static void main(String[] args) throws ClassNotFoundException {
        Common.ensureNatives();
        System.out.println("natives from " + (Common.nativesFromLauncher() ? "the launcher" : "qdrinst.dll"));
        List<Class<?>> suites = new ArrayList<Class<?>>();
        for (String name : args) {
            if (!name.startsWith("-")) suites.add(Class.forName(name));
        }
        JUnitCore core = new JUnitCore();
        core.addListener(new RunListener() {
            @Override
            public void testAssumptionFailure(Failure failure) {
                System.out.println("SKIPPED " + failure.getTestHeader() + ": " + failure.getMessage());
            }
        });
        Result result = core.run(suites.toArray(new Class<?>[0]));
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
