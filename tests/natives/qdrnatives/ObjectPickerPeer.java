package qdrnatives;

import com.quilder.runtime.installer.platform.win32.Common;
import com.quilder.runtime.installer.platform.win32.ObjectPicker;

/** Shows the object picker from a virtual machine without windows of its own, and prints the result. */
public final class ObjectPickerPeer {
    private ObjectPickerPeer() {
    }

    public static void main(String[] args) {
        Common.ensureNatives();
        ObjectPicker.Result[] results = ObjectPicker.show0(true, true, true, true, true);
        System.out.println("result=" + (results == null ? "null" : String.valueOf(results.length)));
    }
}
