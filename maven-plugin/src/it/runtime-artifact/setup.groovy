// The Windows runtime, zipped with one top folder as runtimes are published, installed into the
// local repository the way mvn install:install-file would.
import java.util.zip.ZipEntry
import java.util.zip.ZipOutputStream

def home = new File(qdrpackJre).canonicalFile
def directory = new File(localRepositoryPath, 'dev/qdrpack/it/runtime/windows-jre/17.0.17')
directory.mkdirs()
new File(directory, 'windows-jre-17.0.17.pom').text = '''<project><modelVersion>4.0.0</modelVersion>
<groupId>dev.qdrpack.it.runtime</groupId><artifactId>windows-jre</artifactId><version>17.0.17</version>
<packaging>zip</packaging></project>
'''
def zip = new File(directory, 'windows-jre-17.0.17.zip')
if (!zip.isFile()) {
    def partial = new File(directory, 'windows-jre-17.0.17.zip.part')
    new ZipOutputStream(new FileOutputStream(partial)).withCloseable { out ->
        home.eachFileRecurse { file ->
            if (file.isFile()) {
                out.putNextEntry(new ZipEntry('jdk-17.0.17+10-jre/' + home.toPath().relativize(file.toPath()).toString().replace('\\', '/')))
                file.withInputStream { out << it }
                out.closeEntry()
            }
        }
    }
    assert partial.renameTo(zip)
}
return true
