package dev.qdrpack.builder;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;

/** Runs a qdrpack executable with an argument list, without a shell. */
public final class Qdrpack {
    /** What one run ended with. */
    public static final class Result {
        private final int exitCode;
        private final List<Diagnostic> diagnostics;

        Result(int exitCode, List<Diagnostic> diagnostics) {
            this.exitCode = exitCode;
            this.diagnostics = List.copyOf(diagnostics);
        }

        public int exitCode() {
            return exitCode;
        }

        /** qdrpack's standard error, line by line. */
        public List<Diagnostic> diagnostics() {
            return diagnostics;
        }
    }

    private final Path executable;

    public Qdrpack(Path executable) {
        this.executable = executable.toAbsolutePath();
    }

    public Path executable() {
        return executable;
    }

    /**
     * Runs qdrpack in {@code directory} and waits for it. Standard output (the line naming what was
     * written) is dropped; standard error becomes the diagnostics.
     *
     * @throws BuilderException when the executable is missing or cannot be started
     */
    public Result run(List<String> arguments, Path directory) throws BuilderException {
        if (!Files.isRegularFile(executable)) {
            throw new BuilderException("qdrpack executable " + executable + " does not exist");
        }
        List<String> command = new ArrayList<>();
        command.add(executable.toString());
        command.addAll(arguments);
        Process process;
        try {
            process = new ProcessBuilder(command).directory(directory.toFile()).start();
        } catch (IOException e) {
            throw new BuilderException("cannot run " + executable + ": " + e.getMessage(), e);
        }
        try {
            process.getOutputStream().close();
            // Both pipes are drained at once, so that neither can fill up and stall qdrpack.
            CompletableFuture<List<String>> stdout = CompletableFuture.supplyAsync(() -> lines(process.getInputStream()));
            List<String> stderr = lines(process.getErrorStream());
            stdout.join();
            int exitCode = process.waitFor();
            List<Diagnostic> diagnostics = new ArrayList<>();
            for (String line : stderr) {
                if (!line.isBlank()) {
                    diagnostics.add(Diagnostic.parse(line));
                }
            }
            return new Result(exitCode, diagnostics);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new BuilderException("interrupted while qdrpack ran", e);
        } catch (IOException | UncheckedIOException e) {
            throw new BuilderException("cannot read the output of " + executable + ": " + e.getMessage(), e);
        } finally {
            // qdrpack removes its temporary output on SIGTERM.
            process.destroy();
        }
    }

    private static List<String> lines(InputStream stream) {
        List<String> lines = new ArrayList<>();
        try (BufferedReader reader = new BufferedReader(new InputStreamReader(stream, StandardCharsets.UTF_8))) {
            for (String line = reader.readLine(); line != null; line = reader.readLine()) {
                lines.add(line);
            }
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        return lines;
    }
}
