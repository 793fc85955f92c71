def commands = evaluate(new File(itSources, 'Commands.groovy'))
def installer = new File(basedir, 'target/project-file-2.0-setup.exe')
def report = commands.inspect(qdrpackBuild, installer)
// The base's keys stay unless the plugin sets them; its files and messages are kept.
['101 = "Kept From The Base"', '122 = "example.Main"', '123 = "-Xmx192m"', '128 = "S;"', '20013 = "Base Setup"',
 '"docs\\\\readme.txt": ', '"project-file-2.0.jar": ', 'checksum holds'].each {
    assert report.contains(it) : "inspect shows no ${it}:\n${report}"
}
return true
