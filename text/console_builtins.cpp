// console_builtins.cpp -- the built-ins of the message console, the history and the voice log.
//
// Built-ins whose commands raise events (the clear, the window open and close, the replays)
// take their arguments off the stack and leave their result before the events are raised:
// raising one pushes the handler's frame onto the calling thread.
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "vm/thread.h"
#include <cstring>

// The raw ending: arguments off, the result (keep form), then the queued events.
static void RawFinish(int argc, int32_t result = 0)
{
    // The arguments must be read before this call, since they are gone from the stack once the
    // loop has run.
    for (int i = 0; i < argc; ++i) vm_pop();
    // Callers of RawFinish leave no result of their own; it is pushed here, and only when the call
    // keeps one.
    if (BiKeepsResult()) vm_push_int(result);
    console_flush_events();
}

// Passing true marks the command as coming from the script: Execute drops it during a replay, and
// otherwise records it in the history unless historySuspend is non-zero.
static void Command(const std::string& cmd)
{
    console_exec(cmd, true);
    console_flush_events();
}

// ---- console ---------------------------------------------------------------------------------

void bi_console_set(int)
{
    TextContext& c = g_console.ctx;
    // The context is written directly, not through a command, so the new area is not recorded in
    // the history and is applied during a replay too. A missing page falls back to the front
    // buffer, or to handle 0 without one.
    uint32_t page = uint32_t(BiInt(0));
    if (!page_find(page)) {
        ScriptError("console_set : ページが存在しません");
        Page* front = gfx_front_buffer();
        page = front ? front->handle : 0;
    }
    c.page = page;
    c.left = c.x = BiInt(1);
    c.top = c.y = BiInt(2);
    c.cwidth = BiInt(3);
    c.cheight = BiInt(4);
    vm_push_int(0);
}

void bi_console_color(int argc)
{
    // An omitted effect travels as 0xffffffff in the command text and is read back as -1.
    Command(console_number_command('c', {BiInt(0), argc > 1 ? BiInt(1) : -1}));
    vm_push_int(0);
}

void bi_console_font(int argc)
{
    int32_t h = argc > 1 ? BiInt(1) : 20;
    std::string face = BiStr(0);
    // A width or pitch of -1 lets SetFont derive it from the height: 20 gives width 10 and pitch
    // 25. The face follows the four ten-character numbers, and an empty one leaves the current
    // face in place.
    Command(console_number_command('f', {h, argc > 2 ? BiInt(2) : -1, argc > 3 ? BiInt(3) : -1, argc > 4 ? BiInt(4) : 0},
                                   face.c_str()));
    vm_push_int(0);
}

void bi_console_locate(int)
{
    Command(console_number_command('l', {BiInt(0), BiInt(1)}));
    vm_push_int(0);
}

void bi_console_cursor_set(int)
{
    // Unlike console_locate, this moves the cursor without a command, so the history does not see
    // it and a replay does not block it.
    g_console.ctx.x = BiInt(0);
    g_console.ctx.y = BiInt(1);
    vm_push_int(0);
}

void bi_console_clear(int argc)
{
    console_exec("w", true);
    RawFinish(argc);
}

void bi_message_window_open(int argc)
{
    // The event is queued only on the change from closed to open. During a replay the flag still
    // changes, but silently. A window opened here also keeps the message step from queuing its own
    // open event with 0, 0.
    if (!g_console.windowOpen && !g_console.replayMode)
        console_queue(kEvWindowOpen, {argc > 0 ? BiInt(0) : 0, argc > 1 ? BiInt(1) : 0});
    g_console.windowOpen = true;
    RawFinish(argc);
}

void bi_message_window_close(int argc)
{
    if (g_console.windowOpen && !g_console.replayMode)
        console_queue(kEvWindowClose, {argc > 0 ? BiInt(0) : 0, argc > 1 ? BiInt(1) : 0});
    g_console.windowOpen = false;
    RawFinish(argc);
}

void bi_message_window_is_open(int) { vm_push_int(g_console.windowOpen ? 1 : 0); }
void bi_message_nowait_on(int) { g_console.ctx.nowait = 1; vm_push_int(0); }
void bi_message_nowait_off(int) { g_console.ctx.nowait = 0; vm_push_int(0); }
// Relative to the console's left edge: x 100 with left 40 gives 60.
void bi_console_x(int) { vm_push_int(Wrap(int64_t(g_console.ctx.x) - g_console.ctx.left)); }
void bi_console_y(int) { vm_push_int(Wrap(int64_t(g_console.ctx.y) - g_console.ctx.top)); }
void bi_console_abs_x(int) { vm_push_int(g_console.ctx.x); }
void bi_console_abs_y(int) { vm_push_int(g_console.ctx.y); }
void bi_console_font_height(int) { vm_push_int(g_console.ctx.height); }
// The next command of any letter uses the flag up; it only has an effect if that command is "n"
// with the cursor at the top left corner.
void bi_newline_skip_once(int) { g_console.newlineSkipOnce = true; vm_push_int(0); }
void bi_page_text(int) { vm_push_string(g_console.pageText.c_str()); }

// ---- history -----------------------------------------------------------------------------------

void bi_history_suspend(int) { g_console.historySuspend += 1; vm_push_int(0); }
// Suspends nest: after two of them, one resume leaves the count at 1 and recording stays off.
void bi_history_resume(int) { g_console.historySuspend -= 1; vm_push_int(0); }

// Runs one replay step per turn by executing the same call again until history_replay_step returns
// false. The arguments stay on the stack until then, because the repeated call reads them again.
static void Replay(int argc)
{
    CallFrame* f = g_frame;
    if (history_replay_step(g_thread, BiInt(0))) {
        f->pc -= 8;   // onto the call again: opcode, identifier and argument count
        g_yield = YIELD_TURN;
        // Raised only after pc has been moved back, so that the script returns to the call when
        // the handlers are done.
        console_flush_events();
        return;
    }
    RawFinish(argc);
}

void bi_history_replay(int argc) { Replay(argc); }

void bi_history_replay_fast(int argc)
{
    // Set again on each pass, as the repeated call enters here: a replayed "w" or "p" command
    // clears nowait.
    g_console.ctx.nowait = 1;
    Replay(argc);
}

void bi_history_count_pages(int) { vm_push_int(history_count(1)); }
void bi_history_count_paragraphs(int) { vm_push_int(history_count(0)); }
void bi_history_back(int) { vm_push_int(history_back(BiInt(0))); }
// The mode is set before history_prev runs; the next and page variants do the same, while
// history_back leaves the mode as it was.
void bi_history_prev(int) { g_pageStartMode = 0; vm_push_int(history_prev(BiInt(0))); }
void bi_history_prev_page(int) { g_pageStartMode = 1; vm_push_int(history_prev(BiInt(0))); }
void bi_history_next(int) { g_pageStartMode = 0; vm_push_int(history_next(BiInt(0))); }
void bi_history_next_page(int) { g_pageStartMode = 1; vm_push_int(history_next(BiInt(0))); }
void bi_history_drop_last(int) { history_drop_last(); vm_push_int(0); }

// ---- voice log ------------------------------------------------------------------------------------

static const VoiceLogEntry* Entry(int i) { return i >= 0 && i < kVoiceLogEntries ? &g_voiceLog[i] : nullptr; }

void bi_voicelog_count(int) { vm_push_int(g_voiceLogCount); }
// An index outside the table gives an empty string, or 0 in the numeric getters. The limit is the
// table size, not the current count.
void bi_voicelog_voice(int) { const VoiceLogEntry* e = Entry(BiInt(0)); vm_push_string(e ? e->voice : ""); }
void bi_voicelog_voice2(int) { const VoiceLogEntry* e = Entry(BiInt(0)); vm_push_string(e ? e->voice2 : ""); }
void bi_voicelog_y(int) { const VoiceLogEntry* e = Entry(BiInt(0)); vm_push_int(e ? e->y : 0); }
// Filled in when the closing quote is drawn: a speech from y 10 to a line at y 35 with pitch 25
// has height 50.
void bi_voicelog_height(int) { const VoiceLogEntry* e = Entry(BiInt(0)); vm_push_int(e ? e->height : 0); }
