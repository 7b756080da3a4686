# Installs the built library into a temporary prefix, checks that it exports only what host/exports.map
# names, runs the installed qzconvert without the loader's path, and builds and runs a small C program
# against the library through pkg-config and through the CMake package.
# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DNM=... -DVERSION=... -P InstallTest.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

file(GLOB_RECURSE libraries "${prefix}/*/libqzdochandler.so")
list(LENGTH libraries count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one installed libqzdochandler.so, found: ${libraries}")
endif()
get_filename_component(libdir "${libraries}" DIRECTORY)
foreach(header qzdochandler/qzdochandler.h qzdochandler/version.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "${header} is not installed")
  endif()
endforeach()

# Only the entry points of the version script are exported.
if(NOT NM)
  find_program(NM nm REQUIRED)
endif()
run("${NM}" -D --defined-only "${libraries}")
string(REPLACE "\n" ";" symbols "${run_output}")
foreach(line IN LISTS symbols)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "^.* " "" name "${line}")
  if(NOT name MATCHES "^(qz_|TaveloLib_|TaveloDoc_|TaveloPage_|TaveloRender_)")
    message(FATAL_ERROR "exported symbol outside the version script: ${name}")
  endif()
endforeach()

# The installed converter finds its libraries through its own run path: the loader's path is unset.
set(qzconvert "${prefix}/bin/qzconvert")
if(NOT EXISTS "${qzconvert}")
  message(FATAL_ERROR "qzconvert is not installed")
endif()
file(WRITE "${WORK_DIR}/hello.txt" "Hello from the installed converter\n")
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH "${qzconvert}" "${WORK_DIR}/hello.txt" "${WORK_DIR}/hello.pdf")
file(READ "${WORK_DIR}/hello.pdf" head LIMIT 5 HEX)
if(NOT head STREQUAL "255044462d")
  message(FATAL_ERROR "the installed qzconvert wrote no PDF")
endif()

set(program "${SOURCE_DIR}/host/tests/install/program.c")

# Through pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pcfiles "${prefix}/*/qzdochandler.pc")
get_filename_component(pcdir "${pcfiles}" DIRECTORY)
run(${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${pcdir}" "${PKG_CONFIG}" --cflags --libs qzdochandler)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
if(NOT flags MATCHES "-I${prefix}")
  message(FATAL_ERROR "pkg-config's Cflags do not point into the prefix: ${flags}")
endif()
run("${C_COMPILER}" "${program}" -o "${WORK_DIR}/program-pkgconfig" -Wl,--no-as-needed ${flags})
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/program-pkgconfig" "${VERSION}")
message(STATUS "pkg-config: ${run_output}")

# Through the CMake package.
file(COPY "${program}" "${SOURCE_DIR}/host/tests/install/CMakeLists.txt" DESTINATION "${WORK_DIR}/consumer")
run(${CMAKE_COMMAND} -S "${WORK_DIR}/consumer" -B "${WORK_DIR}/consumer-build" "-DCMAKE_PREFIX_PATH=${prefix}"
    "-DCMAKE_C_COMPILER=${C_COMPILER}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/consumer-build")
run(${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" "${WORK_DIR}/consumer-build/program" "${VERSION}")
message(STATUS "CMake package: ${run_output}")
