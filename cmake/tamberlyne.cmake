# Shared build rules of every module.

add_library(tam_options INTERFACE)
target_compile_options(tam_options INTERFACE -Wall -Wextra)
# Debug information is kept compressed: every test program links whole
# libraries, and uncompressed their debug sections fill tens of gigabytes.
target_compile_options(tam_options INTERFACE -gz)
target_link_options(tam_options INTERFACE -gz)
target_compile_definitions(tam_options INTERFACE _FILE_OFFSET_BITS=64)
# A library named on a link line but not used by it is left out of what the
# program needs, so every start does not map it.
target_link_options(tam_options INTERFACE -Wl,--as-needed)
# Code and data that nothing calls or reads are dropped at link time: the
# modules link whole static libraries, and unused parts would still be mapped
# at every start. The sanitizer builds keep everything, for their reports.
if(NOT TAM_SANITIZE AND NOT TAM_TSAN)
  target_compile_options(tam_options INTERFACE -ffunction-sections -fdata-sections)
  target_link_options(tam_options INTERFACE -Wl,--gc-sections)
  # The functions a start runs are laid out together, first in the text, so
  # a start faults in a few hundred kilobytes of each module rather than
  # pages scattered over all of it. The list comes from
  # scripts/start_order.sh; a function missing from it is only placed
  # after those that are listed.
  find_program(TAM_ORDERING_LLD NAMES ld.lld-16 ld.lld-17 ld.lld-18)
  if(TAM_ORDERING_LLD)
    # The compiler finds its "ld.lld" in the -B folder first.
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/ordering-lld")
    file(CREATE_LINK "${TAM_ORDERING_LLD}" "${CMAKE_BINARY_DIR}/ordering-lld/ld.lld" SYMBOLIC)
    set(TAM_START_ORDER "${CMAKE_CURRENT_LIST_DIR}/start-order.txt")
    # Relative relocations are packed too: the loader reads a few kilobytes
    # instead of half a megabyte of them at every start.
    target_link_options(tam_options INTERFACE "-B${CMAKE_BINARY_DIR}/ordering-lld/" -fuse-ld=lld
      "-Wl,--symbol-ordering-file=${TAM_START_ORDER}" -Wl,--no-warn-symbol-ordering
      -Wl,-z,pack-relative-relocs)
    set(TAM_START_LAYOUT "${CMAKE_CURRENT_LIST_DIR}/start-layout.ld")
    target_link_options(tam_options INTERFACE "-Wl,-T,${TAM_START_LAYOUT}")
  endif()
endif()

# tam_relink_on_start_order(DIR)
# Every program and shared library under DIR links again when the list of
# start functions or the layout of the start's code changes.
function(tam_relink_on_start_order dir)
  if(NOT TAM_START_ORDER)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${TAM_START_ORDER} ${TAM_START_LAYOUT})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tam_relink_on_start_order(${subdir})
  endforeach()
endfunction()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports impossible overlaps inside std::string's own copies.
  target_compile_options(tam_options INTERFACE -Wno-restrict)
endif()
if(TAM_SANITIZE OR TAM_TSAN)
  # The sanitizer builds are test builds: their reports need file and line,
  # not the locations of variables, and full debug information in every
  # whole-linked test program would take gigabytes.
  target_compile_options(tam_options INTERFACE -g1)
  # Their hundreds of whole-linked programs link in a third of the CPU time
  # with lld.
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TAM_HAVE_LLD)
  if(TAM_HAVE_LLD)
    target_link_options(tam_options INTERFACE -fuse-ld=lld)
  endif()
  # Instrumented code keeps a record with several addresses for every global
  # and every check, and each address is a relocation the loader applies:
  # written one by one they were a third of every program. Packed, they take
  # a few bits each (the newer lld, found in its -B folder first, packs them).
  find_program(TAM_PACKING_LLD NAMES ld.lld-16 ld.lld-17 ld.lld-18)
  if(TAM_PACKING_LLD)
    file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/packing-lld")
    file(CREATE_LINK "${TAM_PACKING_LLD}" "${CMAKE_BINARY_DIR}/packing-lld/ld.lld" SYMBOLIC)
    target_link_options(tam_options INTERFACE "-B${CMAKE_BINARY_DIR}/packing-lld/" -fuse-ld=lld
                        -Wl,-z,pack-relative-relocs)
  endif()
  # The static libraries list their objects rather than holding copies of
  # them: a test build's objects are gigabytes already.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
  # The test programs and benchmarks take the libraries they would link
  # whole, and those of the layers below the player, from shared copies (see
  # tam_link_whole): each copy is on disk once instead of in hundreds of
  # programs. The globals each module keeps for itself are then ordinary
  # symbols, so that a program and its copies keep one of each between them,
  # as one statically linked program did; the plug-ins keep theirs private
  # by their link (--exclude-libs, -Bsymbolic).
  set(TAM_SHARED_TEST_COPIES ON)
  target_compile_definitions(tam_options INTERFACE TAM_MODULE_LOCAL=)
endif()
if(TAM_SANITIZE)
  # The code under test is optimised once (-O1 in place of the build type's
  # -O2): instrumented, it compiles in about three quarters of the time, and
  # the tests wait on peers and clocks far more than they compute. The test
  # programs' own -O0 still comes after it.
  foreach(flags CMAKE_C_FLAGS_RELEASE CMAKE_C_FLAGS_RELWITHDEBINFO CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELWITHDEBINFO)
    string(REGEX REPLACE "-O[23s]( |$)" "-O1\\1" ${flags} "${${flags}}")
  endforeach()
  target_compile_options(tam_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                               -fno-sanitize-recover=undefined)
  target_link_options(tam_options INTERFACE -fsanitize=address,undefined)
endif()
if(TAM_TSAN)
  target_compile_options(tam_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tam_options INTERFACE -fsanitize=thread)
endif()

# tam_compile_for_size(TARGET MATCHING regex... [EXCEPT regex...])
# The target's units whose path (relative to the target's source folder)
# matches one of MATCHING and none of EXCEPT are compiled for size: code that
# runs once per start, to set a module up, need not be fast, and every page
# of it is read at every start. The size-compiled units come last in the
# library, so that a template both kinds instantiate is linked from a unit
# compiled for speed: the linker keeps the first copy it finds. The sanitizer
# builds keep one optimisation for all.
function(tam_compile_for_size target)
  cmake_parse_arguments(S "" "" "MATCHING;EXCEPT" ${ARGN})
  if(TAM_SANITIZE OR TAM_TSAN)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  list(JOIN S_MATCHING "|" matching)
  list(JOIN S_EXCEPT "|" except)
  set(fast)
  set(small)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} OUTPUT_VARIABLE absolute)
    file(RELATIVE_PATH relative ${folder} ${absolute})
    if(relative MATCHES "(${matching})" AND NOT (except AND relative MATCHES "(${except})"))
      list(APPEND small ${source})
    else()
      list(APPEND fast ${source})
    endif()
  endforeach()
  set_source_files_properties(${small} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Os)
  set_property(TARGET ${target} PROPERTY SOURCES ${fast} ${small})
endfunction()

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
  set_property(GLOBAL APPEND PROPERTY TAM_MODULE_LIBRARIES ${name})
  if(TAM_SHARED_TEST_COPIES)
    # Made once the folder has named every library the module links: the
    # outside ones are visible only from here.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tam_shared_copy ${name})")
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC tam_options ${M_DEPS})
endfunction()

# tam_tests(MODULE [DEPS lib...] [WHOLE lib...] [SOURCES file...])
# The module's tests: every *_test.cpp in a tests/ folder at or below the
# calling folder (folders with a CMakeLists.txt of their own belong to another
# module), with the .cpp files of every tests/support/ folder among them, link
# into one GoogleTest program, MODULE_tests. Linking one program per module
# rather than one per test file keeps a test build small and quick to link.
# CTest still runs every test on its own, in a process of its own.
#
# A test file that defines registering objects at file scope (service
# factories, configuration values and objects, advanced settings) changes what
# every other test of a shared program would find registered, so it keeps a
# program of its own, MODULE_<file name>.
#
# A test file under one of the folders of TAM_TSAN_TEST_FOLDERS (relative to
# the repository root) keeps a program of its own too; its tests carry the
# CTest label "tsan", and the target tam_tsan_tests builds every such program.
#
# SEPARATE names test files (without .cpp) that get a program of their own
# as well, for tests that need services of a later module which the module's
# other tests must not find registered.
#
# UNPRIVILEGED names test files (without .cpp) whose tests need a permission
# to be refused: they get a program of their own, which CTest runs through
# scripts/run_unprivileged.sh, as the user nobody when the tests run as root.
#
# DEPS are linked into every program, WHOLE are linked whole into every
# program (their services register themselves), SOURCES are added to every
# program. MODULE_TEST_PROGRAMS names the programs in the caller's scope.
function(tam_tests module)
  set(${module}_TEST_PROGRAMS "" PARENT_SCOPE)
  if(NOT TAM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "DEPS;WHOLE;SOURCES;SEPARATE;UNPRIVILEGED" ${ARGN})
  file(GLOB_RECURSE candidates CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(tests)
  set(support)
  foreach(source IN LISTS candidates)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    if(NOT "/${relative}" MATCHES "/tests/")
      continue()
    endif()
    # Skip files of nested modules.
    get_filename_component(dir ${source} DIRECTORY)
    set(nested FALSE)
    while(NOT dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      if(EXISTS ${dir}/CMakeLists.txt)
        set(nested TRUE)
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(nested)
      continue()
    endif()
    if("/${relative}" MATCHES "/tests/(.*/)?support/[^/]+$")
      list(APPEND support ${source})
    elseif(source MATCHES "_test\\.cpp$")
      list(APPEND tests ${source})
    endif()
  endforeach()

  set(shared)
  set(programs)
  set(threaded_programs)
  foreach(test_source IN LISTS tests)
    file(STRINGS ${test_source} registering
         REGEX "^(static )?(const )?[A-Za-z_:]*(factory|cfg_[a-z_]+|config_[a-z]+_value|advconfig_[a-z_]+|userAgentPart)[A-Za-z_:]*(<|[ ]+[A-Za-z_])")
    get_filename_component(test_name ${test_source} NAME_WE)
    file(RELATIVE_PATH from_root ${CMAKE_SOURCE_DIR} ${test_source})
    set(threaded FALSE)
    foreach(folder IN LISTS TAM_TSAN_TEST_FOLDERS)
      if(from_root MATCHES "^${folder}/")
        set(threaded TRUE)
      endif()
    endforeach()
    if(registering OR threaded OR test_name IN_LIST T_SEPARATE OR test_name IN_LIST T_UNPRIVILEGED)
      set(target ${module}_${test_name})
      add_executable(${target} ${test_source})
      tam_takes_shared_copies(${target})
      list(APPEND programs ${target})
      if(test_name IN_LIST T_UNPRIVILEGED)
        # CTest starts the program, for its list of tests too, through this
        # command.
        set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                                                   ${CMAKE_SOURCE_DIR}/scripts/run_unprivileged.sh)
      endif()
      if(threaded)
        list(APPEND threaded_programs ${target})
        set_property(GLOBAL APPEND PROPERTY TAM_TSAN_PROGRAMS ${target})
      endif()
    else()
      list(APPEND shared ${test_source})
    endif()
  endforeach()
  if(shared)
    add_executable(${module}_tests ${shared})
    tam_takes_shared_copies(${module}_tests)
    list(APPEND programs ${module}_tests)
  endif()

  # The module's own helpers are compiled once for all its programs; a
  # module with one program compiles them into it, where that program may
  # give them definitions of its own.
  list(LENGTH programs program_count)
  foreach(target IN LISTS programs)
    if(program_count GREATER 1)
      tam_test_support(${target} USING ${module} ${T_DEPS} ${T_WHOLE} FILES ${support})
    else()
      target_sources(${target} PRIVATE ${support})
    endif()
    tam_test_support(${target} USING ${module} ${T_DEPS} ${T_WHOLE} FILES ${T_SOURCES})
    # The whole module is linked so that its service factories, which register
    # themselves from global constructors, are present even when no test refers to them.
    target_link_libraries(${target} PRIVATE ${module} ${T_DEPS} ${T_WHOLE} GTest::gtest GTest::gmock GTest::gtest_main)
    tam_link_whole(${target} ${module} ${T_WHOLE})
    tam_test_code_flags(${target})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # A death test forks: with threads running, the child can inherit a lock
    # held by another thread and hang. The thread-safe style runs the test
    # afresh in a new process instead.
    set(labels)
    if(target IN_LIST threaded_programs)
      set(labels LABELS tsan)
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe ${labels})
  endforeach()
  set(${module}_TEST_PROGRAMS ${programs} PARENT_SCOPE)
endfunction()

# tam_test_code_flags(TARGET)
# What the code of test programs and their helpers is compiled with: the
# folders of the build and the sources, and no optimisation. Test code is
# compiled far more often than it runs, and at -O2 its GoogleTest expansions
# take three times as long to build. The code under test keeps the build
# type's flags.
function(tam_test_code_flags target)
  target_compile_definitions(${target} PRIVATE TAM_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                               TAM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# tam_test_support(TARGET [USING lib...] FILES file...)
# Adds test helpers (peers, temporary folders, fixtures) to the test program
# TARGET. Each file is compiled once for every program that names it, as an
# object library of its own, with the test programs' flags and the include
# paths and definitions of the USING libraries (those of the first program to
# name it). Every object is linked, so a helper that acts at load time keeps
# acting.
function(tam_test_support target)
  cmake_parse_arguments(S "" "" "USING;FILES" ${ARGN})
  foreach(source IN LISTS S_FILES)
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(MAKE_C_IDENTIFIER "tam_test_support_${relative}" objects)
    if(NOT TARGET ${objects})
      add_library(${objects} OBJECT ${source})
      target_link_libraries(${objects} PRIVATE tam_options ${S_USING} GTest::gtest GTest::gmock)
      target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR})
      tam_test_code_flags(${objects})
    endif()
    target_link_libraries(${target} PRIVATE ${objects})
  endforeach()
endfunction()

# tam_test_program(OUT MODULE TEST_NAME)
# The program of MODULE that holds the test file TEST_NAME (without .cpp): its
# own program where it has one, else the module's shared one; empty when tests
# are not built.
function(tam_test_program out module test_name)
  if(TARGET ${module}_${test_name})
    set(${out} ${module}_${test_name} PARENT_SCOPE)
  elseif(TARGET ${module}_tests)
    set(${out} ${module}_tests PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# tam_link_whole(TARGET LIB...)
# Puts every object of each static library into TARGET, ahead of the normal
# link, so that objects which only register themselves (service factories,
# configuration variables) are kept. TARGET must also link the libraries
# normally, for their own dependencies. A library named again is skipped.
#
# A program of tam_takes_shared_copies in a sanitizer build only records the
# libraries here; tam_link_shared_copies links them at the end of the
# configuration.
function(tam_link_whole target)
  get_target_property(linked ${target} TAM_WHOLE_LIBRARIES)
  get_target_property(copies ${target} TAM_SHARED_COPIES)
  foreach(lib IN LISTS ARGN)
    # A library put in whole twice would define every symbol twice.
    if(linked AND lib IN_LIST linked)
      continue()
    endif()
    set_property(TARGET ${target} APPEND PROPERTY TAM_WHOLE_LIBRARIES ${lib})
    list(APPEND linked ${lib})
    if(copies AND TAM_SHARED_TEST_COPIES)
      continue()
    endif()
    # One SHELL: option per library: CMake folds repeated plain options into
    # one, which would leave every library but the first outside the pair.
    target_link_options(${target} PRIVATE
                        "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
    add_dependencies(${target} ${lib})
  endforeach()
endfunction()

# What the system ships: the player, its components, helpers and bridge. The
# target tam_all builds all of them (run.sh builds it), and cmake --install
# puts each under TAM_INSTALL_FOLDER in the place it has under the build's
# bin/ folder. The player looks for everything it loads or starts in its own
# folder (components/ for the components), so the installed tree works as
# the build's does, with bin/tamberlyne a link to the program in it.
add_custom_target(tam_all)
set(TAM_INSTALL_FOLDER lib/tamberlyne)

# tam_ship(TARGET...)
# Adds programs and libraries to what the system ships. Call it once the
# target's output folder is set.
function(tam_ship)
  foreach(target IN LISTS ARGN)
    add_dependencies(tam_all ${target})
    set_property(TARGET ${target} PROPERTY TAM_SHIPPED ON)
    if(COMMAND tam_ui_runpath_as_installed)
      tam_ui_runpath_as_installed(${target})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    else()
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    endif()
    if(NOT folder)
      set(folder ${CMAKE_BINARY_DIR}/bin)
    endif()
    file(RELATIVE_PATH below ${CMAKE_BINARY_DIR}/bin ${folder})
    if(below MATCHES "^\\.\\.")
      message(FATAL_ERROR "${target} is shipped but built outside bin/ (${folder})")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${TAM_INSTALL_FOLDER}/${below}
                              LIBRARY DESTINATION ${TAM_INSTALL_FOLDER}/${below})
  endforeach()
endfunction()

# tam_takes_shared_copies(TARGET)
# Marks a test program or benchmark whose whole-linked libraries, and the
# libraries of the layers below the player that it links, come from shared
# copies in the sanitizer builds (TAM_SHARED_TEST_COPIES). The libraries of
# the player and the plug-ins that it links without --whole-archive stay
# static: a copy would bring every one of their self-registering objects.
function(tam_takes_shared_copies target)
  set_property(TARGET ${target} PROPERTY TAM_SHARED_COPIES ON)
  set_property(GLOBAL APPEND PROPERTY TAM_SHARED_COPY_PROGRAMS ${target})
endfunction()

# tam_static_closure(OUT TARGET)
# The static libraries of this build that TARGET links, directly or through
# other libraries.
function(tam_static_closure out target)
  set(result)
  set(seen)
  get_target_property(pending ${target} LINK_LIBRARIES)
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(NOT item OR item MATCHES "^::@" OR item MATCHES "^\\$<" OR NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$")
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND result ${item})
    endif()
    get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
    if(more)
      list(APPEND pending ${more})
    endif()
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# tam_shared_copy(LIB)
# LIB_test_copy, tests/lib/libLIB_test_copy.so: every object of the static
# library LIB, linked with the outside libraries LIB names and none of this
# build's: what it needs of those it finds in the program that loads it.
# Called in LIB's folder, at its end (tam_module).
function(tam_shared_copy lib)
  if(TARGET ${lib}_test_copy)
    return()
  endif()
  set(empty ${CMAKE_BINARY_DIR}/tam_test_copy_empty.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  # Built only for the programs that take it.
  add_library(${lib}_test_copy SHARED EXCLUDE_FROM_ALL ${empty})
  set(outside)
  get_target_property(links ${lib} LINK_LIBRARIES)
  foreach(item IN LISTS links)
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(NOT item OR item MATCHES "^::@" OR item MATCHES "^\\$<")
      continue()
    endif()
    if(TARGET ${item})
      # A static library from outside (GoogleTest) stays with the program:
      # two copies of it would keep two sets of its globals.
      get_target_property(imported ${item} IMPORTED)
      get_target_property(type ${item} TYPE)
      if(NOT imported OR type STREQUAL "STATIC_LIBRARY")
        continue()
      endif()
      list(APPEND outside ${item})
    elseif(item MATCHES "^[A-Za-z0-9_]+$")
      # A library of a module defined later is no target yet: dropped once
      # it is one.
      list(APPEND outside "$<$<NOT:$<TARGET_EXISTS:${item}>>:${item}>")
    elseif(NOT item MATCHES "[.]a$")
      list(APPEND outside ${item})
    endif()
  endforeach()
  get_target_property(folder ${lib} BINARY_DIR)
  target_link_libraries(${lib}_test_copy PRIVATE tam_options ${outside})
  target_link_options(${lib}_test_copy PRIVATE
                      "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
  add_dependencies(${lib}_test_copy ${lib})
  set_target_properties(${lib}_test_copy PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lib
                        LINK_DEPENDS ${folder}/lib${lib}.a)
endfunction()

# tam_link_shared_copies()
# Links every program of tam_takes_shared_copies, once all are defined: the
# libraries it names whole, then those of platform/, foundation/, sdk/ and
# uilib/ it links, each from its shared copy (the layers below the player
# register nothing at load time, so a copy loads what the static link would
# have). The encoders' libraries stay static unless named whole: a copy of
# one brings the media libraries of all its members, and with them libsoxr,
# into programs whose code opens libsoxr only when it first resamples. The copies go on the link line ahead of every object and
# library, so that no member of their static libraries is pulled in beside
# them, and in reverse order, since the loader starts the last one first: the
# layers below start first, lowest first, and are finished last, after the
# objects above them that use their statics; the whole libraries then start
# in the order the static link gave them. Where the program uses
# libtamberlyne-ui.so, the parts inside it keep coming from it.
function(tam_link_shared_copies)
  if(NOT TAM_SHARED_TEST_COPIES)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY TAM_SHARED_COPY_PROGRAMS)
  get_property(ui_parts GLOBAL PROPERTY TAM_UI_SHARED_PARTS)
  # Every library of the build in the order the modules defined them, the
  # ones below first.
  get_property(modules GLOBAL PROPERTY TAM_MODULE_LIBRARIES)
  foreach(program IN LISTS programs)
    get_target_property(whole ${program} TAM_WHOLE_LIBRARIES)
    get_target_property(uses_ui ${program} TAM_USES_UI_LIBRARY)
    if(NOT whole)
      set(whole)
    endif()
    set(whole_copied)
    foreach(lib IN LISTS whole)
      if(uses_ui AND lib IN_LIST ui_parts)
        target_link_options(${program} PRIVATE
                            "SHELL:-Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive")
        add_dependencies(${program} ${lib})
      else()
        list(APPEND whole_copied ${lib})
      endif()
    endforeach()
    tam_static_closure(closure ${program})
    set(lower)
    foreach(lib IN LISTS modules)
      if(NOT lib IN_LIST closure OR lib IN_LIST whole OR (uses_ui AND lib IN_LIST ui_parts))
        continue()
      endif()
      get_target_property(folder ${lib} SOURCE_DIR)
      file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
      if(folder MATCHES "^(platform|foundation|sdk|uilib)(/|$)")
        list(APPEND lower ${lib})
      endif()
    endforeach()
    set(copied ${lower} ${whole_copied})
    if(NOT copied)
      continue()
    endif()
    list(REVERSE copied)
    set(files)
    foreach(lib IN LISTS copied)
      add_dependencies(${program} ${lib}_test_copy)
      list(APPEND files ${CMAKE_BINARY_DIR}/tests/lib/lib${lib}_test_copy.so)
    endforeach()
    list(JOIN files " " file_list)
    target_link_options(${program} PRIVATE
                        "SHELL:-Wl,--push-state,--no-as-needed ${file_list} -Wl,--pop-state")
    set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${files})
    set_property(TARGET ${program} APPEND PROPERTY BUILD_RPATH ${CMAKE_BINARY_DIR}/tests/lib)
  endforeach()
endfunction()
