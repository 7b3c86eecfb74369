# Steps shared by the install and package tests: run a command, check what a binary links, and
# build the example consumer against an installed prefix and run it.

function(run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${what} failed (${result}):\n${output}")
    endif()
    message(STATUS "${what}: ok")
endfunction()

# Fails unless every path (relative to root) exists.
function(expect_installed root)
    foreach(path IN LISTS ARGN)
        if(NOT EXISTS "${root}/${path}")
            message(FATAL_ERROR "not installed: ${path}")
        endif()
    endforeach()
endfunction()

# Fails when `binary` loads SDL2, itself or through a library it needs: BMP work needs no display.
function(expect_no_sdl2 binary)
    execute_process(COMMAND ldd "${binary}" RESULT_VARIABLE result OUTPUT_VARIABLE loaded ERROR_VARIABLE loaded)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd ${binary} failed:\n${loaded}")
    endif()
    if(loaded MATCHES "libSDL2")
        message(FATAL_ERROR "${binary} loads SDL2:\n${loaded}")
    endif()
endfunction()

# Fails when installed dibtool maps a shared C++ runtime or this build's shared libraries: it
# carries the DIB library, the core and the C++ runtime itself, for its start-up's sake.
function(expect_no_shared_cxx_runtime binary)
    execute_process(COMMAND ldd "${binary}" RESULT_VARIABLE result OUTPUT_VARIABLE loaded ERROR_VARIABLE loaded)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd ${binary} failed:\n${loaded}")
    endif()
    if(loaded MATCHES "libstdc\\+\\+|libgcc_s|liborx_")
        message(FATAL_ERROR "${binary} loads a shared C++ runtime or this build's libraries:\n${loaded}")
    endif()
endfunction()

# Builds one example consumer (`name`: consumer, C++17, or consumer_c, C11) from `source`
# against `prefix` with its CMake package, runs it and checks that it does not link SDL2.
function(build_and_run_with_cmake name source prefix work_dir)
    run_step("configure ${name}" "${CMAKE_COMMAND}" -S "${source}" -B "${work_dir}/build_${name}" -G "${GENERATOR}"
        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
        "-DCMAKE_C_COMPILER=${C_COMPILER}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}"
        "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
    run_step("build ${name}" "${CMAKE_COMMAND}" --build "${work_dir}/build_${name}" ${config_args})
    set(consumer "${work_dir}/build_${name}/${name}")
    if(CONFIG AND EXISTS "${work_dir}/build_${name}/${CONFIG}/${name}")
        set(consumer "${work_dir}/build_${name}/${CONFIG}/${name}")  # a multi-configuration generator
    endif()
    run_step("run ${name}" "${consumer}" "${work_dir}/${name}.bmp")
    expect_no_sdl2("${consumer}")
endfunction()

# Builds the example consumers (examples/consumer in C++17, examples/consumer_c in C11) against
# `prefix` with its CMake package and, when pkg-config is there, with the pkg-config file and no
# other flags; runs them and checks that none links SDL2. Installed dibtool reads what the C++
# consumer wrote.
function(build_and_run_consumer prefix work_dir)
    build_and_run_with_cmake(consumer "${CONSUMER_SOURCE}" "${prefix}" "${work_dir}")
    build_and_run_with_cmake(consumer_c "${CONSUMER_C_SOURCE}" "${prefix}" "${work_dir}")
    run_step("installed dibtool reads the consumer's file"
        "${prefix}/${BINDIR}/dibtool" info "${work_dir}/consumer.bmp")

    if(NOT PKG_CONFIG)
        return()
    endif()
    set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
    execute_process(COMMAND "${PKG_CONFIG}" --cflags --libs orx-dib RESULT_VARIABLE result OUTPUT_VARIABLE flags
                    ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "pkg-config orx-dib failed: ${error}")
    endif()
    if(flags MATCHES "-std=")
        message(FATAL_ERROR "pkg-config orx-dib gives a language standard: ${flags}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS} ${EXE_LINKER_FLAGS}")
    # The consumer chooses its own standard, as it would with any library: the oldest each
    # header serves.
    run_step("build consumer with pkg-config" "${CXX_COMPILER}" -std=c++17 ${extra} "${CONSUMER_SOURCE}/main.cpp"
        ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${work_dir}/consumer_pc")
    run_step("run consumer built with pkg-config" "${work_dir}/consumer_pc" "${work_dir}/blank_pc.bmp")
    expect_no_sdl2("${work_dir}/consumer_pc")
    separate_arguments(linker_flags UNIX_COMMAND "${EXE_LINKER_FLAGS}")
    run_step("build consumer_c with pkg-config" "${C_COMPILER}" -std=c11 -Wall -Wextra -pedantic -Werror
        ${linker_flags} "${CONSUMER_C_SOURCE}/main.c" ${flags} "-Wl,-rpath,${prefix}/${LIBDIR}"
        -o "${work_dir}/consumer_c_pc")
    run_step("run consumer_c built with pkg-config" "${work_dir}/consumer_c_pc" "${work_dir}/blank_c_pc.bmp")
endfunction()
