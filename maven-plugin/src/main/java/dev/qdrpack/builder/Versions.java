package dev.qdrpack.builder;

import java.util.Optional;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Turns a project version into the form of a Windows version resource. */
public final class Versions {
    private static final Pattern LEADING_NUMBERS = Pattern.compile("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?(?:\\.(\\d+))?");
    private static final int PART_LIMIT = 65535;

    private Versions() {
    }

    /**
     * The leading numbers of {@code version}, one to four parts ({@code 1.2.3-SNAPSHOT} gives
     * {@code 1.2.3}), or empty when it starts with none or a part is over 65535.
     */
    public static Optional<String> numeric(String version) {
        Matcher m = LEADING_NUMBERS.matcher(version);
        if (!m.find()) {
            return Optional.empty();
        }
        StringBuilder out = new StringBuilder();
        for (int i = 1; i <= 4 && m.group(i) != null; i++) {
            String part = m.group(i);
            if (part.length() > 5 || Integer.parseInt(part) > PART_LIMIT) {
                return Optional.empty();
            }
            out.append(i == 1 ? "" : ".").append(Integer.parseInt(part));
        }
        return Optional.of(out.toString());
    }
}
