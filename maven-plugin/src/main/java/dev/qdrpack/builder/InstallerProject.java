package dev.qdrpack.builder;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The settings a build tool gives qdrpack, written as a project file. Only what was set is written,
 * so that laid over a base project the rest of the base stays. Paths are written absolute.
 */
public final class InstallerProject {
    /** The work-directory folder of the libraries, on the launcher's class path as a whole. */
    public static final String LIBRARY_DIRECTORY = "lib";
    static final String LIBRARY_CLASS_PATH_ENTRY = "S1%QUILDER_TEMPDIR%\\" + LIBRARY_DIRECTORY;

    private String name;
    private String mainClass;
    private Path icon;
    private Boolean console;
    private String minJavaVersion;
    private String vmOptions;
    private String arguments;
    private Path runtime;
    private final List<String> classPath = new ArrayList<>();
    private final List<String[]> files = new ArrayList<>();
    private String productName;
    private String productVersion;
    private String companyName;
    private String description;

    public InstallerProject name(String value) { name = value; return this; }
    public InstallerProject mainClass(String value) { mainClass = value; return this; }
    public InstallerProject icon(Path value) { icon = value; return this; }
    public InstallerProject console(Boolean value) { console = value; return this; }
    public InstallerProject minJavaVersion(String value) { minJavaVersion = value; return this; }
    public InstallerProject vmOptions(String value) { vmOptions = value; return this; }
    public InstallerProject arguments(String value) { arguments = value; return this; }
    public InstallerProject runtime(Path value) { runtime = value; return this; }
    public InstallerProject productName(String value) { productName = value; return this; }
    public InstallerProject productVersion(String value) { productVersion = value; return this; }
    public InstallerProject companyName(String value) { companyName = value; return this; }
    public InstallerProject description(String value) { description = value; return this; }

    /**
     * The application's jar at the top of the work directory and its libraries in
     * {@code lib\}, which goes on the class path before {@code extraClassPath}.
     */
    public InstallerProject application(Path mainJar, List<Library> libraries, List<String> extraClassPath) {
        file(mainJar, mainJar.getFileName().toString());
        List<String> names = LibraryNames.assign(libraries);
        for (int i = 0; i < libraries.size(); i++) {
            file(libraries.get(i).file(), LIBRARY_DIRECTORY + "\\" + names.get(i));
        }
        if (!libraries.isEmpty()) {
            classPath.add(LIBRARY_CLASS_PATH_ENTRY);
        }
        classPath.addAll(extraClassPath);
        return this;
    }

    private void file(Path source, String nameInWorkDirectory) {
        files.add(new String[] {absolute(source), nameInWorkDirectory});
    }

    /** The project file's text. */
    public String toToml() {
        TomlWriter toml = new TomlWriter();
        if (name != null || mainClass != null || icon != null || console != null) {
            toml.table("application");
            if (name != null) toml.entry("name", name);
            if (mainClass != null) toml.entry("main_class", mainClass);
            if (icon != null) toml.entry("icon", absolute(icon));
            if (console != null) toml.entry("console", console);
        }
        if (minJavaVersion != null || vmOptions != null || arguments != null || runtime != null || !classPath.isEmpty()) {
            toml.table("java");
            if (minJavaVersion != null) toml.entry("min_version", minJavaVersion);
            if (vmOptions != null) toml.entry("vm_options", vmOptions);
            if (arguments != null) toml.entry("arguments", arguments);
            if (!classPath.isEmpty()) toml.entry("class_path", classPath);
            if (runtime != null) toml.entry("jre_archive", absolute(runtime));
        }
        if (productName != null || productVersion != null || companyName != null || description != null) {
            toml.table("version_info");
            if (productName != null) toml.entry("product_name", productName);
            if (productVersion != null) toml.entry("product_version", productVersion);
            if (companyName != null) toml.entry("company_name", companyName);
            if (description != null) toml.entry("description", description);
        }
        for (String[] file : files) {
            toml.arrayTable("files").entry("source", file[0]).entry("name", file[1]);
        }
        return toml.toString();
    }

    private static String absolute(Path path) {
        return path.toAbsolutePath().normalize().toString();
    }
}
