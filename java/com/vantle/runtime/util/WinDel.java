package com.vantle.runtime.util;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * Deletes files and directories after this process has ended, including what the process itself
 * still holds (the Java runtime's libraries, open jars).
 *
 * <p>When the launcher starts the application, the launcher's work directory ({@code vantle.tempDir})
 * and the temporary file it was named after are deleted by default; {@link #keepWorkDirectory()}
 * keeps them. At the end of the process this class writes a deletion list and starts the launcher
 * executable in its deletion mode, which waits until this process has gone, deletes what the list
 * names, retries for about half a minute what is still held, and hands what resists to Windows for
 * deletion at the next restart.
 *
 * <pre>
 * WinDel.deleteAfterExit(new File(installDir, "setup.log"));
 * WinDel.deleteTreeAfterExit(new File(installDir, "old-version"));
 * WinDel.askToRestartWhenFilesResist("Some files are in use. Restart Windows now?",
 *         "Windows could not be restarted. Please restart it yourself.");
 * </pre>
 */
public final class WinDel {
    /** Full path of the launcher executable; null when not started by the launcher. */
    public static volatile String externalExecutable;

    private static final String MODE_DELETE = "delete";
    private static final String MODE_ASK = "reboot_deletion";
    private static final String MODE_FORCE = "force_reboot";
    private static final String END_OF_MESSAGE = "EOSMARKER";

    private static final Object LOCK = new Object();
    private static final Set<File> files = new LinkedHashSet<File>();
    private static final Set<File> trees = new LinkedHashSet<File>();
    private static boolean keepWorkDirectory;
    private static String mode = MODE_DELETE;
    private static String question = "";
    private static String warning = "";
    private static boolean hookInstalled;
    private static boolean deletionStarted;

    private WinDel() {
    }

    /** Deletes the file after this process has ended. */
    public static void deleteAfterExit(File file) {
        synchronized (LOCK) {
            files.add(absolute(file));
        }
    }

    /** Deletes the directory and everything in it at the time this process ends. */
    public static void deleteTreeAfterExit(File directory) {
        synchronized (LOCK) {
            trees.add(absolute(directory));
        }
    }

    /** Keeps the launcher's work directory and its temporary file, which are deleted by default. */
    public static void keepWorkDirectory() {
        synchronized (LOCK) {
            keepWorkDirectory = true;
        }
    }

    /**
     * Files that are still held after the retries are deleted at the next restart, and the user is
     * asked {@code question} (Yes restarts Windows now); {@code warning} is shown when the restart
     * cannot be started. Texts of fewer than six characters are not shown.
     */
    public static void askToRestartWhenFilesResist(String question, String warning) {
        synchronized (LOCK) {
            mode = MODE_ASK;
            WinDel.question = textOrEmpty(question);
            WinDel.warning = textOrEmpty(warning);
        }
    }

    /** Restarts Windows once the deletion is done; {@code warning} is shown when it cannot. */
    public static void restartAfterDeletion(String warning) {
        synchronized (LOCK) {
            mode = MODE_FORCE;
            WinDel.question = "";
            WinDel.warning = textOrEmpty(warning);
        }
    }

    /** Arranges the deletion for the end of this process; the launcher classes call it before main. */
    public static void install() {
        synchronized (LOCK) {
            if (hookInstalled) return;
            hookInstalled = true;
        }
        Runtime.getRuntime().addShutdownHook(new Thread(new Runnable() {
            public void run() {
                startDeletion();
            }
        }, "WinDel"));
    }

    /**
     * Writes the deletion list and starts the launcher's deletion mode, once per process. Called at
     * the end of the process, and by the launcher classes when main fails, since the launcher then
     * ends the process without running the shutdown hooks.
     */
    public static void startDeletion() {
        String executable = externalExecutable;
        String semaphore = System.getProperty("vantle.semaphoreName", "");
        // Without the launcher's semaphore the deletion could not wait for this process to end.
        if (executable == null || semaphore.isEmpty()) return;
        List<String> listedFiles = new ArrayList<String>();
        List<String> listedDirectories = new ArrayList<String>();
        String listMode, listQuestion, listWarning;
        synchronized (LOCK) {
            if (deletionStarted) return;
            deletionStarted = true;
            for (File file : files) listedFiles.add(file.getPath());
            Set<File> allTrees = new LinkedHashSet<File>(trees);
            String workDir = System.getProperty("vantle.tempDir", "");
            if (!keepWorkDirectory && !workDir.isEmpty()) {
                allTrees.add(new File(workDir));
                String nameFile = nameFileOf(workDir);
                if (nameFile != null) listedFiles.add(nameFile);
            }
            for (File tree : allTrees) collect(tree.toPath(), listedFiles, listedDirectories);
            listMode = mode;
            listQuestion = question;
            listWarning = warning;
        }
        if (listedFiles.isEmpty() && listedDirectories.isEmpty() && MODE_DELETE.equals(listMode)) return;
        File list = null;
        try {
            list = File.createTempFile("qdrdel", ".lst", listDirectory());
            writeList(list, semaphore, listMode, listQuestion, listWarning, listedFiles, listedDirectories);
            File discard = new File("NUL");
            // Started in the launcher's directory: a current directory inside the work directory,
            // also that of the console a console launcher gets, would keep it from being removed.
            new ProcessBuilder(executable, "__qdr_windel", list.getPath())
                    .directory(new File(executable).getAbsoluteFile().getParentFile())
                    .redirectInput(ProcessBuilder.Redirect.from(discard))
                    .redirectOutput(ProcessBuilder.Redirect.to(discard))
                    .redirectError(ProcessBuilder.Redirect.to(discard))
                    .start();
        } catch (IOException e) {
            if (list != null) list.delete();
        }
    }

    /**
     * Inside the launcher's work directory, whose access rules (only this user, SYSTEM and the
     * Administrators) the list inherits: another account that could change it could have any file
     * deleted. The deletion mode deletes the list before the directories. Without a work directory,
     * beside where it would be, in the temporary directory the launcher chose; else Java's.
     */
    private static File listDirectory() {
        File workDir = new File(System.getProperty("vantle.tempDir", ""));
        if (workDir.getPath().isEmpty()) return null;
        if (workDir.isDirectory()) return workDir;
        File parent = workDir.getAbsoluteFile().getParentFile();
        return parent == null || !parent.isDirectory() ? null : parent;
    }

    /**
     * The absolute form without "." and ".." segments, which the deletion mode refuses; resolved by
     * name as Windows does, never through links.
     */
    private static File absolute(File file) {
        try {
            return file.toPath().toAbsolutePath().normalize().toFile();
        } catch (InvalidPathException e) {
            // The deletion mode refuses such a name with a line in its log.
            return file.getAbsoluteFile();
        }
    }

    /** The temporary file the launcher named its work directory after ("…vtl1a2b.tmp_dir…"). */
    static String nameFileOf(String workDir) {
        int at = workDir.lastIndexOf("_dir");
        return at > 0 ? workDir.substring(0, at) : null;
    }

    /**
     * The files of a tree, and its directories deepest first. Links are listed, never followed:
     * what a junction or a symbolic link leads to lies outside the tree. A link to a directory is
     * listed among the directories, since only a directory's removal takes such a link away.
     */
    static void collect(Path root, final List<String> files, final List<String> directories) {
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) return;
        try {
            Files.walkFileTree(root, new SimpleFileVisitor<Path>() {
                @Override
                public FileVisitResult preVisitDirectory(Path directory, BasicFileAttributes attributes) {
                    // Windows reports a junction as a directory that is also "other" (a reparse point).
                    if (!attributes.isOther()) return FileVisitResult.CONTINUE;
                    directories.add(directory.toString());
                    return FileVisitResult.SKIP_SUBTREE;
                }

                @Override
                public FileVisitResult visitFile(Path file, BasicFileAttributes attributes) {
                    boolean directoryLink = attributes.isSymbolicLink() && Files.isDirectory(file);
                    (directoryLink ? directories : files).add(file.toString());
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult visitFileFailed(Path file, IOException e) {
                    files.add(file.toString());
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult postVisitDirectory(Path directory, IOException e) {
                    directories.add(directory.toString());
                    return FileVisitResult.CONTINUE;
                }
            });
        } catch (IOException e) {
            directories.add(root.toString());
        }
    }

    /**
     * The list the deletion mode reads: UTF-16LE lines ending in CR LF; the semaphore to wait for,
     * the mode, each message closed by a marker line, the files, an empty line, the directories.
     */
    static void writeList(File list, String semaphore, String mode, String question, String warning,
            List<String> files, List<String> directories) throws IOException {
        StringBuilder text = new StringBuilder();
        line(text, semaphore);
        line(text, mode);
        message(text, question);
        message(text, warning);
        for (String file : files) line(text, file);
        line(text, "");
        for (String directory : directories) line(text, directory);
        Writer out = new OutputStreamWriter(new FileOutputStream(list), StandardCharsets.UTF_16LE);
        try {
            out.write(text.toString());
        } finally {
            out.close();
        }
    }

    private static void message(StringBuilder text, String message) {
        if (!message.isEmpty()) {
            for (String messageLine : message.split("\r?\n", -1)) {
                // A message line must not end the message early.
                line(text, messageLine.startsWith(END_OF_MESSAGE) ? " " + messageLine : messageLine);
            }
        }
        line(text, END_OF_MESSAGE);
    }

    private static void line(StringBuilder text, String line) {
        text.append(line.replace('\r', ' ').replace('\n', ' ')).append("\r\n");
    }

    private static String textOrEmpty(String text) {
        return text == null ? "" : text;
    }
}
