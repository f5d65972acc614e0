# The Debian package: cpack -G DEB in the build directory writes
# raftlamp_<version>_amd64.deb from what the install rules lay out under /usr.
set(CPACK_PACKAGE_NAME raftlamp)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${RAFTLAMP_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${RAFTLAMP_PUBLISHER} <${RAFTLAMP_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lantern at night, with a tracker song")
set(CPACK_PACKAGE_DESCRIPTION
    "Raftlamp opens a window exactly the size of its picture, a brass lantern\n"
    "glowing in the night, and plays a tracker song behind it until the window\n"
    "is closed. It has no settings and keeps nothing between runs.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # raftlamp_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binaries link, as dpkg-shlibdeps finds them,
# and libcubeb, which the sound library loads at run time where
# dpkg-shlibdeps cannot see it: the least version its symbols file gives for
# every call the library makes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcubeb0 (>= 0.0~git20210801.6ce9596)")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF) # the sound library is private

include(CPack)
