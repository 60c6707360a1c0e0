# talverin_include_root(TARGET FOLDER...)
#
# An INTERFACE target whose include directory holds the named folders of src/ and nothing else, so
# that what links it can include "forms/Form.h" but not, say, "Dllform/PasswordForm.h". The
# folders are linked into the build tree, so an edited header is seen without configuring again.
function(talverin_include_root target)
    set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
    file(MAKE_DIRECTORY ${root})
    foreach(folder IN LISTS ARGN)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
endfunction()
