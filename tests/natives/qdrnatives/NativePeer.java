package qdrnatives;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** A second virtual machine of the suite's own runtime, class path and natives, running a main class. */
final class NativePeer {
    private NativePeer() {
    }

    static ProcessBuilder command(Class<?> mainClass, String... arguments) {
        List<String> command = new ArrayList<String>();
        command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator + "java.exe");
        command.add("-Xcheck:jni");
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(mainClass.getName());
        command.addAll(Arrays.asList(arguments));
        return new ProcessBuilder(command);
    }

    /** Started with its standard error in its standard output. */
    static Process start(Class<?> mainClass, String... arguments) throws IOException {
        return command(mainClass, arguments).redirectErrorStream(true).start();
    }

    /** Everything a process writes to its standard output, until it ends. */
    static String output(Process process) throws IOException, InterruptedException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        InputStream in = process.getInputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0;) bytes.write(buffer, 0, n);
        process.waitFor();
        return new String(bytes.toByteArray(), "UTF-8");
    }
}
