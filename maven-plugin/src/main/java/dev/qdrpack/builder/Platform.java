package dev.qdrpack.builder;

import java.util.Locale;
import java.util.Optional;

/** A platform for which the plugin jar carries a qdrpack executable. */
public final class Platform {
    public static final Platform LINUX_X86_64 = new Platform("linux-x86_64", "qdrpack");
    public static final Platform WINDOWS_X86_64 = new Platform("windows-x86_64", "qdrpack.exe");

    private final String directory;
    private final String executableName;

    private Platform(String directory, String executableName) {
        this.directory = directory;
        this.executableName = executableName;
    }

    /** The folder of the bundled parts that holds this platform's executable. */
    public String directory() {
        return directory;
    }

    public String executableName() {
        return executableName;
    }

    /**
     * The platform for the values of the system properties {@code os.name} and {@code os.arch},
     * or empty when no builder is bundled for them.
     */
    public static Optional<Platform> of(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        if (!arch.equals("amd64") && !arch.equals("x86_64")) {
            return Optional.empty();
        }
        if (os.equals("linux")) {
            return Optional.of(LINUX_X86_64);
        }
        if (os.startsWith("windows")) {
            return Optional.of(WINDOWS_X86_64);
        }
        return Optional.empty();
    }

    /** The platform this JVM runs on, or empty. */
    public static Optional<Platform> current() {
        return of(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
    }

    @Override
    public String toString() {
        return directory;
    }
}
