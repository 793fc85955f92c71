package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;
import com.quilder.runtime.installer.platform.win32.Registry;
import com.quilder.runtime.installer.platform.win32.Win32CommunicationBackend;

import java.io.File;

/**
 * Throughput of the natives from Java: registry set and get round trips per second, and MB/s of
 * 1 MiB pipe blocks to a second virtual machine that takes them. Prints "registry ROUNDS/s" and
 * "pipe MB/s" lines for the benchmark script to set beside the plain loops.
 */
public final class NativeBench {
    private static final int HKCU = 2;
    private static final int ROUNDS = 5000;
    private static final int BLOCKS = 256;

    private NativeBench() {
    }

    public static void main(String[] args) throws Exception {
        Common.ensureNatives();
        String key = "SOFTWARE\\qdrnatives-bench";
        for (int i = 0; i < 200; i++) roundTrip(key, i);
        long started = System.nanoTime();
        for (int i = 0; i < ROUNDS; i++) roundTrip(key, i);
        double seconds = (System.nanoTime() - started) / 1e9;
        Registry.deleteKey0(HKCU, key, false, 0);
        System.out.printf("registry %.0f round trips/s%n", ROUNDS / seconds);

        String name = "\\\\.\\pipe\\qdrnatives-bench-" + Win32CommunicationBackend.getCurrentProcessId0();
        long listener = Win32CommunicationBackend.createListener0(name);
        Process peer = new ProcessBuilder(System.getProperty("java.home") + File.separator + "bin" + File.separator
                + "java.exe", "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                System.getProperty("java.class.path"), PipePeer.class.getName(), "drain", name).inheritIO().start();
        if (!Win32CommunicationBackend.connectNamedPipe0(listener)) throw new IllegalStateException("no peer");
        byte[] block = new byte[1 << 20];
        for (int i = 0; i < 8; i++) Win32CommunicationBackend.writeDataBlock0(listener, block);
        started = System.nanoTime();
        for (int i = 0; i < BLOCKS; i++) {
            if (!Win32CommunicationBackend.writeDataBlock0(listener, block)) throw new IllegalStateException("write");
        }
        seconds = (System.nanoTime() - started) / 1e9;
        Win32CommunicationBackend.closeHandle0(listener);
        peer.waitFor();
        System.out.printf("pipe %.1f MB/s%n", BLOCKS * (double) block.length / 1e6 / seconds);
    }

    private static void roundTrip(String key, int i) {
        if (!Registry.setValue0(HKCU, key, "v", "value " + i, 1, 0)) throw new IllegalStateException("set");
        if (Registry.getValue0(HKCU, key, "v", 0) == null) throw new IllegalStateException("get");
    }
}
