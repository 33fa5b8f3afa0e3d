// script_fixture.h -- the text fixture with a fresh script machine: the message hooks in place,
// a stepped clock (10 ms a pass), a main thread, and scripts compiled from source.
#pragma once
#include "../vmrt/fixture.h"
#include "text_fixture.h"
#include "tests/support/compile.h"
#include "vm/thread.h"

struct TextScriptTest : TextTest {
    ScriptThread* mainThread = nullptr;
    void (*soundVoiceStart)(const char*, int, bool) = nullptr;
    void SetUp() override
    {
        TextTest::SetUp();
        ClearVm();
        plat_set_clock_step(10);
        plat_set_box_answer(0);
        text_install_hooks();
        soundVoiceStart = g_textSoundHooks.voiceStart;
        g_textSoundHooks.voiceStart = [](const char* name, int loop, bool fromInstruction) {
            Voices().push_back(std::string(name) + (loop ? "/loop" : "") + (fromInstruction ? "/direct" : ""));
        };
        Voices().clear();
        mainThread = NewScriptThread(0);
        MakeCurrent(mainThread);
    }
    void TearDown() override
    {
        ClearVm();
        plat_set_clock_step(0);
        g_textSoundHooks.voiceStart = soundVoiceStart;
        TextTest::TearDown();
    }
    static std::vector<std::string>& Voices() { static std::vector<std::string> v; return v; }
    // Compiles the source and points the main thread (a new one when the last has ended) at its
    // entry point.
    void Start(const std::string& src)
    {
        ScriptObject* o = CompileAndLoad("text_test", src);
        ASSERT_NE(o, nullptr);
        ASSERT_GE(o->entryOffset, 0);
        if (!ThreadExists(mainThread)) mainThread = NewScriptThread(0);   // the last script ended
        MakeCurrent(mainThread);
        g_frame->pc = o->code + o->entryOffset;
    }
    // Frame-loop passes until the loop returns (its result) or maxPasses have run (0).
    static int Run(int maxPasses = 2000)
    {
        for (int i = 0; i < maxPasses; ++i)
            if (int r = FramePass()) return r;
        return 0;
    }
    static int32_t Global(const char* name)
    {
        Value* v = VarFindEngineWide(NameHash((std::string(name) + "@GLOBAL").c_str()));
        return v ? int32_t(v->payload) : 0;   // as a script reads a variable never set
    }
    static std::string GlobalText(const char* name)
    {
        Value* v = VarFindEngineWide(NameHash((std::string(name) + "@GLOBAL").c_str()));
        return v && v->type == VT_STRING ? StrText(v->payload) : "<none>";
    }
    // The console events' names, registered by scripts.
    static constexpr const char* kHandlers = R"(
$on_open(_a, _b) { @opened += 1; }
$on_close(_a, _b) { @closed += 1; }
$on_wrote(_page, _x, _y, _w, _h, _nowait) { @lines += 1; @lx = _x; @ly = _y; @lw = _w; @lh = _h; @lnowait = _nowait; }
$on_cls() { @cls += 1; }
$on_skip() { @skipped += 1; }
$on_name(_name$) { @name$ = _name$; }
$on_crlf() { @crlf += 1; }
$on_pause() { @paused += 1; }
$on_g(_a, _b) { @g = _a * 100 + _b; }
$on_x(_s$) { @x$ = _s$; }
$register() {
    event_register("CONSOLE_ON", hashof($on_open));
    event_register("CONSOLE_OFF", hashof($on_close));
    event_register("CONSOLE_WROTE", hashof($on_wrote));
    event_register("CONSOLE_CLS", hashof($on_cls));
    event_register("CONSOLE_SKIP_J2WA000", hashof($on_skip));
    event_register("NAME_DISP", hashof($on_name));
    event_register("CRLF", hashof($on_crlf));
    event_register("PAUSE", hashof($on_pause));
    event_register("GAIZI_OUT", hashof($on_g));
    event_register("X_CONTROL", hashof($on_x));
}
)";
};
