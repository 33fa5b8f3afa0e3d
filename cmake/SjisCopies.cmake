# Shift-JIS literals for compilers without -fexec-charset=CP932 (clang, used for fuzzing).
#
# Every engine target compiles a copy of each of its sources made by velkin-sjis-literals
# (cmake/sjis_literals.cpp), which turns the non-ASCII text of narrow literals into the
# Shift-JIS bytes gcc would store; the copies live under build/.../sjis/ with the same paths,
# and that folder comes first on the target's include path, so the copied headers (and the
# catalogue rows, *.def) are the ones it includes. A #line in each copy names the original,
# so diagnostics and debug information point at the real source. Targets that keep UTF-8
# literals (the compiler) never see the copies.

set(VELKIN_SJIS_DIR ${PROJECT_BINARY_DIR}/sjis)

# The headers and catalogue files of every source folder (a top-level folder with a
# CMakeLists.txt), copied by one target that each engine target waits for.
file(GLOB _sjis_dirs LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/*)
set(_sjis_headers)
foreach(d ${_sjis_dirs})
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${d} AND EXISTS ${PROJECT_SOURCE_DIR}/${d}/CMakeLists.txt)
    file(GLOB_RECURSE _h RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${d}/*.h ${PROJECT_SOURCE_DIR}/${d}/*.def ${PROJECT_SOURCE_DIR}/${d}/*.inc)
    foreach(h ${_h})
      get_filename_component(_dir ${VELKIN_SJIS_DIR}/${h} DIRECTORY)
      add_custom_command(OUTPUT ${VELKIN_SJIS_DIR}/${h}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
        COMMAND velkin-sjis-literals ${PROJECT_SOURCE_DIR}/${h} ${VELKIN_SJIS_DIR}/${h}
        DEPENDS ${PROJECT_SOURCE_DIR}/${h} velkin-sjis-literals VERBATIM)
      list(APPEND _sjis_headers ${VELKIN_SJIS_DIR}/${h})
    endforeach()
  endif()
endforeach()
add_custom_target(velkin_sjis_headers DEPENDS ${_sjis_headers})

# velkin_sjis_copies(TARGET): TARGET compiles the Shift-JIS copies of its sources.
function(velkin_sjis_copies target)
  get_target_property(srcs ${target} SOURCES)
  set(copies)
  foreach(s ${srcs})
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(abs MATCHES "\\.(cpp|c)$" AND NOT rel MATCHES "^\\.\\.")
      set(copy ${VELKIN_SJIS_DIR}/${rel})
      get_filename_component(_dir ${copy} DIRECTORY)
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
        COMMAND velkin-sjis-literals ${abs} ${copy}
        DEPENDS ${abs} velkin-sjis-literals VERBATIM)
      list(APPEND copies ${copy})
    else()
      list(APPEND copies ${s})
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${copies})
  target_include_directories(${target} BEFORE PRIVATE ${VELKIN_SJIS_DIR})
  add_dependencies(${target} velkin_sjis_headers)
endfunction()
