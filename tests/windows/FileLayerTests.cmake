# The Win32 file layer's own tests: faults of reads and replaces, names, the lock, and writers at
# once. Their helper processes are one program beside the tests.
add_executable(file_layer_child FileLayerChild.cpp)
target_include_directories(file_layer_child PRIVATE ${TALVERIN_SHARED_TESTS})
target_link_libraries(file_layer_child PRIVATE talverin_profile talverin_warnings)

add_library(file_layer_test_support STATIC FileLayerSupport.cpp)
target_link_libraries(file_layer_test_support PUBLIC gtest PRIVATE talverin_warnings)

talverin_add_windows_test(file_layer_tests
    FileLayerTest.cpp
    FileLayerConcurrencyTest.cpp
    LIBS talverin_profile file_layer_test_support
    TIMEOUT 180)
add_dependencies(file_layer_tests file_layer_child)

# Writers of two Wine prefixes, two servers, in one folder. The system's profile functions write in
# place, with no new version to leave alone.
if(NOT TALVERIN_PROFILE_BACKEND STREQUAL "system")
    configure_file(shared-folder.sh.in ${CMAKE_BINARY_DIR}/wine/shared-folder.sh @ONLY)
    add_test(NAME file_layer_shared_folder
             COMMAND ${TALVERIN_HOST_SHELL} ${CMAKE_BINARY_DIR}/wine/shared-folder.sh
                     $<TARGET_FILE:file_layer_child>)
    set_tests_properties(file_layer_shared_folder PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 60)
    # Writers of the Linux build beside ours, on one file. The Linux build's writer is the default
    # preset's, which scripts/test.sh builds first.
    set(TALVERIN_LINUX_TOKEN_EDITOR ${PROJECT_SOURCE_DIR}/build/bin/token_editor CACHE FILEPATH
        "The Linux build's token_editor, which writes beside the Windows build's writers")
    configure_file(linux-writer.sh.in ${CMAKE_BINARY_DIR}/wine/linux-writer.sh @ONLY)
    add_test(NAME file_layer_linux_writer
             COMMAND ${TALVERIN_HOST_SHELL} ${CMAKE_BINARY_DIR}/wine/linux-writer.sh
                     $<TARGET_FILE:file_layer_child> ${TALVERIN_LINUX_TOKEN_EDITOR})
    set_tests_properties(file_layer_linux_writer PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 90
                         SKIP_REGULAR_EXPRESSION "SKIPPED")
    # The mode a replaced file gets, as Linux sees it.
    configure_file(replace-mode.sh.in ${CMAKE_BINARY_DIR}/wine/replace-mode.sh @ONLY)
    add_test(NAME file_layer_replace_mode
             COMMAND ${TALVERIN_HOST_SHELL} ${CMAKE_BINARY_DIR}/wine/replace-mode.sh
                     $<TARGET_FILE:file_layer_child>)
    set_tests_properties(file_layer_replace_mode PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT 60)
endif()

# The system's win.ini, which the tests change and put back: one at a time in the Windows directory.
talverin_add_windows_test(file_layer_win_ini_tests FileLayerWinIniTest.cpp LIBS talverin_profile WINDOWS_DIRECTORY)

# With the system's profile functions as backend, the shared suites run without the cases that
# test what only the engine does. Each is left out for its reason:
if(TALVERIN_PROFILE_BACKEND STREQUAL "system")
    set(TALVERIN_SYSTEM_BACKEND_LEAVES_OUT
        # The system rewrites the whole file in its own layout (blank lines between sections go),
        # so a change is not confined to the key's line.
        WriteProfileStringTest.ChangesOnlyTheKeysLine
        WriteProfileStringTest.ALargeFileChangesByteForByte
        DeleteProfileTest.DeletesTheLinesAndKeepsEveryOtherByte
        Utf16LeFileTest.ReadsInCodePage1252AndChangesOnlyTheLine
        LibraryTest.ChangeSettingByEveryRoute
        HostProgramTest.EveryCommandAndExitStatus
        # The system writes the file in place, not through a new file.
        WriteProfileStringTest.SameValueLeavesTheFileUntouched
        # The system reads and writes UTF-16 big-endian files, which the engine refuses.
        WriteProfileStringTest.RefusedInputLeavesTheFileAsItWas
        EditProfileStringTest.RefusesWhatWriteProfileStringRefuses
        DeleteProfileTest.AFileThatCannotBeReadIsNotDeletedFrom
        # A failed write is told in the system's words, not the engine's.
        WriteProfileStringTest.NothingIsCreatedWhereItCannotGo)
    string(REPLACE ";" ":" TALVERIN_LEFT_OUT "${TALVERIN_SYSTEM_BACKEND_LEAVES_OUT}")
    foreach(program profile_service_tests library_tests host_program_tests)
        get_property(tests DIRECTORY PROPERTY TESTS)
        foreach(test IN LISTS tests)
            if(test MATCHES "^${program}\\.(.+)$")
                set(suite ${CMAKE_MATCH_1})
                get_test_property(${test} FIXTURES_REQUIRED fixtures)
                get_test_property(${test} RESOURCE_LOCK lock)
                set_tests_properties(${test} PROPERTIES DISABLED TRUE)
                add_test(NAME ${program}.system.${suite}
                         COMMAND ${program} --gtest_filter=${suite}.*:-${TALVERIN_LEFT_OUT})
                set(options "")
                if(lock)
                    list(APPEND options WINDOWS_DIRECTORY)
                endif()
                if(fixtures MATCHES "xvfb_display")
                    list(APPEND options DIALOG)
                endif()
                talverin_add_windows_test_properties(${program}.system.${suite} ${options})
            endif()
        endforeach()
    endforeach()
endif()
