package qdrnatives;

import com.quilder.runtime.installer.platform.win32.ACLHandling;
import com.quilder.runtime.installer.platform.win32.Common;

import java.util.Arrays;

/**
 * Calls addACE in a process of its own, so that the lines the native prints to standard output can
 * be read: "file NAME" or "key NAME" grants everyone read on the object ("null" for a null name,
 * "long:PARENT" for a name of 40,000 characters below PARENT) and then prints "result=" and the
 * native's result.
 */
public final class AclPeer {
    private AclPeer() {
    }

    public static void main(String[] args) {
        Common.ensureNatives();
        String name = "null".equals(args[1]) ? null : args[1];
        if (args[1].startsWith("long:")) {
            char[] tail = new char[40000];
            Arrays.fill(tail, 'k');
            name = args[1].substring(5) + "\\" + new String(tail);
        }
        boolean result = ACLHandling.addACE(name, "key".equals(args[0]), true, false, false, false,
                ACLHandling.TRUSTEE_EVERYONE, null);
        System.out.println("result=" + result);
        System.out.flush();
    }
}
