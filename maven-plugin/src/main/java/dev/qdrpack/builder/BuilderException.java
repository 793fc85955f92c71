package dev.qdrpack.builder;

/** qdrpack could not be found, extracted or started: a fault of the set-up, not of the project. */
public class BuilderException extends Exception {
    public BuilderException(String message) {
        super(message);
    }

    public BuilderException(String message, Throwable cause) {
        super(message, cause);
    }
}
