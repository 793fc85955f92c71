package com.example.circuit.palette;

import java.awt.Color;

/** The colours of the example's window, in a jar of their own. */
public final class Palette {
    public static final Color WIRE = new Color(0xE8, 0x7A, 0x1C);
    public static final Color BACKGROUND = Color.WHITE;

    private Palette() {
    }
}
