# Compares the layout of an NE file, as `ne.py dump` reads it back, with the expected one:
#   cmake -DPYTHON=python3 -DNE_TOOL=ne.py -DFILE=file -DEXPECTED=layout.txt -P CheckLayout.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(COMMAND ${PYTHON} ${NE_TOOL} dump ${FILE} RESULT_VARIABLE status OUTPUT_VARIABLE layout
                ERROR_VARIABLE error)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read ${FILE}: ${error}")
endif()
file(READ ${EXPECTED} expected)
if(NOT layout STREQUAL expected)
    # Line by line: each expected line missing with -, each line found instead with +.
    string(REPLACE "\n" ";" found_lines "${layout}")
    string(REPLACE "\n" ";" expected_lines "${expected}")
    set(difference "")
    foreach(line IN LISTS expected_lines)
        if(NOT line IN_LIST found_lines)
            string(APPEND difference "-${line}\n")
        endif()
    endforeach()
    foreach(line IN LISTS found_lines)
        if(NOT line IN_LIST expected_lines)
            string(APPEND difference "+${line}\n")
        endif()
    endforeach()
    message(FATAL_ERROR "${FILE} is not laid out as expected:\n${difference}(the order differs when "
                        "nothing is listed)")
endif()
message(STATUS "${FILE}: laid out as expected")
