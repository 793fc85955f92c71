package dev.qdrpack.maven;

import java.io.File;
import java.util.ArrayList;
import java.util.List;

/** The {@code <signing>} parameter: a code-signing key opened with jsign. */
public class Signing {
    /** The keystore file; for PKCS11 the provider's configuration file. */
    File keystore;
    /** PKCS12, JKS, PKCS11 or another store type jsign knows. */
    String storetype = "PKCS12";
    /** The store's password: write ${env.NAME} or take it from settings.xml, never the text itself. */
    String storepass;
    /** The key's alias; may be left out when the store holds one key. */
    String alias;
    /** The key's password, when it differs from the store's. */
    String keypass;
    /** RFC 3161 time-stamping servers, tried in order. */
    List<String> timestampUrls = new ArrayList<>();
}
