package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;
import com.quilder.runtime.installer.platform.win32.Misc;

import java.awt.Frame;
import java.io.BufferedReader;
import java.io.InputStreamReader;

/**
 * A second process for the tests of Misc: "reboot" calls reboot0 and ends; "env" prints every entry
 * of getEnvVarPairs0 on a line of its own; "front" shows a frame, prints "shown", waits for a line on
 * its input, calls toFront0 and prints "before A after B", whether the frame was active before the
 * call and within 10 seconds after it.
 */
public final class MiscPeer {
    private MiscPeer() {
    }

    public static void main(String[] args) throws Exception {
        Common.ensureNatives();
        if ("reboot".equals(args[0])) {
            Misc.reboot0();
        } else if ("front".equals(args[0])) {
            bringFrameToFront();
        } else {
            for (String entry : Misc.getEnvVarPairs0()) System.out.println(entry);
        }
        System.out.flush();
        System.exit(0);
    }

    private static void bringFrameToFront() throws Exception {
        Frame frame = new Frame("qdr front");
        frame.setSize(200, 100);
        frame.setVisible(true);
        System.out.println("shown");
        System.out.flush();
        new BufferedReader(new InputStreamReader(System.in, "US-ASCII")).readLine();
        // The toolkit learns of the other window's activation a little later.
        long end = System.currentTimeMillis() + 30000;
        while (frame.isActive() && System.currentTimeMillis() < end) Thread.sleep(50);
        boolean before = frame.isActive();
        Misc.toFront0();
        end = System.currentTimeMillis() + 60000;
        while (!frame.isActive() && System.currentTimeMillis() < end) Thread.sleep(50);
        System.out.println("before " + before + " after " + frame.isActive());
        frame.dispose();
    }
}
