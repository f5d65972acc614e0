# Writes the menu entry for the prefix being installed to; run by
# cmake --install from the install rules of CMakeLists.txt, which set the
# raftlamp_* variables.
#
# Exec= names the launcher quoted, so that any prefix works; Path= is a plain
# string value (desktop-escape.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/desktop-escape.cmake)
raftlamp_desktop_exec(exec "${CMAKE_INSTALL_PREFIX}/${raftlamp_bin_dir}/raftlamp")
raftlamp_desktop_string(data_dir "${CMAKE_INSTALL_PREFIX}/${raftlamp_data_dir}")

set(entry "${CMAKE_INSTALL_PREFIX}/${raftlamp_applications_dir}/raftlamp.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${raftlamp_entry_template}" "$ENV{DESTDIR}${entry}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
