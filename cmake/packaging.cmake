# Installing the builder: qdrpack in bin/; the parts it puts into installers, and qdrinst.dll (the
# natives for Java code run outside an installer), in share/qdrpack/, where qdrpack finds them from
# its own directory; its README in share/doc/qdrpack/. The Debian package (CPack) holds the same
# under /usr: cmake --build build --target package.

# The host build's qdrpack made for installing, which knows no build tree.
install(PROGRAMS "${CMAKE_BINARY_DIR}/host/installed/qdrpack" DESTINATION bin)
install(FILES "$<TARGET_FILE:qdrsetup>" "$<TARGET_FILE:qdrinst>" "${QDR_RUNTIME_JAR}" DESTINATION share/qdrpack)
install(FILES "${CMAKE_SOURCE_DIR}/tools/qdrpack/README.md" DESTINATION share/doc/qdrpack)

# The package's version is qdrpack's own, which its host project declares.
file(STRINGS "${CMAKE_SOURCE_DIR}/tools/qdrpack/CMakeLists.txt" qdrpack_project REGEX "^project\\(qdrpack VERSION ")
string(REGEX REPLACE "^project\\(qdrpack VERSION ([0-9.]+).*" "\\1" QDRPACK_VERSION "${qdrpack_project}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qdrpack)
set(CPACK_PACKAGE_VERSION "${QDRPACK_VERSION}")
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "quilder maintainers")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds Windows installers for Java applications")
set(CPACK_PACKAGE_DESCRIPTION
    "qdrpack turns a project file into a Windows x64 installer: the launcher stub\n"
    "qdrsetup.exe with the application's files, its configuration and optionally a\n"
    "bundled Java runtime. The package also holds qdrinst.dll, the native services\n"
    "of the installer's Java side.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The libraries qdrpack links (C and C++ runtime, zlib, toml++) become the package's dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The signer that [signing] runs, and what a key in a token needs besides it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "osslsigncode")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libengine-pkcs11-openssl")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
include(CPack)
