# Shared build rules of every module.

add_library(tam_options INTERFACE)
target_compile_options(tam_options INTERFACE -Wall -Wextra)
target_compile_definitions(tam_options INTERFACE _FILE_OFFSET_BITS=64)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's own copies.
  target_compile_options(tam_options INTERFACE -Wno-restrict)
endif()
if(TAM_SANITIZE)
  target_compile_options(tam_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(tam_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAM_TSAN)
  target_compile_options(tam_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tam_options INTERFACE -fsanitize=thread)
endif()

# tam_module(NAME [DEPS ...] [SOURCES_GLOB dir...])
# A static library built from every .cpp in the calling folder (and the named
# subfolders), with the repository root on the include path, so headers are
# included as "foundation/zcl/stringLite.h".
function(tam_module name)
  cmake_parse_arguments(M "" "" "DEPS;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(sub IN LISTS M_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.c)
    list(APPEND sources ${more})
  endforeach()
  if(NOT sources)
    # A module whose first sources are still to come builds as an empty library.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tam_options ${M_DEPS})
endfunction()

# tam_tests(MODULE [DEPS ...] [DIR dir])
# One test program per tests/*_test.cpp file, each linked with the module and
# GoogleTest, discovered by CTest. One program per file keeps a failing build of
# one test file from hiding the others.
function(tam_tests module)
  if(NOT TAM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "DIR" "DEPS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${T_DIR}/support/*.cpp)
  foreach(test_source IN LISTS tests)
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${module}_${test_name})
    add_executable(${target} ${test_source} ${support})
    # The whole module is linked so that its service factories, which register
    # themselves from global constructors, are present even when no test refers to them.
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    tam_link_whole(${target} ${module})
    target_compile_definitions(${target} PRIVATE TAM_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                                 TAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # A death test forks: with threads running, the child can inherit a lock
    # held by another thread and hang. The thread-safe style runs the test
    # afresh in a new process instead.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe)
  endforeach()
endfunction()

# tam_link_whole(TARGET LIB...)
# Puts every object of each static library into TARGET, ahead of the normal
# link, so that objects which only register themselves (service factories,
# configuration variables) are kept. TARGET must also link the libraries
# normally, for their own dependencies.
function(tam_link_whole target)
  foreach(lib IN LISTS ARGN)
    # One SHELL: option per library: CMake folds repeated plain options into
    # one, which would leave every library but the first outside the pair.
    target_link_options(${target} PRIVATE
                        "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
    add_dependencies(${target} ${lib})
  endforeach()
endfunction()
