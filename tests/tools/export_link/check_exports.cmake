# Builds a tiny program against a module definition, as the program's own build does: orxrc
# makes the module record, the compiler compiles and links it with the program. A definition
# that exports a function the program does not define as a window procedure must fail the
# build, with the function's name in the message; one that exports only what it defines builds.
#
# cmake -DORXRC=... -DCXX=... -DPLATFORM_INCLUDE=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_exports.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/empty.rc" "")

# build(NAME EXPORTS RESULT OUTPUT): a module exporting EXPORTS (lines of the .def), built and linked.
function(build name exports result_var output_var)
    file(WRITE "${WORK_DIR}/${name}.def" "NAME ${name}\nEXPORTS\n${exports}")
    execute_process(
        COMMAND "${ORXRC}" --script "${WORK_DIR}/empty.rc" --def "${WORK_DIR}/${name}.def" --function ProgramModule
                --output "${WORK_DIR}/${name}_module.cpp"
        RESULT_VARIABLE rc_result ERROR_VARIABLE rc_errors)
    if(NOT rc_result EQUAL 0)
        message(FATAL_ERROR "orxrc failed for ${name}: ${rc_errors}")
    endif()
    execute_process(
        COMMAND "${CXX}" -std=c++20 "-I${PLATFORM_INCLUDE}" "${SOURCE_DIR}/program.cpp" "${WORK_DIR}/${name}_module.cpp"
                -o "${WORK_DIR}/${name}"
        RESULT_VARIABLE build_result OUTPUT_VARIABLE out ERROR_VARIABLE errors)
    set(${result_var} "${build_result}" PARENT_SCOPE)
    set(${output_var} "${out}${errors}" PARENT_SCOPE)
endfunction()

build(complete "  DEFINEDPROC @1\n  RENAMED=DEFINEDPROC @2\n" result output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "a module exporting only what the program defines did not build:\n${output}")
endif()

foreach(missing MISSINGPROC NOTAWINDOWPROC)
    build(without_${missing} "  DEFINEDPROC @1\n  ${missing} @2\n" result output)
    if(result EQUAL 0)
        message(FATAL_ERROR "exporting ${missing}, which the program does not define as a window procedure, built")
    endif()
    if(NOT output MATCHES "${missing}")
        message(FATAL_ERROR "the failed build does not name ${missing}:\n${output}")
    endif()
endforeach()
message(STATUS "an export the program does not define fails the build, naming it")
