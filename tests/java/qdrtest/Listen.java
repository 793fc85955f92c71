package qdrtest;

import com.vantle.Controller;

import java.util.List;

/**
 * An application for the single-instance tests: waits (at most a minute) until the launcher has
 * handed QDR_EXPECT_COUNT command lines of later instances to the Controller, then writes them to
 * the file named by QDR_REPORT ("count=N", then "line.I=text", "<null>" for none).
 */
public final class Listen {
    private Listen() {
    }

    public static void main(String[] args) throws Exception {
        int expected = Integer.parseInt(System.getenv("QDR_EXPECT_COUNT"));
        for (int i = 0; i < 1200 && Controller.receivedCommandLines().size() < expected; i++) Thread.sleep(50);
        List<String> received = Controller.receivedCommandLines();
        StringBuilder text = new StringBuilder("count=" + received.size() + "\n");
        for (int i = 0; i < received.size(); i++) {
            String line = received.get(i);
            text.append("line.").append(i).append('=').append(line == null ? "<null>" : line).append('\n');
        }
        Report.write(System.getenv("QDR_REPORT"), text.toString(), false);
    }
}
