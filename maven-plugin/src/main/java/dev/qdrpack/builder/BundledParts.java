package dev.qdrpack.builder;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The qdrpack executable, launcher stub and Java side that the plugin jar carries, extracted once
 * into a cache directory named after their contents. qdrpack finds {@code qdrruntime.jar} beside
 * itself; the stub is passed with {@code --stub}.
 */
public final class BundledParts {
    /** Where the parts lie among the class loader's resources. */
    public static final String RESOURCE_ROOT = "dev/qdrpack/builder/bundled/";
    public static final String STUB = "qdrsetup.exe";
    public static final String RUNTIME_JAR = "qdrruntime.jar";

    private final Path executable;
    private final Path stub;

    private BundledParts(Path directory, Platform platform) {
        this.executable = directory.resolve(platform.executableName());
        this.stub = directory.resolve(STUB);
    }

    public Path executable() {
        return executable;
    }

    public Path stub() {
        return stub;
    }

    /**
     * Extracts the parts for {@code platform} from {@code loader}'s resources into a directory of
     * {@code cacheRoot} unless an earlier run has. A directory is complete once it has its name:
     * the parts are written into a fresh directory that is then renamed, so concurrent builds
     * never see a half-written executable.
     */
    public static BundledParts extract(ClassLoader loader, Platform platform, Path cacheRoot)
            throws BuilderException {
        Map<String, byte[]> parts = new LinkedHashMap<>();
        parts.put(platform.executableName(), read(loader, platform.directory() + "/" + platform.executableName()));
        parts.put(STUB, read(loader, STUB));
        parts.put(RUNTIME_JAR, read(loader, RUNTIME_JAR));

        Path target = cacheRoot.resolve(platform.directory() + "-" + contentHash(parts));
        if (!Files.isDirectory(target)) {
            install(parts, platform, cacheRoot, target);
        }
        return new BundledParts(target, platform);
    }

    /** The usual per-user cache: {@code %LOCALAPPDATA%\qdrpack} or {@code $XDG_CACHE_HOME/qdrpack}. */
    public static Path defaultCacheRoot() {
        String home = System.getProperty("user.home");
        String localAppData = System.getenv("LOCALAPPDATA");
        if (System.getProperty("os.name", "").startsWith("Windows") && localAppData != null) {
            return Path.of(localAppData, "qdrpack", "cache");
        }
        String xdg = System.getenv("XDG_CACHE_HOME");
        return (xdg != null && !xdg.isEmpty() ? Path.of(xdg) : Path.of(home, ".cache")).resolve("qdrpack");
    }

    private static byte[] read(ClassLoader loader, String name) throws BuilderException {
        try (InputStream in = loader.getResourceAsStream(RESOURCE_ROOT + name)) {
            if (in == null) {
                throw new BuilderException("the plugin jar has no " + RESOURCE_ROOT + name);
            }
            return in.readAllBytes();
        } catch (IOException e) {
            throw new BuilderException("cannot read " + RESOURCE_ROOT + name + " from the plugin jar: " + e.getMessage(), e);
        }
    }

    static String contentHash(Map<String, byte[]> parts) {
        try {
            MessageDigest sha = MessageDigest.getInstance("SHA-256");
            for (Map.Entry<String, byte[]> part : parts.entrySet()) {
                // Names and lengths go in too, so that no two sets of parts share a stream of bytes.
                sha.update((part.getKey() + "\0" + part.getValue().length + "\0").getBytes(StandardCharsets.UTF_8));
                sha.update(part.getValue());
            }
            StringBuilder hex = new StringBuilder();
            byte[] digest = sha.digest();
            for (int i = 0; i < 16; i++) {
                hex.append(String.format("%02x", digest[i] & 0xff));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }

    private static void install(Map<String, byte[]> parts, Platform platform, Path cacheRoot, Path target)
            throws BuilderException {
        Path staging = null;
        try {
            Files.createDirectories(cacheRoot);
            staging = Files.createTempDirectory(cacheRoot, ".extract-");
            for (Map.Entry<String, byte[]> part : parts.entrySet()) {
                Files.write(staging.resolve(part.getKey()), part.getValue());
            }
            Path executable = staging.resolve(platform.executableName());
            if (!executable.toFile().setExecutable(true, false)) {
                throw new IOException("cannot make " + executable + " executable");
            }
            Files.move(staging, target, StandardCopyOption.ATOMIC_MOVE);
            staging = null;
        } catch (FileAlreadyExistsException | DirectoryNotEmptyException e) {
            // Another build extracted the same parts first; theirs are identical.
        } catch (AtomicMoveNotSupportedException e) {
            throw new BuilderException("cannot extract qdrpack into " + cacheRoot + ": the directory does not allow an atomic rename", e);
        } catch (IOException e) {
            throw new BuilderException("cannot extract qdrpack into " + cacheRoot + ": " + e, e);
        } finally {
            deleteQuietly(staging);
        }
    }

    private static void deleteQuietly(Path directory) {
        if (directory == null) {
            return;
        }
        try (var entries = Files.list(directory)) {
            for (Path entry : (Iterable<Path>) entries::iterator) {
                Files.deleteIfExists(entry);
            }
            Files.deleteIfExists(directory);
        } catch (IOException ignored) {
            // A stale staging directory only costs space; the build itself has what it needs.
        }
    }
}
