package com.quilder.runtime.installer.platform.win32;

/**
 * User accounts, SIDs and elevation: who the process runs as, elevated starts, account names and
 * profile directories of SIDs, local users and groups, and account rights of the local security
 * policy. SIDs are strings such as "S-1-5-32-544". None of the methods throws.
 */
public class Win32UserInfo {
    /** {@link #getElevationType0()}: the elevation type could not be read. */
    public static final int ELEVATION_UNKNOWN = 0;
    /** {@link #getElevationType0()}: no split token (UAC off, or a standard user). */
    public static final int ELEVATION_DEFAULT = 1;
    /** {@link #getElevationType0()}: the process runs elevated. */
    public static final int ELEVATION_FULL = 2;
    /** {@link #getElevationType0()}: the process runs with the limited half of a split token. */
    public static final int ELEVATION_LIMITED = 3;

    /** Relative id of the built-in Administrators group, S-1-5-32-544. */
    public static final int RID_ADMINISTRATORS = 544;
    /** Relative id of the built-in Users group, S-1-5-32-545. */
    public static final int RID_USERS = 545;
    /** Relative id of the built-in Power Users group, S-1-5-32-547. */
    public static final int RID_POWER_USERS = 547;

    /** The SID of the LocalSystem account. */
    public static final String SID_LOCAL_SYSTEM = "S-1-5-18";
    /** The SID of the LocalService account. */
    public static final String SID_LOCAL_SERVICE = "S-1-5-19";
    /** The SID of the NetworkService account. */
    public static final String SID_NETWORK_SERVICE = "S-1-5-20";

    /** The show command that shows a started program's window normally (SW_SHOWNORMAL). */
    public static final int SHOW_NORMAL = 1;

    /**
     * Whether the caller's token (the thread's impersonation token, else the process token) holds the
     * built-in group S-1-5-32-{@code relativeId} enabled and not for deny only.
     *
     * @param relativeId the group's relative id, for example {@link #RID_ADMINISTRATORS}
     * @return the membership; true when the check cannot be made at all, false when the token's
     *         groups cannot be read
     */
    public static native boolean isMemberOfGroup0(int relativeId);

    /**
     * Starts a program through the shell's "runas" verb, which asks for elevation, and does not wait
     * for it.
     *
     * @param file the program or document to start; null starts nothing
     * @param parameters its command line arguments, or null
     * @param directory its working directory, or null
     * @param showCommand how its window shows, for example {@link #SHOW_NORMAL}
     * @return true when the shell started it; false when it failed or the user declined
     */
    public static native boolean executeElevated0(String file, String parameters, String directory, int showCommand);

    /**
     * The elevation type of the process token.
     *
     * @return {@link #ELEVATION_DEFAULT}, {@link #ELEVATION_FULL} or {@link #ELEVATION_LIMITED};
     *         {@link #ELEVATION_UNKNOWN} when it cannot be read
     */
    public static native int getElevationType0();

    /**
     * Creates a local user with normal privileges and, when a group is named, puts it into that local
     * group, which is created first when {@code createGroup} is set.
     *
     * @param userName the new user's name (null gives null)
     * @param password its password, or null
     * @param userComment its comment, or null
     * @param groupName the local group, or null or empty for none
     * @param groupComment the comment of a created group, or null
     * @param createGroup whether to create the group; otherwise it must exist
     * @param existingGroupIsError whether a group to create that exists already is an error
     * @return on success the user's SID, followed, when a group was named, by a blank, the group's
     *         SID, a blank and "true" or "false" (whether this call created the group). On failure
     *         a step number and the status: "1 status" creating the group, "6 status" checking that it
     *         exists, "2 status field" creating the user (field: the index of the offending field),
     *         "3 status" reading the new user, "4 status" adding it to the group, "5" converting its
     *         SID. Null when the network management functions are not available.
     */
    public static native String addUser0(String userName, String password, String userComment, String groupName,
            String groupComment, boolean createGroup, boolean existingGroupIsError);

    /**
     * Deletes a user account.
     *
     * @param serverName the machine, or null for the local one
     * @param userName the user's name
     * @return 0 when deleted, else the network management status (87 for a null name); -1 when the
     *         function is not available
     */
    public static native int deleteUser0(String serverName, String userName);

    /**
     * Deletes a local group.
     *
     * @param serverName the machine, or null for the local one
     * @param groupName the group's name
     * @return 0 when deleted, else the network management status (87 for a null name); -1 when the
     *         function is not available
     */
    public static native int deleteLocalGroup0(String serverName, String groupName);

    /**
     * The account name of a SID. The three service SIDs give fixed names ("NT AUTHORITY\System",
     * "NT AUTHORITY\LocalService", "NT AUTHORITY\NetworkService") without a lookup.
     *
     * @param sid the SID string
     * @param nameOnly whether to return the name without its domain
     * @return the name alone, or "DOMAIN\name", or ".\name" for built-in groups (S-1-5-32-...) and
     *         accounts without a domain; a blank and the Windows error code when the SID is malformed
     *         or unknown; the empty string when the conversion is not available
     */
    public static native String getAccountName0(String sid, boolean nameOnly);

    /**
     * The profile directory of an account, found by logging it on.
     *
     * @param sid the account's SID string
     * @param password the account's password
     * @return the directory, or a message that begins with a blank: " no user account" for the
     *         service SIDs, else " could not ... " and the Windows error code of the failed step
     */
    public static native String getUserProfileDirectory0(String sid, String password);

    /**
     * The SID of the user the calling thread runs as (its impersonation token, else the process's).
     *
     * @return the SID string, or null when it cannot be read
     */
    public static native String getUserSid0();

    /**
     * Grants or revokes an account right, such as "SeServiceLogonRight", in the local security policy.
     *
     * @param account a SID string or an account name
     * @param right the right's name; null with {@code add} false revokes all rights of the account
     * @param add true to grant, false to revoke
     * @return true when the policy took the change
     */
    public static native boolean setLsaAccountRight0(String account, String right, boolean add);
}
