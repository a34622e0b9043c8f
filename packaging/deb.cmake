# The two Debian packages, built by CPack's DEB generator from the install components: "client"
# (vorlix, its manual pages and completion files) and "devserver" (the local stand-in service).
# Library dependencies come from the binaries through dpkg-shlibdeps; what it cannot see is named
# by hand: programs the client runs (git), and libcurl, which the client loads by its SONAME when it
# first makes a request instead of linking it (7.85.0 is the oldest it works with, see
# net::LIBCURL_MINIMUM). CPack indents the continuation lines of a description itself.

# A Debian changelog is part of every package; its date is that of the configure step, or
# SOURCE_DATE_EPOCH for a reproducible build.
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(PKG vorlix vorlix-devserver)
  set(component client)
  if(PKG STREQUAL "vorlix-devserver")
    set(component devserver)
  endif()
  # A native package (no Debian revision) names it changelog.gz.
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog/${PKG}/changelog)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
                     COMMAND gzip -9 -n -k -f ${changelog}
                     DEPENDS ${changelog}
                     VERBATIM)
  install(FILES ${changelog}.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PKG} COMPONENT ${component})
  list(APPEND changelogs ${changelog}.gz)
endforeach()
add_custom_target(deb-changelogs ALL DEPENDS ${changelogs})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Vorlix maintainers <maintainers@vorlix.example>")
set(CPACK_PACKAGE_VENDOR "The vorlix authors")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_COMPONENTS_ALL client devserver)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vorlix.example/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME vorlix)
# libcurl and libjq (for --jq) are opened at run time, where dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "git, libcurl4 (>= 7.85.0), libjq1 (>= 1.6)")
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS "ca-certificates, bash-completion")
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "command-line client of the Vorlix evaluation service
vorlix runs in a terminal or a CI job inside a git working copy: it submits
commits to the Vorlix evaluation service and shows their scores as they stream
back, scores files by their present content, and manages projects,
contributions, the API key and its own setup.
.
The package installs manual pages and completion for bash, zsh and fish.")

set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME vorlix-devserver)
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION
    "local stand-in for the Vorlix evaluation service
vorlix-devserver serves the API of the Vorlix evaluation service on 127.0.0.1
from memory, for trying the vorlix client offline and for tests in users' own
CI. It evaluates nothing: its scores are derived from hashes of what it is
sent.")

include(CPack)
