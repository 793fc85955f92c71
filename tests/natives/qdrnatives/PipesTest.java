package qdrnatives;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.quilder.runtime.installer.platform.win32.Win32CommunicationBackend;

import java.io.BufferedReader;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.util.Random;

import org.junit.After;
import org.junit.Before;
import org.junit.Test;

/** The named-pipe natives between this virtual machine and a second one, and against raw peers. */
public class PipesTest {
    private static final long INVALID = -1;
    private final Random random = new Random();
    private String name;
    private long listener = INVALID;

    @Before
    public void createListener() {
        name = "\\\\.\\pipe\\qdrnatives-" + Long.toHexString(random.nextLong() & Long.MAX_VALUE);
        listener = Win32CommunicationBackend.createListener0(name);
        assertNotEquals("createListener0", INVALID, listener);
    }

    @After
    public void closeListener() {
        Win32CommunicationBackend.disconnectNamedPipe0(listener);
        Win32CommunicationBackend.closeHandle0(listener);
    }

    /** A second virtual machine running PipePeer with the given arguments. */
    private static Process startPeer(String... arguments) throws IOException {
        return NativePeer.command(PipePeer.class, arguments).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    }

    /** A client in this process that writes `bytes` as they are and closes its end. */
    private Thread rawClient(final byte[] bytes) {
        Thread client = new Thread(new Runnable() {
            public void run() {
                try {
                    FileOutputStream out = new FileOutputStream(name);
                    try {
                        out.write(bytes);
                    } finally {
                        out.close();
                    }
                } catch (IOException e) {
                    throw new RuntimeException(e);
                }
            }
        });
        client.start();
        return client;
    }

    private byte[] echo(byte[] block) {
        assertTrue("write " + block.length, Win32CommunicationBackend.writeDataBlock0(listener, block));
        return Win32CommunicationBackend.readDataBlock0(listener);
    }

    @Test
    public void blocksTravelWholeAndInOrderBetweenTwoProcesses() throws Exception {
        Process peer = startPeer("echo", name);
        assertTrue(Win32CommunicationBackend.connectNamedPipe0(listener));
        assertArrayEquals("an empty block", new byte[0], echo(new byte[0]));
        byte[] large = new byte[1 << 20];
        random.nextBytes(large);
        assertArrayEquals("a block of 1 MiB", large, echo(large));
        for (int i = 0; i < 200; i++) {
            byte[] small = {(byte) i, (byte) (i >> 8), 7};
            assertArrayEquals("small block " + i, small, echo(small));
        }
        Win32CommunicationBackend.closeHandle0(listener);
        listener = INVALID;
        assertEquals("the peer saw the end of the pipe", 0, peer.waitFor());
    }

    @Test
    public void truncatedOrImpossibleLengthsGiveNull() throws Exception {
        byte[][] inputs = {
            {1, 0},                               // half a length, then the end
            {5, 0, 0, 0, 1, 2},                   // a block cut short
            {-1, -1, -1, -1},                     // 2^32 - 1
            {0, 0, 0, -128},                      // 2^31
        };
        for (byte[] input : inputs) {
            Thread client = rawClient(input);
            assertTrue(Win32CommunicationBackend.connectNamedPipe0(listener));
            assertNull("input of " + input.length + " bytes", Win32CommunicationBackend.readDataBlock0(listener));
            client.join();
            Win32CommunicationBackend.disconnectNamedPipe0(listener);
        }
    }

    @Test
    public void aSecondListenerOfTheSameNameFails() {
        assertEquals(INVALID, Win32CommunicationBackend.createListener0(name));
        assertEquals(INVALID, Win32CommunicationBackend.createListener0(null));
    }

    @Test
    public void aClientGivesUpOnANameNobodyCreates() {
        assertEquals(0, Win32CommunicationBackend.connectClient0(name + "-missing"));
        assertEquals(0, Win32CommunicationBackend.connectClient0(null));
    }

    @Test
    public void invalidHandlesAreRefused() {
        assertEquals(INVALID, Win32CommunicationBackend.getInvalidHandle0());
        assertNull(Win32CommunicationBackend.readDataBlock0(INVALID));
        assertFalse(Win32CommunicationBackend.writeDataBlock0(INVALID, new byte[1]));
        assertFalse(Win32CommunicationBackend.writeDataBlock0(listener, null));
        assertFalse(Win32CommunicationBackend.connectNamedPipe0(INVALID));
        Win32CommunicationBackend.disconnectNamedPipe0(INVALID);
        Win32CommunicationBackend.closeHandle0(INVALID);
    }

    @Test
    public void processLiveness() throws Exception {
        assertTrue("this process", Win32CommunicationBackend.isProcessAlive0(Win32CommunicationBackend.getCurrentProcessId0()));
        int[][] cases = {{0, 0}, {259, 1}};
        for (int[] c : cases) {
            Process peer = startPeer("exit", String.valueOf(c[0]));
            BufferedReader out = new BufferedReader(new InputStreamReader(peer.getInputStream()));
            int pid = Integer.parseInt(out.readLine().trim());
            // Java takes the exit code 259 for a running process and would wait on; the end of the
            // peer's output comes with its end, which the system completes a moment later.
            while (out.read() >= 0) {
                continue;
            }
            boolean expected = c[1] == 1;
            long end = System.currentTimeMillis() + 60000;
            while (Win32CommunicationBackend.isProcessAlive0(pid) != expected && System.currentTimeMillis() < end) {
                Thread.sleep(50);
            }
            assertEquals("ended with " + c[0], expected, Win32CommunicationBackend.isProcessAlive0(pid));
        }
        assertFalse("no such process", Win32CommunicationBackend.isProcessAlive0(-7));
    }
}
