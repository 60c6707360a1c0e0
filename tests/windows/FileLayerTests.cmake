# The Win32 file layer's own tests: faults of reads and replaces, names, the lock, and writers at
# once. Their helper processes are one program beside the tests.
add_executable(file_layer_child FileLayerChild.cpp)
target_link_libraries(file_layer_child PRIVATE talverin_profile talverin_warnings)

add_library(file_layer_test_support STATIC FileLayerSupport.cpp)
target_link_libraries(file_layer_test_support PUBLIC gtest PRIVATE talverin_warnings)

talverin_add_windows_test(file_layer_tests
    FileLayerTest.cpp
    FileLayerConcurrencyTest.cpp
    LIBS talverin_profile file_layer_test_support
    TIMEOUT 180)
add_dependencies(file_layer_tests file_layer_child)
