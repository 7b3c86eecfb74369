# cmake -P script of the public-header test: dib/dib.h compiles alone as C++17 and C++20, and
# dib/dib_c.h as C11 and as C++17, with each compiler given (g++, clang++, gcc, clang), all
# warnings on and turned into errors. CXX_COMPILERS and C_COMPILERS are lists joined by commas.
function(compile_alone compiler language standard header)
    string(MAKE_C_IDENTIFIER "${header}_${standard}" name)
    set(source "${WORK_DIR}/${name}.${language}")
    file(WRITE "${source}" "#include \"${header}\"\nint main(void) { return 0; }\n")
    execute_process(
        COMMAND "${compiler}" -std=${standard} -Wall -Wextra -pedantic -Werror -fsyntax-only
                "-I${SOURCE_DIR}/dib/include" "-I${SOURCE_DIR}/platform/include" "${source}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(SEND_ERROR "${compiler} -std=${standard} ${header}:\n${output}")
    else()
        message(STATUS "${compiler} -std=${standard} ${header}: ok")
    endif()
endfunction()

string(REPLACE "," ";" CXX_COMPILERS "${CXX_COMPILERS}")
string(REPLACE "," ";" C_COMPILERS "${C_COMPILERS}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(compiler IN LISTS CXX_COMPILERS)
    foreach(standard c++17 c++20)
        compile_alone("${compiler}" cpp ${standard} dib/dib.h)
    endforeach()
    compile_alone("${compiler}" cpp c++17 dib/dib_c.h)
endforeach()
foreach(compiler IN LISTS C_COMPILERS)
    compile_alone("${compiler}" c c11 dib/dib_c.h)
endforeach()
