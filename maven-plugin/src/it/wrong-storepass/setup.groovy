// A test CA and a code-signing key it certified, in a PKCS#12 file with the chain.
def commands = evaluate(new File(itSources, 'Commands.groovy'))
def openssl = commands.program('openssl')
def keys = new File(basedir, 'keys')
keys.mkdirs()
def path = { name -> new File(keys, name).absolutePath }
new File(keys, 'codesign.ext').text = 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n'
commands.check([openssl, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '30', '-subj', '/CN=qdr IT CA',
                 '-keyout', path('ca.key'), '-out', path('ca.pem')])
commands.check([openssl, 'req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=qdr IT Code Signer',
                 '-keyout', path('codesign.key'), '-out', path('codesign.csr')])
commands.check([openssl, 'x509', '-req', '-in', path('codesign.csr'), '-CA', path('ca.pem'), '-CAkey', path('ca.key'),
                 '-CAcreateserial', '-days', '30', '-extfile', path('codesign.ext'), '-out', path('codesign.pem')])
commands.check([openssl, 'pkcs12', '-export', '-name', 'codesign', '-inkey', path('codesign.key'), '-in', path('codesign.pem'),
                 '-certfile', path('ca.pem'), '-passout', 'env:QDR_IT_STOREPASS', '-out', path('codesign.p12')],
               [QDR_IT_STOREPASS: 'it-store-Pa55'])
return true
