// thread.h -- script threads, call frames and the state the interpreter and the frame loop
// share. Used inside the VM and by the save subsystem (which snapshots threads).
#pragma once
#include "vm/vm.h"
#include <string>

struct ReadMarks;
struct ScriptObject;

constexpr int kMaxFrames = 256;

struct CallFrame {
    const uint8_t* pc;              // next byte to read; null when cut short by termination
    int32_t localsBase;
    int32_t stackTop;               // entries in use
    int32_t discard;                // set in the caller's frame by the call instructions
    int32_t line;
    const uint8_t* leftTarget;      // click clauses
    const uint8_t* rightTarget;
    const uint8_t* middleTarget;
    const uint8_t* exitTarget;
    const uint8_t* finallyTarget;
    ReadMarks* readMarks;           // null = not looked up yet; kNoReadMarks = the object has none
    int32_t wakeTime;               // 0 = not waiting, -1 = waiting without end, else frame time to wake
    uint32_t waitStamp;             // presented-frame counter when a wait began
};
inline ReadMarks* const kNoReadMarks = reinterpret_cast<ReadMarks*>(intptr_t(-1));

struct ScriptThread {
    int32_t depth;                  // index of the current frame
    int32_t id;                     // the main thread has id 0
    int32_t varCount, varCapacity;  // thread-scope variables
    int32_t stackCapacity;
    ScriptThread* parent;           // creator of a child thread
    ScriptThread* prev;
    ScriptThread* next;
    Value* vars;
    Value* stack;
    CallFrame frames[kMaxFrames];
    void* textLists[2];             // per-thread text-output records of the text subsystem
    const uint8_t* exitRoutine;     // on-exit routine, 0 = none
    int32_t termination;            // 0 running, 1 requested, 2 finally blocks, 3 exit routine due, 4 in it, -1 finished
    int32_t leftClick, rightClick, middleClick;   // pending clicks (time stamp, 0 = none)
};

// Yield states that end a thread's turn.
enum YieldState { YIELD_NONE = 0, YIELD_TURN = 1, YIELD_LOAD = 2, YIELD_WAIT = 4, YIELD_END = 5 };

extern ScriptThread* g_thread;      // current thread
extern CallFrame* g_frame;          // its current frame, frames[depth]
extern int g_yield;                 // yield state of the running turn
#ifdef VELKIN_STEP_LIMIT
extern uint64_t g_vmStepBudget;     // fuzzing builds: instructions left before every turn ends at once
#endif
extern ScriptThread* g_threadList;  // newest first
extern int g_threadCount;

ScriptThread* NewScriptThread(int32_t id);   // id < 0: automatic
void ResetThread(ScriptThread* t);
void ReleaseThread(ScriptThread* t);
void MakeCurrent(ScriptThread* t);
void PushFrame(ScriptThread* t);
ScriptThread* FindThread(int32_t id);
bool ThreadExists(const ScriptThread* t);    // t is still in the thread list
// Grows t's value stack by 256 entries (pushes do this when the top reaches capacity - 8).
void StackGrow(ScriptThread* t);
// Called by ResetThread for every thread reset or released: the per-thread text records are
// dropped by their owner through it (the event registrations through DropThreadEvents).
extern void (*g_textOnThreadReset)(ScriptThread* t);

// Interpreter: runs the current thread until the yield state is non-zero. A thread whose
// termination state has become negative is released before RunThread returns (g_thread is
// then null; the yield state is 5 when it was the main thread), so callers must check that
// a thread still exists (ThreadExists) after its turn.
void RunThread(ScriptThread* t);

// Performs the return instruction for the current frame now (a built-in that entered a frame
// it cannot run, such as an object without entry point, returns from it at once).
void VmReturnNow();
// Shift-JIS comparison by character codes (a double-byte character as lead x 256 + trail),
// ASCII letters folded to lower case when foldCase: negative, 0 or positive.
int SjisCompare(const char* a, const char* b, bool foldCase);
// Live string and array blocks (leak checks).
uint32_t LiveBlockCount();

// State the interpreter shares with the frame loop and the built-ins.
extern std::string g_alwaysReadList; // always-read object list (upper case), set by set_always_read
// Stops the current thread after a fault in its bytecode (reported already): it is marked
// finished and released at the end of the instruction.
void ThreadFault(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Hooks for the other subsystems' parts of the instruction set (null = nothing happens).
extern void (*g_textHook)(const char* bytes, int len);        // 0x840: append message text
extern void (*g_messageHook)();                               // 0x841: show the pending message
extern void (*g_controlHook)(const char* bytes, int len);     // 0x842: a message control code
// Source-position log (debug mode): restarted by the message code at each new message.
void SourceLogRestart(const char* objectName, int line);
void SourceLogAppend(const char* bytes, int len);   // the message text, and its line breaks
const char* SourceLogText();

// Built-in dispatch for the call instructions (0x834 keep, 0x835 discard).
void CallBuiltin(uint32_t id, int argc, bool keep);
