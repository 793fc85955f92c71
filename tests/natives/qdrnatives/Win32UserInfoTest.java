package qdrnatives;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;
import static org.junit.Assume.assumeFalse;
import static org.junit.Assume.assumeTrue;

import com.quilder.runtime.installer.platform.win32.Win32UserInfo;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

import org.junit.After;
import org.junit.Test;

/**
 * The account natives against the local account database and security policy. Every user, group
 * and account right a test creates is removed after it, also when the test fails. The elevated
 * start runs against the test library's stand-in, which records the shell call instead of making it.
 */
public class Win32UserInfoTest {
    private static final int INVALID_SID = 1337;
    private static final int NONE_MAPPED = 1332;
    private static final int USER_EXISTS = 2224;
    private static final int USER_NOT_FOUND = 2221;
    private static final Random RANDOM = new Random();

    // Account names hold at most 20 characters.
    private final String prefix = "qdr" + Integer.toHexString(RANDOM.nextInt(0x1000000) | 0x100000);
    private final List<String> users = new ArrayList<String>();
    private final List<String> groups = new ArrayList<String>();
    private final List<String> rightHolders = new ArrayList<String>();

    @After
    public void removeAccounts() throws IOException {
        for (String holder : rightHolders) Win32UserInfo.setLsaAccountRight0(holder, null, false);
        for (String user : users) Win32UserInfo.deleteUser0(null, user);
        for (String group : groups) Win32UserInfo.deleteLocalGroup0(null, group);
        File record = elevatedRecord();
        Files.deleteIfExists(record.toPath());
        Files.deleteIfExists(new File(record.getPath() + ".result").toPath());
    }

    private static String repeat(char c, int count) {
        char[] chars = new char[count];
        Arrays.fill(chars, c);
        return new String(chars);
    }

    /** The first characters of a case's argument, for its label. */
    private static String label(Object argument) {
        String text = String.valueOf(argument);
        return text.substring(0, Math.min(text.length(), 24));
    }

    private String user(String suffix) {
        users.add(prefix + suffix);
        return prefix + suffix;
    }

    private String group(String suffix) {
        groups.add(prefix + suffix);
        return prefix + suffix;
    }

    /** A SID of no account, unique to the run, that can hold account rights. */
    private String unusedSid() {
        String sid = "S-1-5-21-" + (RANDOM.nextInt(1000000) + 1) + "-" + (RANDOM.nextInt(1000000) + 1) + "-"
                + (RANDOM.nextInt(1000000) + 1) + "-4242";
        rightHolders.add(sid);
        return sid;
    }

    @Test
    public void serviceSidsHaveFixedNamesOnlyInTheirExactForm() {
        String[][] fixed = {{"S-1-5-18", "NT AUTHORITY\\System"}, {"S-1-5-19", "NT AUTHORITY\\LocalService"},
                {"S-1-5-20", "NT AUTHORITY\\NetworkService"}};
        for (String[] entry : fixed) {
            assertEquals(entry[0], entry[1], Win32UserInfo.getAccountName0(entry[0], false));
            assertEquals("also when only the name is asked for", entry[1],
                    Win32UserInfo.getAccountName0(entry[0], true));
        }
        String looked = Win32UserInfo.getAccountName0("s-1-5-18", false);
        assumeFalse("Wine's ConvertStringSidToSidW rejects a lower-case s: " + looked, looked.startsWith(" "));
        assertEquals("looked up", "NT AUTHORITY\\SYSTEM", looked);
        assertEquals("SYSTEM", Win32UserInfo.getAccountName0("s-1-5-18", true));
    }

    @Test
    public void builtinGroupsAreNamedWithTheLocalShortForm() {
        String name = Win32UserInfo.getAccountName0("S-1-5-32-544", true);
        assertFalse("looked up: " + name, name.isEmpty() || name.startsWith(" ") || name.contains("\\"));
        assertEquals(".\\" + name, Win32UserInfo.getAccountName0("S-1-5-32-544", false));
        // Outside the built-in prefix the account's domain is kept.
        String own = Win32UserInfo.getUserSid0();
        String ownName = Win32UserInfo.getAccountName0(own, true);
        String qualified = Win32UserInfo.getAccountName0(own, false);
        assertTrue(qualified, qualified.endsWith("\\" + ownName) && !qualified.startsWith(".\\"));
    }

    @Test
    public void badSidsGiveTheErrorOfTheirConversionOrLookup() {
        Object[][] cases = {{"S-1-x", " " + INVALID_SID}, {"not a SID", " " + INVALID_SID}, {null, " 87"},
                {"S-1-5-21-1-2-3-4242", " " + NONE_MAPPED}, {"S-" + repeat('1', 40000), " " + INVALID_SID}};
        for (Object[] entry : cases) {
            String sid = (String) entry[0];
            assertEquals(label(sid), entry[1], Win32UserInfo.getAccountName0(sid, false));
            assertEquals(label(sid), entry[1], Win32UserInfo.getAccountName0(sid, true));
        }
        String empty = Win32UserInfo.getAccountName0("", false);
        assumeTrue("Wine's ConvertStringSidToSidW reads an empty string as a SID: " + empty, empty.startsWith(" "));
        assertEquals(" " + INVALID_SID, empty);
    }

    @Test
    public void profileDirectoriesReportTheStepThatFailed() {
        for (String service : new String[] {"S-1-5-18", "S-1-5-19", "S-1-5-20"}) {
            assertEquals(service, " no user account", Win32UserInfo.getUserProfileDirectory0(service, null));
        }
        Object[][] cases = {{"S-1-x", " could not convert sid " + INVALID_SID},
                {"S-" + repeat('1', 40000), " could not convert sid " + INVALID_SID},
                {null, " could not convert sid 87"},
                {"S-1-5-21-1-2-3-4242", " could not look up account name " + NONE_MAPPED}};
        for (Object[] entry : cases) {
            assertEquals(label(entry[0]), entry[1],
                    Win32UserInfo.getUserProfileDirectory0((String) entry[0], "x"));
        }
        String wrongPassword = Win32UserInfo.getUserProfileDirectory0(Win32UserInfo.getUserSid0(),
                repeat('p', 40000));
        assumeFalse("Wine's LogonUserW logs anyone on with a token that is no token: " + wrongPassword,
                wrongPassword.startsWith(" could not get user profile dir "));
        assertEquals(" could not get token 1326", wrongPassword);
    }

    @Test
    public void theProcessIdentity() {
        String sid = Win32UserInfo.getUserSid0();
        assertNotNull(sid);
        assertTrue(sid, sid.matches("S-1-5-21(-\\d+)+"));
        String[] seen = new String[1];
        Thread other = new Thread(() -> seen[0] = Win32UserInfo.getUserSid0());
        other.start();
        try {
            other.join();
        } catch (InterruptedException e) {
            throw new AssertionError(e);
        }
        assertEquals("every thread without impersonation", sid, seen[0]);
        String name = Win32UserInfo.getAccountName0(sid, true);
        String javaUser = System.getProperty("user.name");
        assertTrue(name + " / " + javaUser, name.equalsIgnoreCase(javaUser));

        int elevation = Win32UserInfo.getElevationType0();
        assertTrue("elevation " + elevation, elevation >= Win32UserInfo.ELEVATION_DEFAULT
                && elevation <= Win32UserInfo.ELEVATION_LIMITED);
        boolean administrator = Win32UserInfo.isMemberOfGroup0(Win32UserInfo.RID_ADMINISTRATORS);
        if (elevation == Win32UserInfo.ELEVATION_FULL) assertTrue("elevated, so an administrator", administrator);
        if (elevation == Win32UserInfo.ELEVATION_LIMITED) assertFalse("the group is for deny only", administrator);
        assertFalse("no such built-in group", Win32UserInfo.isMemberOfGroup0(0x7fff));
    }

    @Test
    public void usersJoinCreatedAndExistingGroups() {
        String first = user("a");
        String second = user("b");
        String shared = group("g");
        String created = Win32UserInfo.addUser0(first, "Pw-1-" + prefix, "first test user", shared, "test group", true,
                false);
        assertNotNull(created);
        assumeFalse("Wine's NetUserGetInfo does not give level 23: " + created, created.startsWith("3 "));
        String[] parts = created.split(" ");
        assertEquals(created, 4, parts.length);
        assertTrue(created, parts[0].startsWith("S-1-5-21-") && parts[1].startsWith("S-1-5-"));
        assertEquals("this call created the group", "true", parts[3]);
        assertEquals(first, Win32UserInfo.getAccountName0(parts[0], true));

        String again = Win32UserInfo.addUser0(first, "Pw-1-" + prefix, null, shared, null, true, false);
        assertTrue("the user exists: " + again, again.matches("2 " + USER_EXISTS + " \\d+"));
        String strict = Win32UserInfo.addUser0(second, "Pw-2-" + prefix, null, shared, null, true, true);
        assertTrue("the group exists: " + strict, strict.equals("1 1379") || strict.equals("1 2223"));

        String joined = Win32UserInfo.addUser0(second, "Pw-2-" + prefix, null, shared, null, true, false);
        assertEquals(joined, parts[1] + " false", joined.substring(joined.indexOf(' ') + 1));
        String missing = Win32UserInfo.addUser0(user("c"), "Pw-3-" + prefix, null, prefix + "none", null, false, false);
        assertTrue("no such group: " + missing, missing.equals("6 2220") || missing.equals("6 1376"));

        assertEquals(0, Win32UserInfo.deleteUser0(null, first));
        assertEquals(0, Win32UserInfo.deleteUser0(null, second));
        assertEquals(USER_NOT_FOUND, Win32UserInfo.deleteUser0(null, first));
        assertEquals(0, Win32UserInfo.deleteLocalGroup0(null, shared));
        int gone = Win32UserInfo.deleteLocalGroup0(null, shared);
        assertTrue("deleted already: " + gone, gone == 2220 || gone == 1376);
    }

    @Test
    public void badAccountArgumentsFailCleanly() {
        assertNull(Win32UserInfo.addUser0(null, "x", null, null, null, false, false));
        String longName = Win32UserInfo.addUser0(user("") + repeat('n', 40000), "x", null, null, null, false, false);
        assertTrue(longName, longName.startsWith("2 "));
        String longPassword = Win32UserInfo.addUser0(user("p"), repeat('p', 40000), null, null, null, false, false);
        assertTrue(longPassword, longPassword.startsWith("2 "));
        String longGroup = Win32UserInfo.addUser0(user("q"), "Pw-q-" + prefix, null, group("") + repeat('g', 40000),
                null, true, false);
        assertEquals(87, Win32UserInfo.deleteUser0(null, null));
        assertEquals(87, Win32UserInfo.deleteLocalGroup0(null, null));
        assertTrue(Win32UserInfo.deleteUser0(null, repeat('u', 40000)) != 0);
        assumeTrue("Wine's NetLocalGroupAdd takes a group name of 40,000 characters: " + longGroup,
                longGroup.startsWith("1 "));
    }

    @Test
    public void accountRightsAreGrantedAndRevoked() {
        String holder = unusedSid();
        boolean granted = Win32UserInfo.setLsaAccountRight0(holder, "SeServiceLogonRight", true);
        assumeTrue("Wine's LsaAddAccountRights grants nothing", granted);
        assertTrue("granted twice", Win32UserInfo.setLsaAccountRight0(holder, "SeServiceLogonRight", true));
        assertTrue(Win32UserInfo.setLsaAccountRight0(holder, "SeBatchLogonRight", true));
        assertTrue("revoked", Win32UserInfo.setLsaAccountRight0(holder, "SeServiceLogonRight", false));
        assertTrue("all revoked", Win32UserInfo.setLsaAccountRight0(holder, null, false));
        boolean unknown = Win32UserInfo.setLsaAccountRight0(holder, "SeNoSuchRight", true);
        assumeFalse("Wine's LsaAddAccountRights grants rights that do not exist", unknown);
    }

    @Test
    public void accountRightsRefuseBadArguments() {
        String holder = unusedSid();
        Object[][] cases = {{null, "SeServiceLogonRight"}, {"", "SeServiceLogonRight"},
                {prefix + "-nobody", "SeServiceLogonRight"}, {repeat('a', 40000), "SeServiceLogonRight"},
                {holder, repeat('r', 40000)}};
        for (Object[] entry : cases) {
            String label = label(entry[0]) + " " + label(entry[1]);
            assertFalse(label, Win32UserInfo.setLsaAccountRight0((String) entry[0], (String) entry[1], true));
            assertFalse(label, Win32UserInfo.setLsaAccountRight0((String) entry[0], (String) entry[1], false));
        }
    }

    private static File elevatedRecord() {
        String path = System.getenv("QDR_ELEVATED_RECORD");
        assertNotNull("the suite names the stand-in's record", path);
        return new File(path);
    }

    /** The stand-in's calls so far, and empties its record. */
    private static List<String> elevatedCalls() throws IOException {
        File record = elevatedRecord();
        if (!record.exists()) return new ArrayList<String>();
        String text = new String(Files.readAllBytes(record.toPath()), StandardCharsets.UTF_16LE);
        Files.delete(record.toPath());
        return Arrays.asList(text.split("\n"));
    }

    @Test
    public void elevatedStartsAskTheShellsRunasVerbAndTrustOnlyResultsAbove32() throws IOException {
        elevatedCalls();
        File result = new File(elevatedRecord().getPath() + ".result");
        Object[][] cases = {{"42", true}, {"33", true}, {"32", false}, {"5", false}, {"0", false},
                {"2147483648", false}, {"4294967338", true}};
        for (Object[] entry : cases) {
            Files.write(result.toPath(), ((String) entry[0]).getBytes(StandardCharsets.US_ASCII));
            assertEquals("shell result " + entry[0], entry[1],
                    Win32UserInfo.executeElevated0("C:\\a b\\setup.exe", "/S \"x y\"", "C:\\a b", 1));
            assertEquals(Arrays.asList("runas|C:\\a b\\setup.exe|/S \"x y\"|C:\\a b|1|yes"), elevatedCalls());
        }
        Files.delete(result.toPath());
        assertTrue(Win32UserInfo.executeElevated0("\u0141.exe", null, null, 0));
        assertEquals(Arrays.asList("runas|\u0141.exe|<null>|<null>|0|yes"), elevatedCalls());
        assertFalse("nothing to start", Win32UserInfo.executeElevated0(null, "x", null, 1));
        assertEquals(new ArrayList<String>(), elevatedCalls());
    }
}
