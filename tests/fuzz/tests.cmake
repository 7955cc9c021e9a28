# libFuzzer targets, built with -DQV_FUZZ=ON under clang and AddressSanitizer (target
# qv_fuzz_targets), in a build of their own or beside the tests of an AddressSanitizer build. Each
# target is one source with LLVMFuzzerTestOneInput and a seed corpus in fuzz/corpus/<corpus>/; the
# list of targets, with their corpora, goes to fuzz_targets.txt in the build folder, from which
# scripts/fuzz runs each for a bounded time (a folder configured without them holds no list: the
# top folder's configuration removes it first).
if(NOT QV_FUZZ)
  return()
endif()
set(QV_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz_targets.txt)

add_custom_target(qv_fuzz_targets)
file(WRITE ${QV_FUZZ_LIST} "")

# qv_fuzz_cover(<target>): the code of <target> and of every library of this project it links
# gives libFuzzer its coverage feedback, and is optimised (a fuzz target's worth is the inputs it
# runs in its time). Only that code: in an AddressSanitizer build the tests' own sources and the
# simulated devices no fuzz target links are compiled as they would be without the fuzz targets;
# what the fuzz targets link (the SDK, qv_netns_guard, qv_sim and the storage and GigE devices) is
# compiled so for the tests as well. A link this walk cannot see into stops the configuration
# rather than leave code blind: a generator expression other than these two, a library named
# rather than a target (a fuzz target takes the sanitizer runtime into itself, so a library of
# this project would not even load), a file of this build.
function(qv_fuzz_cover target)
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    set(target ${aliased})
  endif()
  get_property(covered GLOBAL PROPERTY QV_FUZZ_COVERED)
  get_target_property(imported ${target} IMPORTED)
  if(target IN_LIST covered OR imported)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_COVERED ${target})
  set(libraries "")
  set(sources "")
  get_target_property(type ${target} TYPE)
  set(properties INTERFACE_LINK_LIBRARIES)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link $<$<CONFIG:Debug>:-O1>)
    list(APPEND properties LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
  endif()
  foreach(property ${properties})
    get_target_property(links ${target} ${property})
    if(links)
      list(APPEND libraries ${links})
    endif()
  endforeach()
  foreach(item IN LISTS sources)
    if(item MATCHES "^\\$<TARGET_OBJECTS:([^<>]+)>$")
      qv_fuzz_cover(${CMAKE_MATCH_1})
    elseif(item MATCHES "\\$<")
      message(FATAL_ERROR "${target} compiles ${item}: the fuzz targets' coverage cannot follow it")
    endif()
  endforeach()
  foreach(item IN LISTS libraries)
    if(item MATCHES "^\\$<(TARGET_OBJECTS|LINK_ONLY):([^<>]+)>$")
      set(item ${CMAKE_MATCH_2})
    elseif(item MATCHES "\\$<")
      message(FATAL_ERROR "${target} links ${item}: the fuzz targets' coverage cannot follow it")
    endif()
    string(FIND "${item}" "${CMAKE_BINARY_DIR}/" in_build)
    if(TARGET ${item})
      qv_fuzz_cover(${item})
    elseif(item MATCHES "::")
      # An imported target of another folder's scope (JPEG::JPEG): not this project's code.
    elseif(item MATCHES "(^|,)-l" OR in_build GREATER -1 OR NOT item MATCHES "^[-/]")
      message(FATAL_ERROR "${target} links ${item}: the fuzz targets' coverage cannot follow it")
    endif()
  endforeach()
endfunction()

# qv_add_fuzz_target(<name> <source> <corpus folder> [libraries...])
function(qv_add_fuzz_target name source corpus)
  add_executable(${name} ${source} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/QuietLog.cpp)
  target_link_libraries(${name} PRIVATE qv_netns_guard qvsdk_static ${ARGN})
  # libFuzzer's driver brings the C++ library in ahead of a shared sanitizer runtime, which must
  # come first: a fuzz target takes the runtime into itself.
  target_link_options(${name} PRIVATE -fsanitize=fuzzer -static-libsan)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZ_TARGETS ${name})
  add_dependencies(qv_fuzz_targets ${name})
  file(APPEND ${QV_FUZZ_LIST}
    "${name} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${corpus}\n")
endfunction()

# The walk runs once the whole project is declared, so that it sees every link of every library,
# those added after a fuzz target too.
function(qv_fuzz_cover_targets)
  get_property(targets GLOBAL PROPERTY QV_FUZZ_TARGETS)
  foreach(target ${targets})
    qv_fuzz_cover(${target})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qv_fuzz_cover_targets)

# Every object a fuzz target links carries the tracing and is optimised (checked in the build's
# own commands, which only Ninja lists).
if(CMAKE_GENERATOR MATCHES "Ninja")
  add_test(NAME fuzz_coverage COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/CheckFuzzCoverage.sh
                                      ${CMAKE_MAKE_PROGRAM} ${CMAKE_BINARY_DIR})
endif()

qv_add_fuzz_target(fuzz_upgrade_file fuzz/FuzzUpgradeFile.cpp upgrade_file)
qv_add_fuzz_target(fuzz_jedec fuzz/FuzzJedec.cpp jedec)
qv_add_fuzz_target(fuzz_param_file fuzz/FuzzParamFile.cpp param_file)
qv_add_fuzz_target(fuzz_storage_image fuzz/FuzzStorageImage.cpp storage_image qv_sim_storage)
qv_add_fuzz_target(fuzz_lsc_table fuzz/FuzzLscTable.cpp lsc_table)
qv_add_fuzz_target(fuzz_discovery fuzz/FuzzDiscovery.cpp discovery)
# The GigE targets move into a network namespace of their own before they start, though both
# run in-process: the GVSP receiver on a port of the fuzzer's in its socket's place, the GVCP
# channel through a transport backend to the simulated camera's firmware.
qv_add_fuzz_target(fuzz_gvsp fuzz/FuzzGvsp.cpp gvsp qv_sim_gige qv_gige_own_netns)
target_include_directories(fuzz_gvsp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gige)
target_sources(fuzz_gvsp PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWorld.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWorldChecks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWirePort.cpp)
# The world judges the receiver and is not what is fuzzed: neither its edges nor its comparisons
# (the pool it scans after every turn above all) are traced. As coverage they would double the
# features of every world input, whose bookkeeping costs the fuzzer more time than the receiver
# takes, and steer it by the world's branches rather than the receiver's.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWorld.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWorldChecks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gige/GvspWirePort.cpp PROPERTIES
  COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp,inline-8bit-counters,pc-table,trace-pc-guard,indirect-calls)
qv_add_fuzz_target(fuzz_gvcp fuzz/FuzzGvcp.cpp gvcp qv_sim_gige_imx290
  qv_gige_own_netns)
