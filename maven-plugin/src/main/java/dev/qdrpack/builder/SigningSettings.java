package dev.qdrpack.builder;

import java.nio.file.Path;
import java.util.List;

/** Where the code-signing key is and how to open it; the passwords are never shown. */
public final class SigningSettings {
    private final Path keystore;
    private final String storetype;
    private final String storepass;
    private final String alias;
    private final String keypass;
    private final List<String> timestampUrls;

    /**
     * @param keystore      a keystore file, or for PKCS11 the provider's configuration file
     * @param storetype     a jsign store type: PKCS12, JKS, PKCS11, ...
     * @param alias         the key's alias; may be null when the store holds one key
     * @param keypass       the key's password; null means the store's
     * @param timestampUrls RFC 3161 servers, tried in order; empty for no timestamp
     */
    public SigningSettings(Path keystore, String storetype, String storepass, String alias, String keypass,
            List<String> timestampUrls) {
        this.keystore = keystore;
        this.storetype = storetype;
        this.storepass = storepass;
        this.alias = alias;
        this.keypass = keypass;
        this.timestampUrls = List.copyOf(timestampUrls);
    }

    public Path keystore() { return keystore; }
    public String storetype() { return storetype; }
    public String storepass() { return storepass; }
    public String alias() { return alias; }
    public String keypass() { return keypass; }
    public List<String> timestampUrls() { return timestampUrls; }
}
