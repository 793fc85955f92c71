def commands = evaluate(new File(itSources, 'Commands.groovy'))
def installer = new File(basedir, 'target/signed-1.0-setup.exe')
def log = new File(basedir, 'build.log').text
assert !log.contains('it-store-Pa55') : 'the build log shows the password'
assert log.contains('[WARNING] the installer is signed without a timestamp') : log

commands.check([commands.program('osslsigncode'), 'verify', '-CAfile', new File(basedir, 'keys/ca.pem').absolutePath,
                '-in', installer.absolutePath])
def report = commands.inspect(qdrpackBuild, installer)
assert report.contains('signature: CN=qdr IT Code Signer') && report.contains('matches the file') : report

def leftovers = new File(basedir, 'target').listFiles().findAll { it.name.startsWith('.') }
assert leftovers.isEmpty() : "temporary files stayed: ${leftovers}"

def output = commands.runInstaller(qdrpackBuild, installer)
assert output.contains('signed main') : "the signed installer did not run its application:\n${output}"
return true
