package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;

import com.quilder.runtime.installer.platform.win32.Win32UserInfo;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import org.junit.After;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * How the user creation and the deletions drive netapi32.dll and read its answers, with the test
 * stand-in of that library loaded before the natives first look for it (see
 * testing/fake_netapi32.cpp for the names it answers to). The built-in groups are real, so their
 * SIDs come from the real account lookup.
 */
public class Win32UserInfoNetapiTest {
    private static final String USER_SID = "S-1-5-21-7-8-9-1001";
    private static final String ADD_ADMINISTRATORS = "NetLocalGroupAdd|<null>|1|Administrators|admins";

    @BeforeClass
    public static void loadTheStandIn() {
        System.load(System.getProperty("qdrnatives.testingDir") + "\\fake_netapi\\netapi32.dll");
    }

    private static File record() {
        return new File(System.getenv("QDR_FAKE_NETAPI_RECORD"));
    }

    @After
    public void removeRecord() throws IOException {
        Files.deleteIfExists(record().toPath());
    }

    /** The calls since the last look, and empties the record. */
    private static List<String> calls() throws IOException {
        if (!record().exists()) return new ArrayList<String>();
        String text = new String(Files.readAllBytes(record().toPath()), StandardCharsets.UTF_16LE);
        Files.delete(record().toPath());
        return Arrays.asList(text.split("\n"));
    }

    private static String addUserCall(String name) {
        return "NetUserAdd|<null>|1|" + name + "|secret|1|<null>|note|1|<null>";
    }

    @Test
    public void aUserInACreatedGroup() throws IOException {
        calls();
        assertEquals(USER_SID + " S-1-5-32-544 true",
                Win32UserInfo.addUser0("alice", "secret", "note", "Administrators", "admins", true, false));
        assertEquals(Arrays.asList(ADD_ADMINISTRATORS, addUserCall("alice"), "NetUserGetInfo|<null>|alice|23",
                "NetLocalGroupAddMembers|<null>|Administrators|0|" + USER_SID + "|1", "NetApiBufferFree"), calls());
    }

    @Test
    public void existingGroupsAreJoinedOrRefused() throws IOException {
        calls();
        Object[][] cases = {
                // group, create it, existing group is an error, result
                {"Users", true, false, USER_SID + " S-1-5-32-545 false"},
                {"Guests", true, false, "4 5"},
                {"Users", true, true, "1 1379"},
                {"Guests", true, true, "1 2223"},
                {"Users", false, true, USER_SID + " S-1-5-32-545 false"},
                {"missing", false, false, "6 1376"},
                {"qdr-unknown-group", true, false, USER_SID},
                {null, true, true, USER_SID},
                {"", true, true, USER_SID}};
        for (Object[] entry : cases) {
            String group = (String) entry[0];
            assertEquals(Arrays.toString(entry), entry[3], Win32UserInfo.addUser0("bob", "secret", "note", group,
                    null, (Boolean) entry[1], (Boolean) entry[2]));
        }
        List<String> seen = calls();
        assertEquals("every buffer is given back", 7, count(seen, "NetApiBufferFree"));
        assertEquals("a group check frees its buffer too", "NetApiBufferFree",
                seen.get(seen.indexOf("NetLocalGroupGetInfo|<null>|Users|1") + 1));
        assertEquals("members are added only where a group was named and passed its check", 4,
                count(seen, "NetLocalGroupAddMembers|<null>|"));
    }

    private static int count(List<String> lines, String start) {
        int count = 0;
        for (String line : lines) if (line.startsWith(start)) count++;
        return count;
    }

    @Test
    public void failuresNameTheirStep() throws IOException {
        calls();
        Object[][] cases = {{"taken", "2 2224 1"}, {"ghost", "3 2221"}, {"badsid", "5"}};
        for (Object[] entry : cases) {
            assertEquals((String) entry[0], entry[1],
                    Win32UserInfo.addUser0((String) entry[0], "secret", "note", null, null, false, false));
        }
        assertEquals("the user exists: no group membership", "2 2224 1",
                Win32UserInfo.addUser0("taken", "secret", "note", "Administrators", "admins", true, false));
        List<String> seen = calls();
        assertEquals(-1, seen.indexOf("NetLocalGroupAddMembers|<null>|Administrators|0|" + USER_SID + "|1"));
        assertEquals("only the user that was read is freed", 1, count(seen, "NetApiBufferFree"));
        assertNull("no user name", Win32UserInfo.addUser0(null, "secret", null, "Administrators", null, true, false));
        assertEquals("nothing is asked without a user name", new ArrayList<String>(), calls());
    }

    @Test
    public void deletionsPassTheServerAndTheStatus() throws IOException {
        calls();
        assertEquals(0, Win32UserInfo.deleteUser0(null, "alice"));
        assertEquals(2221, Win32UserInfo.deleteUser0("\\\\other", "ghost"));
        assertEquals(0, Win32UserInfo.deleteLocalGroup0(null, "Administrators"));
        assertEquals(1376, Win32UserInfo.deleteLocalGroup0("\\\\other", "missing"));
        assertEquals(87, Win32UserInfo.deleteUser0(null, null));
        assertEquals(87, Win32UserInfo.deleteLocalGroup0(null, null));
        assertEquals(Arrays.asList("NetUserDel|<null>|alice", "NetUserDel|\\\\other|ghost",
                "NetLocalGroupDel|<null>|Administrators", "NetLocalGroupDel|\\\\other|missing"), calls());
    }
}
