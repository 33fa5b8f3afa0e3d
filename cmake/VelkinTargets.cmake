# Shared target settings: warnings, sanitizers, the Shift-JIS execution character set,
# and the link group that ties the subsystem libraries together.

set(VELKIN_LIBS velkin_platform velkin_vm velkin_save velkin_storage velkin_graphics
    velkin_text velkin_sound velkin_host velkin_mahjong velkin_resources)

# Narrow string literals are Shift-JIS (CP932) at run time: the engine's messages are
# written in the source as the player reads them and stored as the engine shows them.
set(VELKIN_CHARSET_FLAGS -finput-charset=UTF-8 -fexec-charset=CP932)

function(velkin_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra ${VELKIN_CHARSET_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(VELKIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                           -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# velkin_library(NAME [DEPS...]): a static library made of every .cpp in this folder.
function(velkin_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(velkin_${name} STATIC ${srcs})
  velkin_target_options(velkin_${name})
  if(ARGN)
    target_link_libraries(velkin_${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Subsystems call each other through their headers in both directions (the host starts the
# VM, the VM reads host settings), so executables link all of them as one group.
function(velkin_link_engine target)
  velkin_target_options(${target})
  string(JOIN "," _group ${VELKIN_LIBS})
  target_link_libraries(${target} PRIVATE "$<LINK_GROUP:RESCAN,${_group}>")
endfunction()
