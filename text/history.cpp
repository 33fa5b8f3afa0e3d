// history.cpp -- the text history and the voice log.
//
// Everything the console shows is recorded in one 40000-byte buffer, newest entry ending at
// the last byte: a text entry is the text, a NUL and its size (text length + 3) as u16; a
// command entry is a backslash, the command, a NUL and its size (command length + 4). Appending
// shifts the buffer down by the entry's size; the oldest bytes fall off the front. A size of 0
// marks the start of what was recorded. Scripts walk the history back and forth to page and
// paragraph starts and replay a page through the console one entry per call (the backlog).
//
// The buffer is restored from save files, so it is untrusted: every walk checks each entry's
// size against the buffer and its NUL, and stops at the first entry that does not fit.
#include "text/text_internal.h"
#include "vm/frameloop.h"
#include "vm/thread.h"
#include <algorithm>
#include <cstring>

uint8_t g_history[kTextHistoryBytes];
VoiceLogEntry g_voiceLog[kVoiceLogEntries];
int g_voiceLogCount = 0;
int g_pageStartMode = 0;
static bool g_pause = false;

constexpr int kEnd = int(kTextHistoryBytes);
constexpr size_t kMaxEntryText = 4096;   // longer texts and commands are cut (at a character boundary)

const uint8_t* text_history_bytes() { return g_history; }
void text_history_restore(const uint8_t* bytes) { std::memcpy(g_history, bytes, kTextHistoryBytes); }
void text_history_clear() { std::memset(g_history, 0, kTextHistoryBytes); }

static void Append(const char* prefix, const char* body)
{
    size_t p = std::strlen(prefix);
    size_t n = SjisCutLength(body, std::strlen(body), kMaxEntryText);
    size_t size = p + n + 3;
    std::memmove(g_history, g_history + size, kTextHistoryBytes - size);
    uint8_t* e = g_history + kTextHistoryBytes - size;
    std::memcpy(e, prefix, p);
    std::memcpy(e + p, body, n);
    e[p + n] = 0;
    e[p + n + 1] = uint8_t(size);
    e[p + n + 2] = uint8_t(size >> 8);
}

void history_append_text(const char* text) { Append("", text); }
void history_append_command(const char* cmd) { Append("\\", cmd); }

// ---- entries ------------------------------------------------------------------------------

static int SizeBefore(int pos) { return pos >= 2 ? g_history[pos - 2] | g_history[pos - 1] << 8 : 0; }

// The entry that ends at pos: its start, or -1 at the start of the history or a damaged size.
static int EntryBefore(int pos)
{
    if (pos <= 2 || pos > kEnd) return -1;
    int s = SizeBefore(pos);
    if (s < 3 || s > pos) return -1;
    int start = pos - s;
    if (g_history[pos - 3] != 0) return -1;   // every entry ends in its NUL and the size
    return start;
}

// The end of the entry that starts at pos, or -1 when it is damaged (no NUL, wrong size).
static int EntryEnd(int pos)
{
    if (pos < 0 || pos >= kEnd) return -1;
    const void* nul = std::memchr(g_history + pos, 0, size_t(kEnd - pos));
    if (!nul) return -1;
    int end = int(static_cast<const uint8_t*>(nul) - g_history) + 3;
    if (end > kEnd || SizeBefore(end) != end - pos) return -1;
    return end;
}

static bool IsCommand(int pos) { return g_history[pos] == '\\'; }
static bool IsCommandOf(int pos, char letter) { return IsCommand(pos) && g_history[pos + 1] == uint8_t(letter) && g_history[pos + 2] == 0; }

static bool IsPageStart(int pos)
{
    if (IsCommandOf(pos, 'w')) return true;
    if (g_pageStartMode == 0 && IsCommandOf(pos, 'n')) {
        int before = EntryBefore(pos);
        return before >= 0 && (IsCommandOf(before, 'p') || IsCommandOf(before, 'n'));
    }
    return false;
}

// ---- navigation ------------------------------------------------------------------------------

int history_prev(int start)
{
    int pos = start;
    if (start == -1 || start == -2) {
        g_pageStartMode = start == -1 ? 1 : 0;
        pos = kEnd;
    }
    if (pos < 0 || pos > kEnd) return start;
    bool fromEnd = pos == kEnd, passed = false;
    for (;;) {
        int q = EntryBefore(pos);
        if (q < 0) break;
        if (IsPageStart(q) && (passed || fromEnd)) return q;
        if (!IsCommand(q) || IsCommandOf(q, 'p')) passed = true;
        pos = q;
    }
    return start;
}

int history_next(int pos)
{
    if (pos == -1) pos = kEnd;
    int e = EntryEnd(pos);
    int a = -1;
    while (e >= 0 && e < kEnd) {
        int next = EntryEnd(e);
        if (next < 0) break;
        if (IsPageStart(e)) a = e;
        else if (a >= 0 && !(IsCommand(e) && !IsCommandOf(e, 'p'))) break;
        e = next;
    }
    return a >= 0 ? a : pos;
}

int history_count(int mode)
{
    int p = history_prev(-1);
    g_pageStartMode = mode;
    int count = 0;
    for (;;) {
        int q = history_prev(p);
        if (q == p) break;
        p = q;
        ++count;
    }
    return count;
}

int history_back(int n)
{
    int p = kEnd;
    g_pageStartMode = 0;
    for (int i = 0; i < n; ++i) {
        int q = history_prev(p);
        if (q == p) break;
        p = q;
    }
    return p;
}

void history_drop_last()
{
    g_pageStartMode = 1;
    int p = history_prev(history_prev(kEnd));
    // Fewer than two page starts: nothing is dropped (the kept part would not fit).
    if (p < 0 || p + 5 > kEnd || !IsCommandOf(p, 'w')) return;
    int keep = p + 5;
    std::memmove(g_history + kEnd - keep, g_history, size_t(keep));
    std::memset(g_history, 0, size_t(kEnd - keep));
}

// ---- the voice log -------------------------------------------------------------------------------

void voicelog_clear()
{
    std::memset(g_voiceLog, 0, sizeof g_voiceLog);
    g_voiceLogCount = 0;
}

static void VoiceLogAdd(const char* name)
{
    int i = g_voiceLogCount;
    if (i > 0 && g_voiceLog[i - 1].open) i -= 1;
    if (i >= kVoiceLogEntries) return;
    VoiceLogEntry& e = g_voiceLog[i];
    if (!e.voice[0]) {
        std::memcpy(e.voice, name, SjisCutLength(name, std::strlen(name), sizeof e.voice - 1));
        e.voice[SjisCutLength(name, std::strlen(name), sizeof e.voice - 1)] = 0;
        return;
    }
    std::string joined = e.voice2;
    if (!joined.empty()) joined += ',';
    joined += name;
    size_t n = SjisCutLength(joined.c_str(), joined.size(), sizeof e.voice2 - 1);
    std::memcpy(e.voice2, joined.c_str(), n);
    e.voice2[n] = 0;
}

// ---- replay ----------------------------------------------------------------------------------
// The replay position of a thread lives in textLists[1] as position + 1 (0 = not replaying).

static int ReplayPos(ScriptThread* t) { return int(reinterpret_cast<intptr_t>(t->textLists[1])) - 1; }
static void SetReplayPos(ScriptThread* t, int pos) { t->textLists[1] = reinterpret_cast<void*>(intptr_t(pos + 1)); }

void history_reset_replay(ScriptThread* t)
{
    if (ReplayPos(t) >= 0) g_console.replayMode = 0;   // the replaying thread went
    t->textLists[1] = nullptr;
}

static void EndReplay(ScriptThread* t)
{
    TextContext& c = g_console.ctx;
    if (g_voiceLogCount > 0) {
        VoiceLogEntry& e = g_voiceLog[g_voiceLogCount - 1];
        if (e.height == 0) e.height = Wrap(int64_t(c.y) + c.pitch - e.y);
    }
    t->textLists[1] = nullptr;
    c.nowait = 0;
    g_console.replayMode = 0;
}

bool history_replay_step(ScriptThread* t, int start)
{
    CallFrame* f = g_frame;
    if (f && f->wakeTime != 0) {   // a "t" of the page being replayed
        if (!console_sleep_done(f)) return true;
        f->wakeTime = 0;
    }
    if (g_console.hasPending && console_message_step(g_frame ? g_frame->pc : nullptr)) return true;
    int R = ReplayPos(t);
    bool first = R < 0;
    if (first) {
        g_console.replayMode = 1;
        g_pause = false;
        g_pageStartMode = 0;
        if (start == -1 || start == -2) {
            g_console.replayMode = -1;
            start = history_prev(start);
        }
        R = start;
    }
    if (R < 0 || R >= kEnd) { EndReplay(t); return false; }
    int end = EntryEnd(R);
    if (end < 0) { EndReplay(t); return false; }   // a damaged entry ends the replay
    const char* body = reinterpret_cast<const char*>(g_history + R);
    if (!IsCommand(R)) {
        if (first) console_exec("w", false);
        g_console.pending.clear();
        g_console.hasPending = true;
        console_append_text(body, std::strlen(body));
        SetReplayPos(t, end);
        return true;
    }
    std::string cmd = body + 1;
    if (cmd == "w" && !first) { EndReplay(t); return false; }
    if (g_pageStartMode == 0 && cmd == "n") {
        if (first) { console_exec("w", false); SetReplayPos(t, end); return true; }
        if (g_pause) { EndReplay(t); return false; }
    }
    if (cmd == "p") {
        g_pause = true;
    } else if (cmd.empty() || cmd[0] != 'c') {
        bool run = true;
        if (cmd[0] == 'v') {
            VoiceLogAdd(cmd.size() >= 2 ? cmd.c_str() + 2 : "");
            run = !g_console.ctx.nowait;
        }
        if (run) {
            console_exec(cmd, false);
            int32_t ms = cmd[0] == 't' ? console_command_number(cmd, 0) : 0;
            if (ms > 0 && f && !g_console.ctx.nowait) {
                int32_t wake = int32_t(g_frameTime + uint32_t(ms));
                f->wakeTime = (wake == 0 || wake == -1) ? 1 : wake;
            }
            if (first && cmd != "w") console_exec("w", false);
        }
    }
    SetReplayPos(t, end);
    return true;
}
