# The Win32 front-end's tests, included by this folder's CMakeLists.txt once its functions are
# defined: the dialog and the warning box on the Xvfb display, and the dialog without one.
add_executable(Win32DialogTest Win32DialogTest.cpp)
target_link_libraries(Win32DialogTest PRIVATE talverin_windows_test_support gtest_main talverin_core
                                              comctl32 talverin_warnings)
target_compile_definitions(Win32DialogTest PRIVATE
    TALVERIN_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")

add_test(NAME Win32DialogTest.Behaviour COMMAND Win32DialogTest --gtest_filter=Rows/Win32DialogBehaviour.*:Rows/Win32WarningBehaviour.*)
add_test(NAME Win32DialogTest.Look COMMAND Win32DialogTest --gtest_filter=Win32Dialog.*:Win32Pictures.*)
add_test(NAME Win32DialogTest.Hints COMMAND Win32DialogTest --gtest_filter=Paths/Win32DialogHints.*)
add_test(NAME Win32DialogTest.AtResolutions COMMAND Win32DialogTest --gtest_filter=Resolutions/Win32DialogAtResolution.*)
talverin_add_windows_test_properties(Win32DialogTest.Behaviour Win32DialogTest.Look
                                     Win32DialogTest.Hints Win32DialogTest.AtResolutions DIALOG WINDOWS_DIRECTORY)
# Without the display fixture a program runs with no display named: no window can be made.
add_test(NAME Win32DialogTest.WithoutDisplay COMMAND Win32DialogTest --gtest_filter=Win32DialogWithoutDisplay.*)
talverin_add_windows_test_properties(Win32DialogTest.WithoutDisplay)
