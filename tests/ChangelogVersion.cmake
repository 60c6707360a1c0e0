# Fails unless the newest entry of CHANGELOG, a Debian changelog, gives VERSION as its upstream
# version (without an epoch or a Debian revision), so that the packages carry the project's
# version. Run as: cmake -DCHANGELOG=debian/changelog -DVERSION=1.2.3 -P ChangelogVersion.cmake
file(STRINGS "${CHANGELOG}" entry LIMIT_COUNT 1)
if(NOT entry MATCHES "^[a-z0-9][a-z0-9.+-]* \\(([^ ()]+)\\) ")
    message(FATAL_ERROR "${CHANGELOG}: no package and version on its first line: \"${entry}\"")
endif()
set(full "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^[0-9]+:" "" upstream "${full}")
string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
if(NOT upstream STREQUAL VERSION)
    # On one line, as it is, for whoever reads the test's output.
    message(NOTICE "${CHANGELOG} is at ${upstream} (${full}), the project at ${VERSION}")
    message(FATAL_ERROR "the changelog's version is not the project's")
endif()
message(STATUS "${CHANGELOG} is at the project's version, ${VERSION}")
