# Shared target settings: warnings, sanitizers and the Shift-JIS execution character set.
#
# Libraries run one way (docs/developing.md): each links only the libraries below it, so an
# executable names the topmost library it needs and gets the rest through it.

# Narrow string literals are Shift-JIS (CP932) at run time: the engine's messages are
# written in the source as the player reads them and stored as the engine shows them.
# gcc does this itself; clang knows no execution character set but UTF-8, so a clang build
# compiles copies of the sources whose narrow literals are rewritten to the same bytes
# (cmake/SjisCopies.cmake).
# (The rewriting tool is built in every build: tests/charset checks it against gcc.)
add_executable(velkin-sjis-literals ${CMAKE_CURRENT_LIST_DIR}/sjis_literals.cpp)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VELKIN_CHARSET_FLAGS -finput-charset=UTF-8 -fexec-charset=CP932)
else()
  set(VELKIN_CHARSET_FLAGS)
  include(${CMAKE_CURRENT_LIST_DIR}/SjisCopies.cmake)
endif()

# A fuzzing build (clang) gives every engine library libFuzzer's coverage instrumentation.
set(VELKIN_COVERAGE_FLAGS)
if(VELKIN_FUZZ)
  set(VELKIN_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
endif()

function(velkin_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${VELKIN_CHARSET_FLAGS} ${VELKIN_COVERAGE_FLAGS})
  target_link_options(${target} PUBLIC ${VELKIN_COVERAGE_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(COMMAND velkin_sjis_copies)
    velkin_sjis_copies(${target})
  endif()
  if(VELKIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# velkin_library(NAME [DEPS...]): a static library made of every .cpp in this folder, linking
# the libraries below it that it uses (DEPS: velkin_* targets and system libraries).
function(velkin_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(velkin_${name} STATIC ${srcs})
  velkin_target_options(velkin_${name})
  if(ARGN)
    target_link_libraries(velkin_${name} PUBLIC ${ARGN})
  endif()
endfunction()

# velkin_executable_links(TARGET LIBRARY...): an engine program or test with the shared
# settings, linking the given libraries (and through them what lies below).
function(velkin_executable_links target)
  velkin_target_options(${target})
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()
