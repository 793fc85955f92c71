package com.quilder.runtime.installer.platform.win32;

/**
 * Grants access to files, directories and registry keys by adding an access-allowed entry to their
 * access control list. Bound by the launcher or found in qdrinst.dll.
 */
public class ACLHandling {
    /** Trustee kind: everyone (S-1-1-0); any kind not named here means the same. */
    public static final int TRUSTEE_EVERYONE = 0;
    /** Trustee kind: the authenticated users (S-1-5-11). */
    public static final int TRUSTEE_AUTHENTICATED_USERS = 1;
    /** Trustee kind: the account given by name or by SID string. */
    public static final int TRUSTEE_ACCOUNT = 3;
    /**
     * Trustee kind: the SID S-1-2-547 (identifier authority 2, sub-authority 547). This is not the
     * Power Users group, whose SID is S-1-5-32-547; grant to that one with {@link #TRUSTEE_ACCOUNT}.
     */
    public static final int TRUSTEE_LOCAL_547 = 5;

    /**
     * Merges one entry that allows the chosen generic rights to the trustee into the object's
     * discretionary access control list; the entry is inherited by sub-containers and objects. An
     * existing allow entry for the same trustee gains the rights. A failure to read, merge or write
     * the list prints one line to the process's standard output, for example
     * "GetNamedSecurityInfo Error 2 C:\missing".
     *
     * @param objectName a file or directory path, or a registry key as the security functions name
     *        them, e.g. {@code CURRENT_USER\Software\Vendor} or {@code MACHINE\SOFTWARE\Vendor}
     * @param registryKey true when {@code objectName} is a registry key
     * @param read grant generic read
     * @param write grant generic write
     * @param execute grant generic execute
     * @param all grant generic all (with none of the four, the entry carries no rights)
     * @param trusteeKind one of the {@code TRUSTEE_} constants
     * @param account for {@link #TRUSTEE_ACCOUNT}: a SID string such as "S-1-5-32-545", else an
     *        account name looked up on the local system; ignored for the other kinds
     * @return true when the new list was written; false when the trustee cannot be resolved (the
     *         object is then untouched), {@code objectName} is null, or the list cannot be read or written
     */
    public static native boolean addACE(String objectName, boolean registryKey, boolean read, boolean write,
            boolean execute, boolean all, int trusteeKind, String account);
}
