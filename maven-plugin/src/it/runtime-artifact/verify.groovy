def commands = evaluate(new File(itSources, 'Commands.groovy'))
def installer = new File(basedir, 'target/installer/app.exe')
def report = commands.inspect(qdrpackBuild, installer)
['101 = "Runtime \\"Artifact\\" App"', '123 = "-Xmx256m"', '124 = "--from-config __qdr_command_line"',
 'jre.tar.gz', 'checksum holds'].each {
    assert report.contains(it) : "inspect shows no ${it}:\n${report}"
}
def generated = new File(basedir, 'target/qdrpack/app.toml').text
assert generated.contains('windows-jre-17.0.17.zip') : generated
return true
