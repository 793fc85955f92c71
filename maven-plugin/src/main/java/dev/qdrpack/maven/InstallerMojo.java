package dev.qdrpack.maven;

import dev.qdrpack.builder.BaseProjects;
import dev.qdrpack.builder.BuildFailedException;
import dev.qdrpack.builder.BuilderException;
import dev.qdrpack.builder.BundledParts;
import dev.qdrpack.builder.Diagnostic;
import dev.qdrpack.builder.InstallerBuild;
import dev.qdrpack.builder.InstallerProject;
import dev.qdrpack.builder.Library;
import dev.qdrpack.builder.Manifests;
import dev.qdrpack.builder.Platform;
import dev.qdrpack.builder.Qdrpack;
import dev.qdrpack.builder.SigningSettings;
import dev.qdrpack.builder.Versions;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Optional;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoExecutionException;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;
import org.eclipse.aether.RepositorySystem;
import org.eclipse.aether.RepositorySystemSession;
import org.eclipse.aether.resolution.ArtifactRequest;
import org.eclipse.aether.resolution.ArtifactResolutionException;

/** Builds a Windows installer of the project's jar and its run-time dependencies with qdrpack. */
@Mojo(name = "installer", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true,
        requiresDependencyResolution = ResolutionScope.RUNTIME)
public class InstallerMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Parameter(defaultValue = "${repositorySystemSession}", readonly = true, required = true)
    private RepositorySystemSession repositorySession;

    @Component
    private RepositorySystem repositorySystem;

    @Component
    private MavenProjectHelper projectHelper;

    /** Skips the goal. */
    @Parameter(property = "qdrpack.skip", defaultValue = "false")
    private boolean skip;

    /** A qdrpack project file whose settings are the base; this goal's parameters take precedence. */
    @Parameter(property = "qdrpack.projectFile")
    private File projectFile;

    /** The main class; default: the Main-Class of the project jar's manifest. */
    @Parameter(property = "qdrpack.mainClass")
    private String mainClass;

    /** The application's name; default: the project's name, else its artifactId. */
    @Parameter(property = "qdrpack.name")
    private String name;

    /** A Windows Java runtime to bundle: its home directory, a .zip or a .tar.gz. */
    @Parameter(property = "qdrpack.runtime")
    private File runtime;

    /** A Windows Java runtime to bundle, as groupId:artifactId:version[:type[:classifier]] (type zip by default). */
    @Parameter(property = "qdrpack.runtimeArtifact")
    private String runtimeArtifact;

    /** The installer's icon, an .ico file. */
    @Parameter(property = "qdrpack.icon")
    private File icon;

    /** Makes the installer a console program. */
    @Parameter(property = "qdrpack.console")
    private Boolean console;

    /** VM options, such as -Xmx512m. */
    @Parameter(property = "qdrpack.vmOptions")
    private String vmOptions;

    /** Arguments that main receives before those of the command line. */
    @Parameter(property = "qdrpack.arguments")
    private String arguments;

    /** The lowest Java version the installer accepts, such as 11. */
    @Parameter(property = "qdrpack.minJavaVersion")
    private String minJavaVersion;

    /** More class path entries (qdrpack's java.class_path form), after the dependencies in lib\. */
    @Parameter
    private List<String> classPath = new ArrayList<>();

    /** The installer to write. */
    @Parameter(property = "qdrpack.outputFile", defaultValue = "${project.build.directory}/${project.build.finalName}-setup.exe", required = true)
    private File outputFile;

    /** The classifier under which the installer is attached to the project, with type exe. */
    @Parameter(property = "qdrpack.classifier", defaultValue = "setup", required = true)
    private String classifier;

    /** Signs the installer with a code-signing key (jsign). */
    @Parameter
    private Signing signing;

    /** An installed qdrpack to use instead of the one the plugin carries. */
    @Parameter(property = "qdrpack.executable")
    private File qdrpackExecutable;

    @Override
    public void execute() throws MojoExecutionException, MojoFailureException {
        if (skip) {
            getLog().info("Skipping the installer");
            return;
        }
        if (projectFile != null && signing != null && baseSigns()) {
            throw new MojoFailureException(projectFile + " has a [signing] table and the plugin has <signing>: "
                    + "sign in one place only (remove one of them)");
        }
        Path generated = writeGeneratedProject(describeInstaller());
        InstallerBuild build = builder();
        Path output = outputFile.toPath().toAbsolutePath();
        try {
            List<Diagnostic> diagnostics = projectFile == null
                    ? build.build(generated, null, output, signingSettings())
                    : build.build(projectFile.toPath(), generated, output, signingSettings());
            logWarnings(diagnostics);
        } catch (BuildFailedException e) {
            logWarnings(e.diagnostics());
            throw new MojoFailureException("qdrpack could not build " + output + ":\n" + e.getMessage(), e);
        } catch (BuilderException e) {
            throw new MojoExecutionException(e.getMessage(), e);
        }
        getLog().info("Built installer " + output);
        projectHelper.attachArtifact(project, "exe", classifier, output.toFile());
    }

    private InstallerProject describeInstaller() throws MojoFailureException, MojoExecutionException {
        Path jar = projectJar();
        InstallerProject installer = new InstallerProject()
                .application(jar, libraries(), classPath)
                .icon(icon == null ? null : icon.toPath())
                .console(console)
                .vmOptions(vmOptions)
                .arguments(arguments)
                .minJavaVersion(minJavaVersion)
                .runtime(bundledRuntime());
        // With a base project its own name and main class stand unless set here.
        boolean defaults = projectFile == null;
        String effectiveName = name != null ? name : defaults ? defaultName() : null;
        installer.name(effectiveName)
                .mainClass(mainClass != null ? mainClass : defaults ? manifestMainClass(jar) : null)
                .productName(effectiveName)
                .productVersion(Versions.numeric(project.getVersion()).orElse(null))
                .description(project.getDescription() == null ? null : project.getDescription().trim());
        if (project.getOrganization() != null) {
            installer.companyName(project.getOrganization().getName());
        }
        return installer;
    }

    private String defaultName() {
        return project.getName() != null && !project.getName().isBlank() ? project.getName() : project.getArtifactId();
    }

    private Path projectJar() throws MojoFailureException {
        File file = project.getArtifact().getFile();
        if (file == null || !file.isFile() || !file.getName().endsWith(".jar")) {
            throw new MojoFailureException("The project's jar has not been built (" + (file == null ? "no file" : file)
                    + "): run the installer goal in the package phase, after the jar, as in mvn package");
        }
        return file.toPath();
    }

    private List<Library> libraries() {
        List<Library> libraries = new ArrayList<>();
        for (Artifact artifact : project.getArtifacts()) {
            boolean onRuntimeClassPath = Artifact.SCOPE_COMPILE.equals(artifact.getScope())
                    || Artifact.SCOPE_RUNTIME.equals(artifact.getScope());
            if (onRuntimeClassPath && artifact.getArtifactHandler().isAddedToClasspath()
                    && artifact.getFile() != null && artifact.getFile().isFile()) {
                libraries.add(new Library(artifact.getGroupId(), artifact.getFile().toPath()));
            }
        }
        return libraries;
    }

    private String manifestMainClass(Path jar) throws MojoFailureException {
        try {
            return Manifests.mainClass(jar).orElseThrow(() -> new MojoFailureException(
                    "No main class: set <mainClass> in the plugin's configuration, or a Main-Class entry in the manifest of " + jar.getFileName()));
        } catch (IOException e) {
            throw new MojoFailureException("Cannot read the manifest of " + jar + ": " + e.getMessage(), e);
        }
    }

    private Path bundledRuntime() throws MojoFailureException {
        if (runtime != null && runtimeArtifact != null) {
            throw new MojoFailureException("Set either <runtime> or <runtimeArtifact>, not both");
        }
        if (runtime != null) {
            return runtime.toPath();
        }
        if (runtimeArtifact == null) {
            return null;
        }
        org.eclipse.aether.artifact.Artifact wanted = ArtifactCoordinates.parse(runtimeArtifact)
                .orElseThrow(() -> new MojoFailureException("<runtimeArtifact> " + runtimeArtifact
                        + " is not of the form groupId:artifactId:version[:type[:classifier]]"));
        try {
            ArtifactRequest request = new ArtifactRequest(wanted, project.getRemoteProjectRepositories(), null);
            return repositorySystem.resolveArtifact(repositorySession, request).getArtifact().getFile().toPath();
        } catch (ArtifactResolutionException e) {
            throw new MojoFailureException("Cannot resolve <runtimeArtifact> " + runtimeArtifact + ": " + e.getMessage(), e);
        }
    }

    private SigningSettings signingSettings() throws MojoFailureException {
        if (signing == null) {
            return null;
        }
        if (signing.keystore == null) {
            throw new MojoFailureException("<signing> needs a <keystore>");
        }
        if (signing.storepass == null) {
            throw new MojoFailureException("<signing> needs a <storepass> (write ${env.NAME} or take it from settings.xml)");
        }
        return new SigningSettings(signing.keystore.toPath(), signing.storetype, signing.storepass, signing.alias,
                signing.keypass, signing.timestampUrls == null ? List.of() : signing.timestampUrls);
    }

    private boolean baseSigns() throws MojoFailureException {
        try {
            return BaseProjects.signs(projectFile.toPath());
        } catch (IOException e) {
            throw new MojoFailureException("Cannot read <projectFile> " + projectFile + ": " + e, e);
        }
    }

    /** Writes the generated project under target/ by a rename, so that no half-written file stays. */
    private Path writeGeneratedProject(InstallerProject installer) throws MojoExecutionException {
        String fileName = outputFile.getName().replaceFirst("(?i)\\.exe$", "") + ".toml";
        Path target = Path.of(project.getBuild().getDirectory(), "qdrpack", fileName);
        try {
            Files.createDirectories(target.getParent());
            Path temporary = Files.createTempFile(target.getParent(), "." + fileName, ".tmp");
            try {
                Files.write(temporary, installer.toToml().getBytes(StandardCharsets.UTF_8));
                Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            } finally {
                Files.deleteIfExists(temporary);
            }
            return target;
        } catch (IOException e) {
            throw new MojoExecutionException("Cannot write " + target + ": " + e, e);
        }
    }

    private InstallerBuild builder() throws MojoExecutionException {
        if (qdrpackExecutable != null) {
            return new InstallerBuild(new Qdrpack(qdrpackExecutable.toPath()), null);
        }
        Optional<Platform> platform = Platform.current();
        if (platform.isEmpty()) {
            throw new MojoExecutionException("The plugin carries qdrpack for Linux and Windows on x86-64 only, not for "
                    + System.getProperty("os.name") + " on " + System.getProperty("os.arch")
                    + ": install qdrpack and name it with the qdrpackExecutable parameter");
        }
        try {
            BundledParts parts = BundledParts.extract(getClass().getClassLoader(), platform.get(), BundledParts.defaultCacheRoot());
            return new InstallerBuild(new Qdrpack(parts.executable()), parts.stub());
        } catch (BuilderException e) {
            throw new MojoExecutionException(e.getMessage(), e);
        }
    }

    private void logWarnings(List<Diagnostic> diagnostics) {
        for (Diagnostic diagnostic : diagnostics) {
            if (diagnostic.severity() == Diagnostic.Severity.WARNING) {
                getLog().warn(diagnostic.message());
            }
        }
    }
}
