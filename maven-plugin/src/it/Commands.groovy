// What the integration tests' setup and verify scripts share: running programs and reading installers.
import java.util.concurrent.TimeUnit

/**
 * Runs a program (its full path first) with changes to the environment (a null value unsets the
 * variable) and returns [exit code, standard output and error].
 */
def run(List command, Map environment = [:], long limitSeconds = 300) {
    def builder = new ProcessBuilder(command.collect { it.toString() }).redirectErrorStream(true)
    environment.each { name, value -> value == null ? builder.environment().remove(name) : builder.environment().put(name, value) }
    def process = builder.start()
    process.outputStream.close()
    def output = new StringBuilder()
    def reader = Thread.start { output << process.inputStream.getText('UTF-8') }
    if (!process.waitFor(limitSeconds, TimeUnit.SECONDS)) {
        process.destroyForcibly()
        throw new AssertionError("${command[0]} did not end within ${limitSeconds} s:\n${output}")
    }
    reader.join()
    return [process.exitValue(), output.toString()]
}

/** Runs a program and fails unless it ends with 0; returns its output. */
def check(List command, Map environment = [:]) {
    def (code, output) = run(command, environment)
    assert code == 0 : "${command.join(' ')} ended with ${code}:\n${output}"
    return output
}

/** The full path of a program on PATH. */
def program(String name) {
    def found = System.getenv('PATH').split(File.pathSeparator).collect { new File(it, name) }.find { it.canExecute() }
    assert found != null : "${name} is not on PATH"
    return found.absolutePath
}

/** Runs an installer quietly under Wine, with no JAVA_HOME to find, and returns its output. */
def runInstaller(String qdrpackBuild, File installer, List arguments = []) {
    // AWT under a Wine without a display hangs instead of failing.
    assert System.getenv('DISPLAY') : 'the installers run under Wine need a display: run Maven under xvfb-run -a'
    return check(["${qdrpackBuild}/wine-run.sh", installer.absolutePath, '-q'] + arguments,
            [JAVA_HOME: null, WINEDEBUG: '-all'])
}

/** What qdrpack inspect reports of an installer, which must be whole. */
def inspect(String qdrpackBuild, File installer) {
    return check(["${qdrpackBuild}/host/qdrpack", 'inspect', installer.absolutePath])
}

/**
 * A test CA (keys/ca.pem) and a code-signing key it certified, in keys/codesign.p12 with the chain,
 * locked with `storepass`.
 */
def makeSigningKey(File basedir, String storepass) {
    def openssl = program('openssl')
    def keys = new File(basedir, 'keys')
    keys.mkdirs()
    def path = { name -> new File(keys, name).absolutePath }
    new File(keys, 'codesign.ext').text = 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n'
    check([openssl, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', '/CN=qdr IT CA',
           '-keyout', path('ca.key'), '-out', path('ca.pem')])
    check([openssl, 'req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=qdr IT Code Signer',
           '-keyout', path('codesign.key'), '-out', path('codesign.csr')])
    check([openssl, 'x509', '-req', '-in', path('codesign.csr'), '-CA', path('ca.pem'), '-CAkey', path('ca.key'),
           '-CAcreateserial', '-days', '30', '-extfile', path('codesign.ext'), '-out', path('codesign.pem')])
    check([openssl, 'pkcs12', '-export', '-name', 'codesign', '-inkey', path('codesign.key'), '-in', path('codesign.pem'),
           '-certfile', path('ca.pem'), '-passout', 'env:QDR_IT_STOREPASS', '-out', path('codesign.p12')],
          [QDR_IT_STOREPASS: storepass])
}

return this
