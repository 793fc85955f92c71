package qdrtest;

import com.quilder.runtime.launcher.FirstRun;

/**
 * A first-run hook for the tests: notes its call in QDR_REPORT + ".firstrun", sets a default handler
 * for uncaught failures ({@link Report#recordingHandler}) when QDR_FIRSTRUN_HANDLER is set, and
 * returns what QDR_FIRSTRUN_RESULT says ("true" lets the launch go on).
 */
public final class FirstRunProbe implements FirstRun.Hook {
    public boolean run() throws Exception {
        Report.write(System.getenv("QDR_REPORT") + ".firstrun", "called\n", true);
        if (System.getenv("QDR_FIRSTRUN_HANDLER") != null) {
            Thread.setDefaultUncaughtExceptionHandler(Report.recordingHandler("firstrun"));
        }
        return Boolean.parseBoolean(System.getenv("QDR_FIRSTRUN_RESULT"));
    }
}
