package dev.qdrpack.builder;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.UUID;
import java.util.stream.Collectors;

/** One installer build: qdrpack writes the installer, then jsign signs it when asked to. */
public final class InstallerBuild {
    private final Qdrpack qdrpack;
    private final Path stub;

    /** @param stub the launcher stub to pass with {@code --stub}, or null for qdrpack's own */
    public InstallerBuild(Qdrpack qdrpack, Path stub) {
        this.qdrpack = qdrpack;
        this.stub = stub;
    }

    /**
     * Builds {@code output} from {@code project}, with {@code overlay} laid over it when not null,
     * and signs it when {@code signing} is not null. Nothing is left at {@code output} or beside
     * it when the build fails; an earlier output stays as it was.
     *
     * @return qdrpack's and the signer's warnings
     */
    public List<Diagnostic> build(Path project, Path overlay, Path output, SigningSettings signing)
            throws BuilderException, BuildFailedException {
        Path directory = output.toAbsolutePath().getParent();
        Path written = signing == null ? output : directory.resolve("." + output.getFileName() + "." + UUID.randomUUID() + ".unsigned");
        try {
            List<Diagnostic> diagnostics = new ArrayList<>(runQdrpack(project, overlay, written));
            if (signing != null) {
                diagnostics.addAll(AuthenticodeSigning.sign(written, signing));
                Files.move(written, output, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            }
            return diagnostics;
        } catch (IOException e) {
            throw new BuildFailedException("cannot move the signed installer to " + output + ": " + e, e);
        } finally {
            if (signing != null) {
                deleteQuietly(written);
            }
        }
    }

    /** The arguments of {@code qdrpack build}. */
    List<String> arguments(Path project, Path overlay, Path output) {
        List<String> arguments = new ArrayList<>(List.of("build", project.toAbsolutePath().toString()));
        if (overlay != null) {
            arguments.addAll(List.of("--overlay", overlay.toAbsolutePath().toString()));
        }
        arguments.addAll(List.of("-o", output.toAbsolutePath().toString()));
        if (stub != null) {
            arguments.addAll(List.of("--stub", stub.toAbsolutePath().toString()));
        }
        return arguments;
    }

    private List<Diagnostic> runQdrpack(Path project, Path overlay, Path output) throws BuilderException, BuildFailedException {
        Qdrpack.Result result = qdrpack.run(arguments(project, overlay, output), project.toAbsolutePath().getParent());
        if (result.exitCode() == 0) {
            return result.diagnostics();
        }
        String errors = result.diagnostics().stream()
                .filter(d -> d.severity() == Diagnostic.Severity.ERROR)
                .map(Diagnostic::message)
                .collect(Collectors.joining("\n"));
        // 2: the project or its input; 3: signing from the project's [signing] table.
        if (result.exitCode() == 2 || result.exitCode() == 3) {
            throw new BuildFailedException(errors.isEmpty() ? "qdrpack failed with exit code " + result.exitCode() : errors,
                    result.diagnostics());
        }
        throw new BuilderException(qdrpack.executable() + " ended with exit code " + result.exitCode()
                + (errors.isEmpty() ? "" : ":\n" + errors));
    }

    private static void deleteQuietly(Path file) {
        try {
            Files.deleteIfExists(file);
        } catch (IOException ignored) {
            // Only reached after a failure that is already being reported.
        }
    }
}
