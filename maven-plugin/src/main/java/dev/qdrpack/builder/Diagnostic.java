package dev.qdrpack.builder;

/** One line that qdrpack wrote to standard error. */
public final class Diagnostic {
    public enum Severity { WARNING, ERROR }

    private static final String PREFIX = "qdrpack: ";
    private static final String WARNING = "warning: ";

    private final Severity severity;
    private final String message;

    public Diagnostic(Severity severity, String message) {
        this.severity = severity;
        this.message = message;
    }

    /**
     * Reads a line of qdrpack's standard error: {@code qdrpack: warning: ...} and
     * {@code FILE:LINE:COL: warning: ...} are warnings, anything else an error. The program's
     * name and a leading {@code warning: } are dropped from the message.
     */
    public static Diagnostic parse(String line) {
        String message = line.startsWith(PREFIX) ? line.substring(PREFIX.length()) : line;
        if (message.startsWith(WARNING)) {
            return new Diagnostic(Severity.WARNING, message.substring(WARNING.length()));
        }
        return new Diagnostic(message.contains(": " + WARNING) ? Severity.WARNING : Severity.ERROR, message);
    }

    public Severity severity() {
        return severity;
    }

    public String message() {
        return message;
    }

    @Override
    public String toString() {
        return message;
    }
}
