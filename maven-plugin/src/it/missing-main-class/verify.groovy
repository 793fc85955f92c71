def log = new File(basedir, 'build.log').text
assert log =~ /\[ERROR\] .*qdrpack could not build .*missing-main-class-1\.0-setup\.exe/ : log
assert log =~ /(?m)^the class example\.NoSuchMain is in none of the jar or zip files/ || log.contains('example.NoSuchMain is in none') : log
assert !log.contains('Exception in thread') && !log.contains('\tat dev.qdrpack') : 'the failure shows a stack trace'

// Nothing half-written: no installer and no temporary file of one.
def leftovers = new File(basedir, 'target').listFiles().findAll { it.name.contains('setup') }
assert leftovers.isEmpty() : leftovers
return true
