package com.example.circuit;

import com.example.circuit.palette.Palette;
import com.example.circuit.parts.Resistor;

import java.io.File;
import java.io.IOException;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;

import javax.swing.BorderFactory;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingUtilities;

/**
 * The example of a Swing application of several jars: its classes, two libraries and a folder of
 * example circuits, packed from a project file. "--report FILE" writes what it found and ends,
 * for the tests; otherwise it shows a window.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws IOException {
        Resistor resistor = new Resistor(470);
        File[] circuits = new File("examples").listFiles();
        String[] names = circuits == null ? new String[0] : new String[circuits.length];
        for (int i = 0; i < names.length; i++) names[i] = circuits[i].getName();
        Arrays.sort(names);
        final String text = resistor + " at 9 V: " + String.format("%.1f mA", resistor.current(9) * 1000)
                + "; example circuits: " + String.join(", ", names);
        if (args.length == 2 && "--report".equals(args[0])) {
            try (PrintWriter out = new PrintWriter(Files.newBufferedWriter(new File(args[1]).toPath(),
                    StandardCharsets.UTF_8))) {
                out.println(text);
                out.println("arguments: " + args.length);
            }
            return;
        }
        SwingUtilities.invokeLater(new Runnable() {
            public void run() {
                JFrame frame = new JFrame("Circuit example");
                JLabel label = new JLabel(text);
                label.setForeground(Palette.WIRE);
                label.setBackground(Palette.BACKGROUND);
                label.setOpaque(true);
                label.setBorder(BorderFactory.createEmptyBorder(24, 24, 24, 24));
                frame.add(label);
                frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
                frame.pack();
                frame.setLocationRelativeTo(null);
                frame.setVisible(true);
            }
        });
    }
}
