package dev.qdrpack.builder;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Runs a stand-in for qdrpack (a shell script) that records its arguments and acts as told. */
@EnabledOnOs(OS.LINUX)
class InstallerBuildTest {
    @TempDir
    Path directory;

    private Path project;
    private Path output;

    private InstallerBuild fakeQdrpack(String body, Path stub) throws IOException {
        Path script = directory.resolve("bin/qdrpack");
        Files.createDirectories(script.getParent());
        Files.writeString(script, "#!/bin/sh\n"
                + "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
                + "out=''; while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=\"$2\"; shift; done\n"
                + "printf '%s\\n' 'qdrpack: warning: lib\\empty.txt is empty' >&2\n"
                + body + "\n");
        assertTrue(script.toFile().setExecutable(true));
        project = Files.writeString(directory.resolve("project.toml"), "");
        output = directory.resolve("target/app-setup.exe");
        Files.createDirectories(output.getParent());
        return new InstallerBuild(new Qdrpack(script), stub);
    }

    private List<String> recordedArguments() throws IOException {
        return Files.readAllLines(directory.resolve("bin/args"));
    }

    private List<String> targetFiles() throws IOException {
        try (Stream<Path> files = Files.list(output.getParent())) {
            return files.map(f -> f.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void buildsAndReturnsTheWarnings() throws Exception {
        Path stub = directory.resolve("qdrsetup.exe");
        List<Diagnostic> warnings = fakeQdrpack("echo installer > \"$out\"", stub).build(project, null, output, null);

        assertEquals(List.of("build", project.toString(), "-o", output.toString(), "--stub", stub.toString()), recordedArguments());
        assertEquals("installer\n", Files.readString(output));
        assertEquals(1, warnings.size());
        assertEquals(Diagnostic.Severity.WARNING, warnings.get(0).severity());
        assertEquals("lib\\empty.txt is empty", warnings.get(0).message());
    }

    @Test
    void layTheGeneratedProjectOverABase() throws Exception {
        Path overlay = directory.resolve("generated.toml");
        fakeQdrpack("echo installer > \"$out\"", null).build(project, overlay, output, null);
        assertEquals(List.of("build", project.toString(), "--overlay", overlay.toString(), "-o", output.toString()), recordedArguments());
    }

    @ParameterizedTest(name = "exit code {0}")
    @CsvSource({"2", "3"})
    void refusedProjectIsAFailureWithQdrpacksErrors(int exitCode) throws Exception {
        InstallerBuild build = fakeQdrpack("echo 'qdrpack: project.toml:3:14: the class a.Nope is in none of the jar or zip files' >&2; exit " + exitCode, null);
        BuildFailedException e = assertThrows(BuildFailedException.class, () -> build.build(project, null, output, null));

        assertEquals("project.toml:3:14: the class a.Nope is in none of the jar or zip files", e.getMessage());
        assertEquals(2, e.diagnostics().size(), "the warning before the error is kept");
        assertEquals(List.of(), targetFiles());
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "killed by a signal | kill -SEGV $$ | ended with exit code 139",
        "an unknown exit code | echo 'qdrpack: out of memory' >&2; exit 1 | ended with exit code 1:\\nout of memory",
    })
    void crashIsAnErrorOfTheBuilder(String label, String body, String expected) throws Exception {
        InstallerBuild build = fakeQdrpack(body, null);
        BuilderException e = assertThrows(BuilderException.class, () -> build.build(project, null, output, null));
        assertEquals(expected.replace("\\n", "\n"), e.getMessage().substring(e.getMessage().indexOf("ended")));
    }

    @Test
    void missingExecutableIsAnErrorOfTheBuilder() throws Exception {
        Files.writeString(directory.resolve("project.toml"), "");
        InstallerBuild build = new InstallerBuild(new Qdrpack(directory.resolve("nowhere/qdrpack")), null);
        BuilderException e = assertThrows(BuilderException.class,
                () -> build.build(directory.resolve("project.toml"), null, directory.resolve("out.exe"), null));
        assertEquals("qdrpack executable " + directory.resolve("nowhere/qdrpack") + " does not exist", e.getMessage());
    }

    @Test
    void failedSigningLeavesNothingAndKeepsTheEarlierInstaller() throws Exception {
        InstallerBuild build = fakeQdrpack("echo unsigned > \"$out\"", null);
        Files.writeString(output, "earlier");
        SigningSettings signing = new SigningSettings(directory.resolve("missing.p12"), "PKCS12", "s3cret-pass", null, null, List.of());

        BuildFailedException e = assertThrows(BuildFailedException.class, () -> build.build(project, null, output, signing));

        assertTrue(e.getMessage().startsWith("cannot open the keystore " + directory.resolve("missing.p12")), e.getMessage());
        assertFalse(e.getMessage().contains("s3cret-pass"));
        String written = recordedArguments().get(recordedArguments().indexOf("-o") + 1);
        assertEquals(output.getParent(), Path.of(written).getParent(), "qdrpack writes beside the output");
        assertEquals(List.of("app-setup.exe"), targetFiles());
        assertEquals("earlier", Files.readString(output));
    }
}
