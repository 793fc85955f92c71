package com.example.circuit.parts;

/** A resistor of the example circuit, in its own jar. */
public final class Resistor {
    private final double ohms;

    public Resistor(double ohms) {
        this.ohms = ohms;
    }

    /** The current through this resistor at `volts`, in amperes. */
    public double current(double volts) {
        return volts / ohms;
    }

    @Override
    public String toString() {
        return ohms + " ohm";
    }
}
