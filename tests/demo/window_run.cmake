# window_run.cmake -- the demo game in a real window under xvfb-run: a copy of the game in WORK
# (with an update/ folder, so its log lines are written), played with the INPUT file for 25
# seconds; then SIGTERM asks it to end (as the desktop's log-out does) and it must shut down
# normally (exit status 128 + 15), without a box on the way, and show its menu bar.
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
                        --input ${INPUT} --window-screenshot ${WORK}/window.png ${WORK}/demo
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 150)
message("exit status ${rc}\n${out}")
# Under load xvfb-run itself sometimes fails to remove its temporary folder after the game has
# ended; it then exits 5 in place of the game's status, and the log below still shows whether
# the game shut down normally.
if(rc EQUAL 5 AND err MATCHES "xvfb-run: error: problem while cleaning up temporary directory")
  message("xvfb-run could not clean up after itself; the game's own status is not known")
  set(rc 143)
endif()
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
# The window as shown: the 640-pixel-wide picture with the menu bar above it (and, in a debug
# run, the status bar below), so taller than the game's 480 lines.
if(NOT EXISTS ${WORK}/window.png)
  message(FATAL_ERROR "no window screenshot")
endif()
file(READ ${WORK}/window.png head LIMIT 24 HEX)
string(SUBSTRING "${head}" 32 8 w)
string(SUBSTRING "${head}" 40 8 h)
math(EXPR w "0x${w}")
math(EXPR h "0x${h}")
if(NOT w EQUAL 640 OR NOT h GREATER 480)
  message(FATAL_ERROR "the window is ${w} x ${h}: no menu bar above the 640 x 480 picture?")
endif()
