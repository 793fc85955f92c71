def commands = evaluate(new File(itSources, 'Commands.groovy'))

def installer = new File(basedir, 'target/swing-app-1.2.3-SNAPSHOT-setup.exe')
def first = new File(basedir, 'first-build/swing-app-1.2.3-SNAPSHOT-setup.exe')
assert installer.isFile()
assert first.bytes == installer.bytes : 'two builds of the same project gave different installers'

def installed = new File(localRepositoryPath, 'dev/qdrpack/it/swing-app/1.2.3-SNAPSHOT/swing-app-1.2.3-SNAPSHOT-setup.exe')
assert installed.isFile() && installed.bytes == installer.bytes : "install did not carry the installer to ${installed}"

def report = commands.inspect(qdrpackBuild, installer)
['"Swing App"', '"example.SwingApp"', '"S1%QUILDER_TEMPDIR%\\\\lib;"', 'swing-app-1.2.3-SNAPSHOT.jar',
 '"lib\\\\commons-text-1.12.0.jar"', '"lib\\\\commons-lang3-', 'jre.tar.gz', 'checksum holds'].each {
    assert report.contains(it) : "inspect shows no ${it}:\n${report}"
}

def output = commands.runInstaller(qdrpackBuild, installer, ['--print'])
assert output.contains('Hello From Swing app') : "the application did not print with its libraries:\n${output}"
return true
