package dev.qdrpack.builder;

import java.util.List;
import java.util.regex.Pattern;

/** Writes the few TOML forms a qdrpack project needs: tables, arrays of tables, strings, flags, string arrays. */
public final class TomlWriter {
    private static final Pattern BARE_KEY = Pattern.compile("[A-Za-z0-9_-]+");

    private final StringBuilder text = new StringBuilder();

    public TomlWriter table(String name) {
        separate();
        text.append('[').append(key(name)).append("]\n");
        return this;
    }

    public TomlWriter arrayTable(String name) {
        separate();
        text.append("[[").append(key(name)).append("]]\n");
        return this;
    }

    public TomlWriter entry(String key, String value) {
        text.append(key(key)).append(" = ").append(string(value)).append('\n');
        return this;
    }

    public TomlWriter entry(String key, boolean value) {
        text.append(key(key)).append(" = ").append(value).append('\n');
        return this;
    }

    public TomlWriter entry(String key, List<String> values) {
        text.append(key(key)).append(" = [");
        for (int i = 0; i < values.size(); i++) {
            text.append(i == 0 ? "" : ", ").append(string(values.get(i)));
        }
        text.append("]\n");
        return this;
    }

    @Override
    public String toString() {
        return text.toString();
    }

    private void separate() {
        if (text.length() > 0) {
            text.append('\n');
        }
    }

    /** A key as written: bare when TOML allows it, else quoted. */
    static String key(String key) {
        return BARE_KEY.matcher(key).matches() ? key : string(key);
    }

    /** A TOML basic string: quotes, backslashes and control characters escaped, the rest as it is. */
    static String string(String value) {
        StringBuilder out = new StringBuilder(value.length() + 2).append('"');
        for (int i = 0; i < value.length(); i++) {
            char c = value.charAt(i);
            switch (c) {
                case '"': out.append("\\\""); break;
                case '\\': out.append("\\\\"); break;
                case '\b': out.append("\\b"); break;
                case '\t': out.append("\\t"); break;
                case '\n': out.append("\\n"); break;
                case '\f': out.append("\\f"); break;
                case '\r': out.append("\\r"); break;
                default:
                    if (c < 0x20 || c == 0x7f) {
                        out.append(String.format("\\u%04X", (int) c));
                    } else {
                        out.append(c);
                    }
            }
        }
        return out.append('"').toString();
    }
}
