# qz_library(<name> [TEST_ONLY] [DEPENDS <libs>...] [PUBLIC_LIBS <libs>...] [TEST_LIBS <libs>...])
# One engine library per directory: include/<name>/ public headers, src/ implementation,
# tests/ GoogleTest sources built into one test program per library. A TEST_ONLY library serves the
# tests alone: it is built only with the tests and never becomes part of the shipped engine.
set(QZ_ENGINE_LIBRARIES "" CACHE INTERNAL "")

# The corpus of real documents that integration tests read by path: this option, else the environment's
# QZ_CORPUS_DIR, else the shared directory beside the checkout, wherever the checkout was cloned to.
set(QZ_CORPUS_DIR "" CACHE PATH "Directory of real documents used by the tests")
if(NOT QZ_CORPUS_DIR)
  foreach(candidate "$ENV{QZ_CORPUS_DIR}" "${PROJECT_SOURCE_DIR}/../shared/corpus")
    if(candidate AND EXISTS "${candidate}/MANIFEST.tsv")
      # The real path: checkouts at different places then compile the same definition, and share ccache.
      get_filename_component(candidate "${candidate}" REALPATH)
      set(QZ_CORPUS_DIR "${candidate}" CACHE PATH "Directory of real documents used by the tests" FORCE)
      break()
    endif()
  endforeach()
endif()
if(NOT QZ_CORPUS_DIR)
  message(STATUS "No document corpus found: the tests that read it are skipped")
endif()

function(qz_library name)
  cmake_parse_arguments(QZ "TEST_ONLY" "" "DEPENDS;PUBLIC_LIBS;TEST_LIBS" ${ARGN})
  if(QZ_TEST_ONLY AND NOT QZ_BUILD_TESTS)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(qz_${name} STATIC ${sources})
  target_include_directories(qz_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(qz_${name} PUBLIC ${QZ_DEPENDS} ${QZ_PUBLIC_LIBS})
  if(QZ_TEST_ONLY)
    target_compile_definitions(qz_${name} PRIVATE QZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               QZ_CORPUS_DIR="${QZ_CORPUS_DIR}")
  else()
    set(QZ_ENGINE_LIBRARIES ${QZ_ENGINE_LIBRARIES} qz_${name} CACHE INTERNAL "")
  endif()

  if(QZ_BUILD_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                 ${CMAKE_CURRENT_SOURCE_DIR}/tests)
      target_link_libraries(${name}_tests PRIVATE qz_${name} ${QZ_TEST_LIBS} GTest::gtest GTest::gtest_main
                            GTest::gmock Threads::Threads)
      # The checkout's own path reaches the tests through the test-support library (qz_test::sourceDir),
      # so that test objects do not differ between checkouts and ccache serves them to every one.
      target_compile_definitions(${name}_tests PRIVATE QZ_CORPUS_DIR="${QZ_CORPUS_DIR}")
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()
