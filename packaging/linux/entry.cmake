# Writes the menu entry for the prefix being installed to; run by
# cmake --install from the install rules of CMakeLists.txt, which set the
# raftlamp_* variables.
#
# Exec= names the launcher quoted as the freedesktop.org Desktop Entry rules want,
# so that any prefix works: inside the double quotes \ " ` $ take a
# backslash and % is doubled; then, as in every string value, each backslash
# is doubled once more. Path= is a plain string value.
set(launcher "${CMAKE_INSTALL_PREFIX}/${raftlamp_bin_dir}/raftlamp")
string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" exec "${launcher}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "\"${exec}\"")
string(REPLACE "\\" "\\\\" data_dir "${CMAKE_INSTALL_PREFIX}/${raftlamp_data_dir}")

set(entry "${CMAKE_INSTALL_PREFIX}/${raftlamp_applications_dir}/raftlamp.desktop")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${raftlamp_entry_template}" "$ENV{DESTDIR}${entry}" @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
