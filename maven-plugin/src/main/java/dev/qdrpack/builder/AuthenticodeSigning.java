package dev.qdrpack.builder;

import java.nio.file.Path;
import java.security.KeyStore;
import java.util.Collections;
import java.util.List;
import net.jsign.AuthenticodeSigner;
import net.jsign.KeyStoreBuilder;
import net.jsign.pe.PEFile;
import net.jsign.timestamp.TimestampingMode;

/** Signs an installer in place with jsign (Authenticode, SHA-256). */
public final class AuthenticodeSigning {
    private AuthenticodeSigning() {
    }

    /**
     * Signs {@code installer}, replacing any signature it has.
     *
     * @return warnings, such as a signature without a timestamp
     * @throws BuildFailedException when the key cannot be opened or the signing fails; the message
     *                              never holds a password
     */
    public static List<Diagnostic> sign(Path installer, SigningSettings settings) throws BuildFailedException {
        KeyStore keystore;
        String alias;
        try {
            KeyStoreBuilder builder = new KeyStoreBuilder()
                    .keystore(settings.keystore().toFile())
                    .storetype(settings.storetype())
                    .storepass(settings.storepass());
            if (settings.keypass() != null) {
                builder.keypass(settings.keypass());
            }
            keystore = builder.build();
            alias = settings.alias() != null ? settings.alias() : onlyAlias(keystore);
        } catch (Exception e) {
            throw new BuildFailedException("cannot open the keystore " + settings.keystore() + " (" + settings.storetype() + "): " + reason(e), e);
        }
        try (PEFile file = new PEFile(installer.toFile())) {
            String keypass = settings.keypass() != null ? settings.keypass() : settings.storepass();
            AuthenticodeSigner signer = new AuthenticodeSigner(keystore, alias, keypass)
                    .withSignaturesReplaced(true)
                    .withTimestamping(!settings.timestampUrls().isEmpty());
            if (!settings.timestampUrls().isEmpty()) {
                signer.withTimestampingMode(TimestampingMode.RFC3161)
                        .withTimestampingAuthority(settings.timestampUrls().toArray(new String[0]));
            }
            signer.sign(file);
        } catch (Exception e) {
            throw new BuildFailedException("cannot sign " + installer.getFileName() + " with the key " + alias + " of " + settings.keystore() + ": " + reason(e), e);
        }
        return settings.timestampUrls().isEmpty()
                ? List.of(new Diagnostic(Diagnostic.Severity.WARNING, "the installer is signed without a timestamp (no timestampUrls): the signature stops being valid with the certificate"))
                : List.of();
    }

    private static String onlyAlias(KeyStore keystore) throws Exception {
        List<String> aliases = Collections.list(keystore.aliases());
        if (aliases.size() != 1) {
            throw new IllegalArgumentException("it holds " + aliases.size() + " keys " + aliases + "; name one with alias");
        }
        return aliases.get(0);
    }

    private static String reason(Throwable e) {
        String message = e.getMessage();
        while (message == null && e.getCause() != null) {
            e = e.getCause();
            message = e.getMessage();
        }
        return message != null ? message : e.getClass().getSimpleName();
    }
}
