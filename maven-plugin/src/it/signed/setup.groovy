// A test CA and a code-signing key it certified, in a PKCS#12 file with the chain.
evaluate(new File(itSources, 'Commands.groovy')).makeSigningKey(basedir, 'it-store-Pa55')
return true
