# window_run.cmake -- the demo game in a real window under xvfb-run: a copy of the game in WORK
# (with an update/ folder, so its log lines are written), played with the INPUT file for 25
# seconds; then SIGTERM asks it to end (as the desktop's log-out does) and it must shut down
# normally (exit status 128 + 15), without a box on the way.
#   cmake -DVELKIN=... -DGAME=... -DXVFB_RUN=... -DWORK=... -DINPUT=... -P window_run.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${GAME}/ DESTINATION ${WORK}/demo PATTERN savedata EXCLUDE)
file(WRITE ${WORK}/demo/update/note.txt "debug run\n")
# preferences and the instance lock of this run alone (a killed run leaves its preferences
# marked "ended abnormally", and the next run would ask about it)
set(ENV{XDG_CONFIG_HOME} ${WORK}/config)
set(ENV{XDG_RUNTIME_DIR} ${WORK})
set(ENV{SDL_AUDIODRIVER} dummy)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND ${XVFB_RUN} -a -s "-screen 0 1024x768x24" timeout --preserve-status -s TERM 25 ${VELKIN} --log-stdout
                        --input ${INPUT} ${WORK}/demo
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 150)
message("exit status ${rc}\n${out}")
if(NOT rc EQUAL 143)
  message(FATAL_ERROR "exit code ${rc}\n${err}")
endif()
foreach(line "demo: title at" "demo: new game" "demo: page 3 at" "velkin: shutdown done")
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${line}\" in the log\n${err}")
  endif()
endforeach()
if(out MATCHES "\\[box\\]" OR err MATCHES "\\[box\\]|ERROR")
  message(FATAL_ERROR "a box or an error\n${err}")
endif()
