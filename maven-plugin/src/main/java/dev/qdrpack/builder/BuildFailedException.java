package dev.qdrpack.builder;

import java.util.List;

/** qdrpack or the signer refused the project: its messages say what to change. */
public class BuildFailedException extends Exception {
    private final List<Diagnostic> diagnostics;

    public BuildFailedException(String message, List<Diagnostic> diagnostics) {
        super(message);
        this.diagnostics = List.copyOf(diagnostics);
    }

    public BuildFailedException(String message, Throwable cause) {
        super(message, cause);
        this.diagnostics = List.of();
    }

    /** Everything qdrpack reported, warnings included. */
    public List<Diagnostic> diagnostics() {
        return diagnostics;
    }
}
