package com.quilder.runtime.installer.platform.win32;

/** Windows' picker of users, groups and well-known principals, returned with their SIDs. */
public class ObjectPicker {
    /**
     * Shows the picker modally, owned by a visible window of this process (else its console
     * window).
     *
     * @return the chosen objects, or null when the user cancelled, no owner window was found or
     *     the picker failed
     */
    public static native ObjectPicker.Result[] show0(boolean multipleSelection, boolean groups, boolean users,
            boolean wellKnownPrincipals, boolean localComputerOnly);

    /** One picked object; a field is null when the picker did not give it. */
    public static class Result {
        public final String name;
        public final String adsPath;
        public final String objectClass;
        public final String upn;
        public final String sid;

        public Result(String name, String adsPath, String objectClass, String upn, String sid) {
            this.name = name;
            this.adsPath = adsPath;
            this.objectClass = objectClass;
            this.upn = upn;
            this.sid = sid;
        }
    }
}
