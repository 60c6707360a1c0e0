# talverin_add_frontend(NAME SOURCES sources... [LIBRARIES libraries...])
#
# A front-end module: loaded by the library with dlopen, it links nothing of the library and sees
# only the forms layer's headers. It exports its factory alone, as exports/frontend.map lists it,
# and every symbol it needs must resolve when it is linked. Whoever builds the library gets the
# module with it, and it is installed with it.
set(TALVERIN_FRONTEND_MAP ${PROJECT_SOURCE_DIR}/exports/frontend.map)

# The modules live in a directory of their own below the library's, private to it: nothing else
# links them, and no linker or loader search path walks it. The build tree lays them out as the
# install does, so the library finds them the same way in both.
set(TALVERIN_MODULE_SUBDIR talverin)
set(TALVERIN_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/${TALVERIN_MODULE_SUBDIR})
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/forms/posix/FrontEndLoader.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             TALVERIN_MODULE_SUBDIR="${TALVERIN_MODULE_SUBDIR}")

# A module shares the forms' classes with the library only through their headers: the typeinfo
# that UBSan's vptr check asks for lives in the library, out of the module's reach.
set(TALVERIN_MODULE_OPTIONS
    $<$<OR:$<BOOL:${TALVERIN_SANITIZE}>,$<BOOL:${TALVERIN_BUILD_FUZZERS}>>:-fno-sanitize=vptr>)

function(talverin_add_frontend name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "talverin_add_frontend(${name} SOURCES ... [LIBRARIES ...])")
    endif()
    add_library(${name} MODULE ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE ${TALVERIN_MODULE_OPTIONS})
    target_link_libraries(${name} PRIVATE talverin_forms_headers ${ARG_LIBRARIES} talverin_warnings)
    target_link_options(${name} PRIVATE -Wl,--version-script=${TALVERIN_FRONTEND_MAP} -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES
        LINK_DEPENDS ${TALVERIN_FRONTEND_MAP}
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${TALVERIN_MODULE_SUBDIR})
    add_dependencies(talverin ${name})
    install(TARGETS ${name} LIBRARY DESTINATION ${TALVERIN_MODULE_INSTALL_DIR})
endfunction()
