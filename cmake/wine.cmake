# Running Windows programs from tests: Wine, 32-bit, in a prefix of the build
# tree's own. A setup test makes the prefix once per run and shuts Wine down
# again, so that no test inherits its services; every test that starts Wine
# requires it, or their first starts would race to make the prefix. A
# cleanup step ends whatever Wine processes the tests left behind.
find_program(RAFTLAMP_WINE wine REQUIRED)
find_program(RAFTLAMP_WINEBOOT wineboot REQUIRED)
find_program(RAFTLAMP_WINESERVER wineserver REQUIRED)
# No Mono or Gecko: Wine would offer to download them.
set(RAFTLAMP_WINE_ENVIRONMENT WINEPREFIX=${PROJECT_BINARY_DIR}/wine WINEARCH=win32 WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)

# A program that crashes ends, its backtrace on standard error: by default
# Wine's debugger shows a dialog on the display and waits for a click, and a
# test waiting for the end would only see a hang.
add_test(NAME wine_prefix COMMAND sh -c
    "'${RAFTLAMP_WINESERVER}' -k 2>/dev/null; '${RAFTLAMP_WINEBOOT}' -i && '${RAFTLAMP_WINE}' reg add 'HKCU\\Software\\Wine\\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null && '${RAFTLAMP_WINEBOOT}' -s && '${RAFTLAMP_WINESERVER}' -w")
add_test(NAME wine_stop COMMAND sh -c "'${RAFTLAMP_WINESERVER}' -k 2>/dev/null; exit 0")
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
# Without a display: Wine's first start would otherwise show a dialog.
set_tests_properties(wine_prefix wine_stop PROPERTIES
    ENVIRONMENT "${RAFTLAMP_WINE_ENVIRONMENT};DISPLAY=")

# A test that runs Windows programs under Wine.
function(raftlamp_wine_test name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TIMEOUT" "COMMAND;ENVIRONMENT")
    add_test(NAME ${name} COMMAND ${ARG_COMMAND})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} FIXTURES_REQUIRED wine
        ENVIRONMENT "${RAFTLAMP_WINE_ENVIRONMENT};${ARG_ENVIRONMENT}")
endfunction()
