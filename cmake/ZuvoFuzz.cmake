# libFuzzer targets (clang only), built when ZUVO_FUZZ is ON.
#
# zuvo_fuzz_target(name SOURCES ... LIBS ... CORPUS dir [SECONDS n])
#   Builds `name` with -fsanitize=fuzzer and adds a CTest test `name` (label "fuzz") that runs it for
#   about n seconds (default 10) over a fresh copy of the seed corpus in the build tree, so that the
#   inputs it finds never land in the source tree. Crash inputs are kept in <build>/<name>_artifacts/.
#   The project libraries named in LIBS are compiled for coverage (-fsanitize=fuzzer-no-link) so that
#   the fuzzer sees their branches; anything linking them links the matching runtime. Without
#   ZUVO_SANITIZE they also get Address + UndefinedBehavior sanitizers, like the fuzz target.
#   With ZUVO_FUZZ OFF the function builds nothing.
#
# Run as a script (cmake -DZUVO_FUZZ_RUN=ON -DFUZZER=... -DCORPUS=... -DWORK=... -DSECONDS=... -P this file)
# it performs one such bounded run.

if(CMAKE_SCRIPT_MODE_FILE AND ZUVO_FUZZ_RUN)
  file(REMOVE_RECURSE "${WORK}" "${WORK}_artifacts")
  file(MAKE_DIRECTORY "${WORK}" "${WORK}_artifacts")
  file(COPY "${CORPUS}/" DESTINATION "${WORK}")
  execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
            "-artifact_prefix=${WORK}_artifacts/" "${WORK}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${FUZZER} failed (${rc}); inputs in ${WORK}_artifacts/")
  endif()
  return()
endif()

set(ZUVO_FUZZ_MODULE "${CMAKE_CURRENT_LIST_FILE}")

if(ZUVO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZUVO_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(ZUVO_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "ZUVO_FUZZ does not combine with ZUVO_SANITIZE=thread")
  endif()
endif()

function(zuvo_fuzz_target name)
  cmake_parse_arguments(ZF "" "CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ZUVO_FUZZ)
    return()
  endif()
  if(NOT ZF_CORPUS OR NOT IS_DIRECTORY "${ZF_CORPUS}")
    message(FATAL_ERROR "zuvo_fuzz_target(${name}): CORPUS must name a directory")
  endif()
  if(NOT ZF_SECONDS)
    set(ZF_SECONDS 10)
  endif()

  set(sanitizers "")
  set(extra -fno-omit-frame-pointer)
  if(NOT ZUVO_SANITIZE)
    set(sanitizers ",address,undefined")
    list(APPEND extra -fno-sanitize-recover=undefined)
  endif()

  foreach(lib IN LISTS ZF_LIBS)
    if(NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    get_target_property(imported ${lib} IMPORTED)
    get_target_property(type ${lib} TYPE)
    if(imported OR NOT type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
      continue()
    endif()
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link${sanitizers} ${extra})
    target_link_options(${lib} INTERFACE -fsanitize=fuzzer-no-link${sanitizers})
  endforeach()

  add_executable(${name} ${ZF_SOURCES})
  target_link_libraries(${name} PRIVATE ${ZF_LIBS})
  # One target that builds every fuzzer, so a run can build just those.
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
  add_dependencies(fuzz_targets ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer${sanitizers} ${extra})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer${sanitizers})

  set(work "${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DZUVO_FUZZ_RUN=ON "-DFUZZER=$<TARGET_FILE:${name}>" "-DCORPUS=${ZF_CORPUS}"
            "-DWORK=${work}" "-DSECONDS=${ZF_SECONDS}" -P "${ZUVO_FUZZ_MODULE}")
  math(EXPR timeout "${ZF_SECONDS} * 3 + 30")
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()
