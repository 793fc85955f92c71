package dev.qdrpack.builder;

import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Set;

/** Names for the libraries in one directory of the work directory, none written over another. */
public final class LibraryNames {
    private LibraryNames() {
    }

    /**
     * One name per library, in order: its file name, or for a later library whose file name is
     * taken (ignoring case, as Windows does) the name prefixed with its group id, then with a number.
     */
    public static List<String> assign(List<Library> libraries) {
        Set<String> taken = new HashSet<>();
        List<String> names = new ArrayList<>();
        for (Library library : libraries) {
            String fileName = library.file().getFileName().toString();
            String name = fileName;
            for (int n = 2; !taken.add(name.toLowerCase(Locale.ROOT)); n++) {
                name = library.groupId() + (n == 2 ? "" : "-" + n) + "-" + fileName;
            }
            names.add(name);
        }
        return names;
    }
}
