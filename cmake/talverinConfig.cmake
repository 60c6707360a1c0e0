# find_package(talverin): the imported target talverin::talverin, the shared library libtalverin.so
# with the include directory of talverin.h. A host links it and calls the procedures it declares;
# the front-end modules are the library's own business and are found by it at run time.
include(${CMAKE_CURRENT_LIST_DIR}/talverinTargets.cmake)
