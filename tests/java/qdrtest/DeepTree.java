package qdrtest;

import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.channels.Channels;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;
import java.util.zip.ZipOutputStream;

/**
 * An application shipped with a tree of included files and with application data. Run by an
 * installer, it writes to the file named by QDR_REPORT every file below "plugins" in its work
 * directory ("file=PATH:TEXT") and every entry of the zip in its application data
 * ("data=NAME:TEXT"), read as tools/qdrpack/README.md shows. With "--make-data OUT" it writes that
 * application data instead: the length of a small zip as 8 bytes, then the zip.
 */
public final class DeepTree {
    private DeepTree() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("--make-data")) {
            makeData(new File(args[1]));
            return;
        }
        StringBuilder report = new StringBuilder();
        List<String> files = new ArrayList<String>();
        // The work directory, wherever the application was started.
        File work = new File(System.getProperty("vantle.tempDir", "."));
        list(new File(work, "plugins"), "plugins", files);
        Collections.sort(files);
        for (String name : files) {
            String text = new String(Files.readAllBytes(new File(work, name).toPath()), StandardCharsets.UTF_8);
            report.append("file=").append(name).append(':').append(text.trim()).append('\n');
        }
        readApplicationData(report);
        try (OutputStream out = new FileOutputStream(System.getenv("QDR_REPORT"))) {
            out.write(report.toString().getBytes(StandardCharsets.UTF_8));
        }
    }

    private static void list(File directory, String name, List<String> files) {
        File[] entries = directory.listFiles();
        if (entries == null) return;
        for (File entry : entries) {
            String path = name + "/" + entry.getName();
            if (entry.isDirectory()) list(entry, path, files);
            else files.add(path);
        }
    }

    // As the README shows it.
    private static void readApplicationData(StringBuilder report) throws IOException {
        long start = Long.getLong("vantle.unextractedPosition", -1);
        String installer = System.getProperty("vantle.moduleName");
        if (start <= 0) throw new IOException("no application data in this run");
        try (RandomAccessFile file = new RandomAccessFile(installer, "r")) {
            file.seek(start);
            long length = file.readLong();  // written in front of the zip by the build
            InputStream data = new Bounded(Channels.newInputStream(file.getChannel()), length);
            try (ZipInputStream zip = new ZipInputStream(new BufferedInputStream(data))) {
                for (ZipEntry entry; (entry = zip.getNextEntry()) != null; ) {
                    String text = new String(readAll(zip), StandardCharsets.UTF_8);
                    report.append("data=").append(entry.getName()).append(':').append(text).append('\n');
                }
            }
        }
    }

    /** At most `left` bytes of the stream it wraps. */
    static final class Bounded extends FilterInputStream {
        private long left;

        Bounded(InputStream in, long length) {
            super(in);
            left = length;
        }

        @Override
        public int read() throws IOException {
            if (left <= 0) return -1;
            int b = super.read();
            if (b >= 0) left--;
            return b;
        }

        @Override
        public int read(byte[] buffer, int offset, int length) throws IOException {
            if (left <= 0) return -1;
            int n = super.read(buffer, offset, (int) Math.min(length, left));
            if (n > 0) left -= n;
            return n;
        }
    }

    private static byte[] readAll(InputStream in) throws IOException {
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        byte[] buffer = new byte[8192];
        for (int n; (n = in.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
        return bytes.toByteArray();
    }

    private static void makeData(File out) throws IOException {
        ByteArrayOutputStream zipped = new ByteArrayOutputStream();
        try (ZipOutputStream zip = new ZipOutputStream(zipped)) {
            String[][] entries = {{"notes/readme.txt", "read from the installer"}, {"numbers.txt", "1 2 3"}};
            for (String[] entry : entries) {
                zip.putNextEntry(new ZipEntry(entry[0]));
                zip.write(entry[1].getBytes(StandardCharsets.UTF_8));
                zip.closeEntry();
            }
        }
        try (DataOutputStream data = new DataOutputStream(new FileOutputStream(out))) {
            data.writeLong(zipped.size());
            zipped.writeTo(data);
        }
    }
}
