// A wrong keystore password fails the build with a sentence, shows no password and leaves no installer.
def log = new File(basedir, 'build.log').text
assert log =~ /\[ERROR\] .*cannot open the keystore .*codesign\.p12/ : log
assert !log.contains('not-the-Pa55word') && !log.contains('it-store-Pa55') : 'the build log shows a password'
assert !log.contains('\tat dev.qdrpack') : 'the failure shows a stack trace'
def leftovers = new File(basedir, 'target').listFiles().findAll { it.name.contains('setup') || it.name.startsWith('.') }
assert leftovers.isEmpty() : "the failed build left ${leftovers}"
return true
