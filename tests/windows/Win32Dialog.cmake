# The Win32 front-end's tests, included by this folder's CMakeLists.txt once its functions are
# defined: the dialog and the warning box on the Xvfb display, and the dialog without one.
add_executable(Win32DialogTest Win32DialogTest.cpp)
target_link_libraries(Win32DialogTest PRIVATE talverin_windows_test_support gtest_main talverin_core
                                              comctl32 talverin_warnings)
target_compile_definitions(Win32DialogTest PRIVATE
    TALVERIN_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")

# The first window of the prefix starts Wine's desktop process, which stays for the server's
# lifetime: started from a dialog test, it would keep that test's output pipe open and CTest would
# wait on it until the timeout. So the desktop is started once, with no pipe of CTest's at hand.
add_test(NAME Win32DialogTest.Desktop
         COMMAND ${TALVERIN_HOST_SHELL} -c "exec \"$0\" \"$1\" --gtest_filter=Win32DialogDesktop.* </dev/null >/dev/null 2>&1"
                 ${TALVERIN_WINE_RUN} $<TARGET_FILE:Win32DialogTest>)
talverin_add_windows_test_properties(Win32DialogTest.Desktop DIALOG)
set_tests_properties(Win32DialogTest.Desktop PROPERTIES FIXTURES_SETUP win32_desktop
                     FAIL_REGULAR_EXPRESSION "")

add_test(NAME Win32DialogTest.Behaviour COMMAND Win32DialogTest --gtest_filter=Rows/Win32DialogBehaviour.*)
add_test(NAME Win32DialogTest.Look COMMAND Win32DialogTest --gtest_filter=Win32Dialog.*:Win32Pictures.*)
talverin_add_windows_test_properties(Win32DialogTest.Behaviour Win32DialogTest.Look DIALOG WINDOWS_DIRECTORY)
set_property(TEST Win32DialogTest.Behaviour Win32DialogTest.Look APPEND PROPERTY FIXTURES_REQUIRED win32_desktop)
# Without the display fixture, and with no display named: no window can be made.
add_test(NAME Win32DialogTest.WithoutDisplay COMMAND Win32DialogTest --gtest_filter=Win32DialogWithoutDisplay.*)
talverin_add_windows_test_properties(Win32DialogTest.WithoutDisplay)
set_property(TEST Win32DialogTest.WithoutDisplay APPEND PROPERTY ENVIRONMENT_MODIFICATION DISPLAY=unset:)
