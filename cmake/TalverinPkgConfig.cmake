# pkg-config's description of the library, talverin.pc, for a host that links it.
#
# Under a system prefix (/usr, /usr/local) it names its prefix as it is, as Debian's files do, so
# that pkg-config leaves out the directories the compiler searches anyway and prints -ltalverin
# alone. Under any other prefix it is relocatable: its prefix is taken from where it lies, so a
# tree installed to a scratch directory, or moved, still describes itself.
#
# The prefix is known for certain only when the install runs (`cmake --install --prefix` may
# differ from the configured one), so the installed file is written then, from the same template.
# The build tree's copy is the relocatable one.

file(RELATIVE_PATH _talverin_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" _talverin_pc_to_prefix "${_talverin_pc_to_prefix}")
set(TALVERIN_PC_PREFIX "\${pcfiledir}/${_talverin_pc_to_prefix}")
set(TALVERIN_PC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/talverin.pc.in)

# talverin_install_pc(): installs talverin.pc into the library directory's pkgconfig/, in the form
# its install prefix calls for. Called after the library's own install rules.
function(talverin_install_pc)
    install(CODE "
        set(PROJECT_VERSION [[${PROJECT_VERSION}]])
        set(CMAKE_INSTALL_LIBDIR [[${CMAKE_INSTALL_LIBDIR}]])
        set(CMAKE_INSTALL_INCLUDEDIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
        if(CMAKE_INSTALL_PREFIX MATCHES [[^/usr(/local)?/?$]])
            string(REGEX REPLACE [[/$]] [[]] TALVERIN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        else()
            file(RELATIVE_PATH _to_prefix \"\${CMAKE_INSTALL_PREFIX}/\${CMAKE_INSTALL_LIBDIR}/pkgconfig\"
                 \"\${CMAKE_INSTALL_PREFIX}\")
            string(REGEX REPLACE [[/$]] [[]] _to_prefix \"\${_to_prefix}\")
            set(TALVERIN_PC_PREFIX \"\\\${pcfiledir}/\${_to_prefix}\")
        endif()
        set(_pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${CMAKE_INSTALL_LIBDIR}/pkgconfig/talverin.pc\")
        message(STATUS \"Installing: \${_pc} (prefix=\${TALVERIN_PC_PREFIX})\")
        configure_file([[${TALVERIN_PC_TEMPLATE}]] \"\${_pc}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_pc}\")
    ")
endfunction()
