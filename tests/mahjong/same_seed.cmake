# same_seed.cmake -- the mahjong sample with one seed plays the same hand twice, and the seeds
# 1 to 6 do not all play the same hand.
#   cmake -DVELKIN=... -DGAME=... -DHOME_DIR=... -P same_seed.cmake
function(play seed out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env XDG_CONFIG_HOME=${HOME_DIR}/mahjong-config
                          XDG_RUNTIME_DIR=${HOME_DIR} ${VELKIN} --headless --log-stdout --seed ${seed} ${GAME}
                  OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "seed ${seed}: exit code ${rc}\n${text}\n${err}")
  endif()
  string(REGEX MATCHALL "mahjong: [^\n]*" lines "${text}")
  if(NOT lines MATCHES "hand over")
    message(FATAL_ERROR "seed ${seed}: the hand did not end\n${text}\n${err}")
  endif()
  string(REPLACE ";" " | " joined "${lines}")
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

play(11 first)
play(11 second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "seed 11 played two different hands:\n${first}\n---\n${second}")
endif()
set(seen "")
foreach(seed 1 2 3 4 5 6)
  play(${seed} lines)
  list(APPEND seen "${lines}")
endforeach()
list(REMOVE_DUPLICATES seen)
list(LENGTH seen n)
if(n LESS 2)
  message(FATAL_ERROR "six seeds played one and the same hand")
endif()
