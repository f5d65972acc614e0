# The freedesktop.org Desktop Entry format's quoting, for the menu entry
# (entry.cmake) and its test (tests/install_e2e_test.cpp).

# A string value: each backslash doubled; a newline, tab or carriage return
# as \n, \t, \r, so that the value stays on its line.
function(raftlamp_desktop_string out text)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    string(REPLACE "\t" "\\t" text "${text}")
    string(REPLACE "\r" "\\r" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# An Exec value that runs the one program `path`, whatever it holds: quoted,
# with \ " ` $ backslashed and % doubled inside the quotes; then escaped as
# every string value is, so each of those backslashes is doubled once more.
function(raftlamp_desktop_exec out path)
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${path}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    raftlamp_desktop_string(value "\"${quoted}\"")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()
