# Warnings and sanitizers shared by every target.
add_compile_options(-Wall -Wextra)

# Debug information is written compressed: every test program links most of the project, and
# uncompressed the build trees take several gigabytes each (line numbers in sanitizer reports and
# the debugger read it as before).
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
check_cxx_compiler_flag(-gz ZUVO_COMPILER_HAS_GZ)
check_linker_flag(CXX -gz ZUVO_LINKER_HAS_GZ)
if(ZUVO_COMPILER_HAS_GZ AND ZUVO_LINKER_HAS_GZ)
  add_compile_options(-gz)
  add_link_options(-gz)
endif()

if(ZUVO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ZUVO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# zuvo_library(name folder SOURCES ... DEPS ...): one library target per folder.
function(zuvo_library name)
  cmake_parse_arguments(ZL "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ZL_SOURCES})
  target_link_libraries(${name} PUBLIC ${ZL_PUBLIC} PRIVATE ${ZL_PRIVATE})
endfunction()
