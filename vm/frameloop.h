// frameloop.h -- the frame loop, its time and skip state, the host hooks it calls, events and the
// VM-side services (debug log, debugger link, read marks, variable watch) the host drives.
#pragma once
#include <cstdint>
#include <string>

struct ScriptThread;

// ---- what the host gives the frame loop ------------------------------------------------
// Every hook defaults to a harmless no-op, so the VM runs headless (tests, benchmarks).
enum MouseButton { MB_LEFT = 0, MB_RIGHT = 1, MB_MIDDLE = 2 };

struct FrameHooks {
    void (*present)();                    // present the screen (composition and painting)
    void (*pollInput)();                  // refresh the input snapshot
    bool (*pumpMessages)();               // false: a quit message arrived (the program ends)
    int (*runSystemRequest)();            // the pending system request; 2 asks for a load
    bool (*minimised)();
    bool (*cursorShown)();
    void (*updateCursor)();
    uint32_t (*takeClick)(int button);    // time stamp of a click at most 60 ms old, taken once; 0 none
    bool (*skipKeyHeld)();                // the read-text skip key (Ctrl)
    bool (*autoKeyHeld)();                // the auto-advance key
    bool (*rightButtonDown)();
    bool (*ctrlDown)();
    void (*beforeDialog)();               // before a box appears
    void (*foreground)();                 // bring the window to the foreground
    const char* (*windowTitle)();         // caption of the boxes
    bool (*skipWithoutDrawingAllowed)();
    void (*setClickFilter)(int mask, int count);
    void (*dropAccept)(int flag);
    const char* (*droppedFile)();
    void (*volumeDialog)();
    void (*speedDialog)();
    // Text-entry dialog: true with the edited text on OK.
    bool (*enterString)(const char* title, const char* prompt, const char* initial, std::string& out);
    void (*statusText)(const char* text); // status-bar text (variable watch)
    void (*shutdown)();                   // the host's clean-up before exit_program ends the process
    void (*openUrl)(const char* url);
    void (*keepSoundState)();             // end_all_threads with k != 0: keep the sound state over the next reset
    // The idle sleep: what the screen still wants (-2 a pass at once, 0 a frame at the next
    // paced time, -1 nothing), and the wait itself (up to ms, ended early by input).
    int (*idleDue)();
    void (*idleWait)(int ms);
};
extern FrameHooks g_frameHooks;
void ResetFrameHooks();                   // every hook back to its no-op

// ---- loop state ------------------------------------------------------------------------
struct SkipState {
    bool all;              // skip all
    bool readText;         // read-text skip
    bool autoAdvance;
    bool autoAllowed;      // the script's permission for auto-advance
    bool withoutDrawing;   // skip without drawing (implies skip all)
    int disabled;          // skip-disabled counter
};
extern SkipState g_skip;
extern uint32_t g_frameTime;        // time stamp of the current pass
extern uint32_t g_presentedFrames;  // presented-frame counter
extern bool g_catchUp;
extern bool g_stopFlag;             // return to title
extern int g_alreadyRead;           // already-read flag of the line instruction
extern bool g_redrawRequest;
extern bool g_initRunActive;        // "$init@GLOBAL" is running: registrations become permanent

uint32_t FrameClock();              // the timer under the time scale
void SetTimeScale(float x);
bool SkipTest();                    // whether the engine is skipping now (with its side effects)
bool SkipActive();                  // the skip conditions without side effects
void SkipAllOff();
void ResetLoopState();              // fresh state for tests and VM start
// The VM reset's part: catch-up, time scale, skip-disabled counter and always-read list.
void ResetVmTiming();

// Runs passes until 2 (load a saved game) or 5 (all threads ended, return to title).
int FrameLoop();
// One pass; returns 0 to go on, else the loop's result. For tests and benchmarks.
int FramePass();
// Termination processing of the frame loop (children, finally blocks, on-exit routines).
void ProcessTermination();
// Runs the current (main) thread until it yields for good: the "$init@GLOBAL" run. At the end
// every registration made so far becomes permanent.
void RunInitialisation();

// ---- events ----------------------------------------------------------------------------
// The arguments are the argc top values of the current stack (first argument on top).
// allThreads: every registration front to end; else only into thread `thread` (end to front).
// keep: an int 0 is left on the caller's stack.
void RaiseEvent(uint32_t hash, int argc, bool keep, bool allThreads = true, int32_t thread = -1);
void RegisterEvent(int32_t thread, uint32_t hash, const uint8_t* handler, bool first);
void UnregisterEvent(int32_t thread, uint32_t hash, const uint8_t* handler);
void DropThreadEvents(int32_t thread);    // non-permanent registrations of a thread (thread reset)
void MakeRegistrationsPermanent();
void DropTemporaryEvents();               // every registration that is not permanent (VM reset)
void FreeAllEvents();                     // shutdown: permanent ones too
int EventRegistrationCount();
// Names of the events the engine raises (docs/events.md).
constexpr const char* kStartupEvent = "$on_start@EVENT";

// Thread termination helpers.
void RequestTermination(ScriptThread* t);  // state 0 -> 1

// ---- debug log, watch, debugger link, read marks ---------------------------------------
void DebugLogLine(const char* text);       // one line in "debugout.log" (debug mode)
void RefreshWatch(bool force = false);     // variable watch text to the status bar
std::string WatchText(const char* list);   // the watch text of a space-separated name list

// Debugger link. The endpoint for /DEBUG:<n> is the abstract Unix stream socket "\0velkin-debug-<n>".
bool DebuggerAttach(const char* commandLine);   // true when a debugger answered
bool DebuggerAttachTo(const std::string& endpoint);
bool DebuggerActive();
void DebuggerLine(int line);
void DebuggerPoll();                             // handle pending debugger messages
void DebuggerDetach();                           // sends the exit message and closes the link
std::string DebuggerEndpoint(long long n);

// Read marks file "savedata\velkin_readmark.vss" under SaveFolder().
void LoadReadMarks();
void SaveReadMarks();                      // writes, then releases the list
void FreeReadMarks();
bool LoadReadMarksFrom(const char* path);
bool SaveReadMarksTo(const char* path);
std::string ReadMarksPath();
