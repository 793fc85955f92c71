package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;
import com.quilder.runtime.installer.platform.win32.Win32CommunicationBackend;

/**
 * The other process of the pipe tests. "echo NAME" connects to the pipe and sends every block back
 * until the pipe closes; "drain NAME" only takes the blocks; "exit CODE" prints its process id and
 * ends with CODE.
 */
public final class PipePeer {
    private PipePeer() {
    }

    public static void main(String[] args) {
        Common.ensureNatives();
        if ("echo".equals(args[0]) || "drain".equals(args[0])) {
            boolean echo = "echo".equals(args[0]);
            long pipe = Win32CommunicationBackend.connectClient0(args[1]);
            if (pipe == 0) System.exit(3);
            for (byte[] block; (block = Win32CommunicationBackend.readDataBlock0(pipe)) != null;) {
                if (echo && !Win32CommunicationBackend.writeDataBlock0(pipe, block)) System.exit(4);
            }
            Win32CommunicationBackend.closeHandle0(pipe);
            System.exit(0);
        }
        System.out.println(Win32CommunicationBackend.getCurrentProcessId0());
        System.out.flush();
        System.exit(Integer.parseInt(args[1]));
    }
}
