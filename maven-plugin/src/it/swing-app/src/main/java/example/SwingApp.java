package example;

import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;
import org.apache.commons.lang3.StringUtils;
import org.apache.commons.text.WordUtils;

public class SwingApp {
    public static void main(String[] args) {
        // One class from each library, the second one only reached through the first's dependency.
        JLabel label = new JLabel(WordUtils.capitalize("hello from swing") + " " + StringUtils.reverse("ppa"));
        if (args.length > 0 && args[0].equals("--print")) {
            System.out.println(label.getText());
            // Once AWT is loaded a Swing application ends by exiting, not by returning from main.
            System.exit(0);
        }
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Swing App");
            frame.add(label);
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.pack();
            frame.setVisible(true);
        });
    }
}
