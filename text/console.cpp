// console.cpp -- the message console: pending text, the serialised console commands and their
// interpreter, the message step that lays out and draws one line per flush, line breaking with
// the kinsoku lists, and the VM's message hooks.
//
// The console draws a line and hands it to the game through an event; revealing, waiting and
// the window graphics are the game's own script. Events raised by a command or a step are
// queued and raised once the caller's frame is in order (after the flush instruction has been
// moved back, or a built-in has left its result), because raising one pushes the handler's
// frame onto the thread.
#include "text/text_internal.h"
#include "graphics/graphics.h"
#include "services/config.h"
#include "services/services.h"
#include "sound/sound.h"
#include "vm/frameloop.h"
#include "vm/object.h"
#include "vm/thread.h"
#include <algorithm>
#include <cstdio>
#include <cstring>

ConsoleState g_console{};

// The "v" command plays through sound's voice start with the one-shot options of the voice slot.
static void SoundVoiceStart(const char* name, int loop, bool fromInstruction)
{
    bool male = false, skip = false;
    sound_take_voice_options(&male, &skip);
    sound_voice_start(name, loop != 0, fromInstruction, male, skip);
}
TextSoundHooks g_textSoundHooks = {SoundVoiceStart};
TextHostHooks g_textHostHooks = {nullptr};

// ---- settings ---------------------------------------------------------------------------------

static ConsoleSettings g_settings;
static bool g_settingsRead = false;

const ConsoleSettings& console_settings()
{
    if (!g_settingsRead) {
        char buf[256];
        setting_text("GYOUTOUKINSOKU", buf, sizeof buf,
                     "ー、。，．」』）？！ぁぃぅぇぉっゃゅょゎァィゥェォャュョヮヵヶ゛゜ゝゞヽヾ〟・…：；‐】〕］｝〉》");
        g_settings.head = buf;
        setting_text("GYOUMATUKINSOKU", buf, sizeof buf, "「『（【‘“〔［｛〈《");
        g_settings.tail = buf;
        g_settings.namePopup = setting_int("NAMEPOPUP", 1);
        g_settings.spaceIndent = setting_int("SPACEINDENT", 1);
        g_settings.indentOffset = setting_int("INDENTOFFSET", 0);
        g_settings.kinsokuType = std::clamp(setting_int("KINSOKU_TYPE", 0), -100, 100);
        g_settingsRead = true;
    }
    return g_settings;
}

void console_forget_settings() { g_settingsRead = false; }

// The string starting at `at` is in a list when it has two bytes and they occur in the list text.
bool console_in_list(const std::string& text, size_t at, const std::string& list)
{
    if (at + 2 > text.size()) return false;
    for (size_t i = 0; i + 1 < list.size(); ++i)
        if (list[i] == text[at] && list[i + 1] == text[at + 1]) return true;
    return false;
}

// ---- Shift-JIS helpers ------------------------------------------------------------------------

// Byte offset of the first occurrence of a character sequence, stepping by characters.
static size_t FindChars(const std::string& s, const char* what, size_t from = 0)
{
    size_t n = std::strlen(what);
    for (size_t i = from; i < s.size(); i += SjisCharLen(s.c_str() + i))
        if (s.compare(i, n, what) == 0) return i;
    return std::string::npos;
}

// The quote marks: "「" opens a quoted speech and "」" closes it.
static const char kQuoteOpen[] = "「";
static const char kQuoteClose[] = "」";

static bool EraseFirst(std::string& s, const char* pair, size_t keepFrom, size_t keepLen)
{
    size_t at = FindChars(s, pair);
    if (at == std::string::npos) return false;
    // keepFrom / keepLen: which bytes of the pair to delete (offset and count).
    s.erase(at + keepFrom, keepLen);
    return true;
}

// ---- queued events ------------------------------------------------------------------------------

struct QueuedEvent { uint32_t hash; std::vector<Value> args; };   // args[0] is the first argument
static std::vector<QueuedEvent> g_events;

void console_queue(uint32_t hash, std::initializer_list<int32_t> ints)
{
    QueuedEvent e{hash, {}};
    for (int32_t v : ints) e.args.push_back(Value{0, VT_INT, SC_LOCAL, uint32_t(v)});
    g_events.push_back(std::move(e));
}

static void QueueText(uint32_t hash, const std::string& text)
{
    QueuedEvent e{hash, {}};
    e.args.push_back(Value{0, VT_STRING, SC_LOCAL, NewString(text.c_str())});
    g_events.push_back(std::move(e));
}

void console_flush_events()
{
    std::vector<QueuedEvent> events;
    events.swap(g_events);
    for (QueuedEvent& e : events) {
        int n = 0;
        if (g_thread && g_frame) {
            for (size_t i = e.args.size(); i-- > 0;) vm_push_value(e.args[i]);
            n = int(e.args.size());
        } else {
            for (const Value& v : e.args) ValueRelease(v);
        }
        RaiseEvent(e.hash, n, false);
    }
}

// ---- command strings ------------------------------------------------------------------------------

std::string console_number_command(char letter, std::initializer_list<int32_t> numbers, const char* tail)
{
    std::string s(1, letter);
    char buf[16];
    for (int32_t v : numbers) {
        std::snprintf(buf, sizeof buf, "0x%08x", uint32_t(v));
        s += buf;
    }
    return s + tail;
}

// Field k (0-based) of a command: "0x" and eight hexadecimal digits at 1 + 10k. Missing or
// short fields read as 0; digits are taken through the table as case-insensitive.
int32_t console_command_number(const std::string& cmd, int field)
{
    static const char kDigits[] = "00112233445566778899aAbBcCdDeEfF";
    size_t at = 1 + 10 * size_t(field) + 2;
    uint32_t v = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (at + i >= cmd.size()) return int32_t(v);
        const char* d = std::strchr(kDigits, cmd[at + i]);
        int digit = (d && cmd[at + i]) ? int(d - kDigits) / 2 : 0;
        v = v << 4 | uint32_t(digit);
    }
    return int32_t(v);
}

// ---- the commands -----------------------------------------------------------------------------

static void NewLine()
{
    TextContext& c = g_console.ctx;
    c.x = Wrap(int64_t(c.left) + c.indent);
    c.y = Wrap(int64_t(c.y) + c.pitch);
    g_console.firstLineCapture = false;
    console_queue(kEvNewLine, {});
    if (IsDebugMode()) SourceLogAppend("\r\n", 2);   // the page as the author copies it
}

static void RestartSourceLog()
{
    if (!g_thread || !g_frame) return;
    ScriptObject* o = g_frame->pc ? ObjectOfAddress(g_frame->pc) : nullptr;
    std::string name = o ? o->name : "";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".VKO") == 0) name.resize(name.size() - 4);
    SourceLogRestart(name.c_str(), g_frame->line);
}

static void Clear()
{
    TextContext& c = g_console.ctx;
    voicelog_clear();
    c.nowait = 0;
    c.speed = -1;
    c.indent = 0;
    c.x = c.left;
    c.y = c.top;
    console_queue(kEvPageFull, {});
    g_console.firstLineCapture = true;
    g_console.offsetMode = false;
    g_console.pageText.clear();
    RestartSourceLog();
}

static void SetFont(const std::string& cmd)
{
    TextContext& c = g_console.ctx;
    int32_t h = console_command_number(cmd, 0), w = console_command_number(cmd, 1);
    int32_t p = console_command_number(cmd, 2), fw = console_command_number(cmd, 3);
    c.height = h;
    c.width = w == -1 ? h / 2 : w;
    c.pitch = p == -1 ? Wrap(int64_t(h) * 5 / 4) : p;
    c.fullwidth = fw == -1 ? 0 : fw;
    if (cmd.size() > 41) text_context_set_face(c, cmd.c_str() + 41);
    text_context_update_usecache(c);
}

static void Perform(const std::string& cmd, bool fromInstruction)
{
    TextContext& c = g_console.ctx;
    switch (cmd.empty() ? 0 : cmd[0]) {
    case 'c': c.color = console_command_number(cmd, 0); c.effect = console_command_number(cmd, 1); break;
    case 'f': SetFont(cmd); break;
    case 'g': {
        QueuedEvent e{kEvG, {}};
        for (int k = 0; k < 6; ++k) {
            int32_t v = console_command_number(cmd, k);
            if (v != -99) e.args.push_back(Value{0, VT_INT, SC_LOCAL, uint32_t(v)});
        }
        g_events.push_back(std::move(e));
        break;
    }
    case 'l': c.x = console_command_number(cmd, 0); c.y = console_command_number(cmd, 1); break;
    case 'n': case 'N': NewLine(); break;
    case 'o':
        g_console.saved = c;
        g_console.offsetMode = true;
        c.x = Wrap(int64_t(c.x) + console_command_number(cmd, 0));
        c.y = Wrap(int64_t(c.y) + console_command_number(cmd, 1));
        break;
    case 'r':
        c = g_console.saved;
        g_console.offsetMode = false;
        text_context_update_usecache(c);
        break;
    case 'p':
        c.nowait = 0;
        c.speed = -1;
        if (g_textHostHooks.showScriptPosition) g_textHostHooks.showScriptPosition();
        console_queue(kEvPause, {});
        break;
    case 's': c.speed = console_command_number(cmd, 0); break;
    case 'v':
        if (cmd.size() >= 2 && g_textSoundHooks.voiceStart) {
            int loop = (cmd[1] >= '0' && cmd[1] <= '9') ? cmd[1] - '0' : 0;
            g_textSoundHooks.voiceStart(cmd.c_str() + 2, loop, fromInstruction);
        }
        break;
    case 'w': Clear(); break;
    case 'x': QueueText(kEvX, cmd.substr(1)); break;
    case 'z': c.nowait = 1; break;
    default: break;   // "t" is the caller's (it may wait); unknown letters are only recorded
    }
}

// Takes the newline-skip flag, drops what a replay or the flag rules out, records, performs.
// Returns false when the command was dropped.
static bool Execute(const std::string& cmd, bool fromInstruction)
{
    bool skipOnce = g_console.newlineSkipOnce;
    g_console.newlineSkipOnce = false;
    if (g_console.replayMode && fromInstruction) return false;
    const TextContext& c = g_console.ctx;
    if (cmd == "n" && skipOnce && c.x == c.left && c.y == c.top) return false;
    if (!g_console.replayMode && !g_console.historySuspend) history_append_command(cmd.c_str());
    Perform(cmd, fromInstruction);
    return true;
}

void console_exec(const std::string& cmd, bool fromInstruction) { Execute(cmd, fromInstruction); }

void text_console_command(const char* cmd, bool fromInstruction)
{
    console_exec(cmd ? cmd : "", fromInstruction);
    console_flush_events();
}

int text_console_speed() { return g_console.ctx.speed; }
const TextContext& text_console() { return g_console.ctx; }

void text_console_set_face(const char* face)
{
    if (!face || !*face) return;
    text_context_set_face(g_console.ctx, face);
    text_context_update_usecache(g_console.ctx);
}

// ---- pending text ------------------------------------------------------------------------------

void console_append_text(const char* bytes, size_t len)
{
    len = strnlen(bytes, len);
    if (!g_console.hasPending) {
        g_console.pending.clear();
        g_console.hasPending = true;
    }
    size_t room = kPendingMax - std::min(kPendingMax, g_console.pending.size());
    g_console.pending.append(bytes, SjisCutLength(bytes, len, room));
}

static void ReleasePending()
{
    g_console.hasPending = false;
    g_console.pending.clear();
    g_console.bracketPair = g_console.openMarker = g_console.closeMarker = false;
}

void console_reset_state()
{
    ReleasePending();
    text_free_line_mask();
    g_console.windowOpen = false;
    g_console.newlineSkipOnce = false;
    g_console.historySuspend = 0;
    g_console.replayMode = 0;
    g_console.lastRecorded = nullptr;
    g_console.quoteFlag = false;
    g_forcedWidth = 0;
    for (QueuedEvent& e : g_events)
        for (const Value& v : e.args) ValueRelease(v);
    g_events.clear();
}

// ---- line layout ---------------------------------------------------------------------------------

void console_layout_line(std::string& line)
{
    ConsoleState& cs = g_console;
    TextContext& c = cs.ctx;
    const ConsoleSettings& st = console_settings();
    std::string& pend = cs.pending;
    const int64_t avail = int64_t(c.left) - c.x + c.cwidth;
    const int64_t K = st.kinsokuType, cw = c.width;
    const bool atLineStart = c.x <= int64_t(c.left) + c.indent;
    int64_t W = 0;
    size_t prev = std::string::npos, prev2 = std::string::npos;   // offsets in line
    // The indent before each placed character: characters moved back to the pending text take
    // back the indent they set (a "「" carried to the next line must not indent that line by
    // the width it had on this one).
    std::vector<std::pair<size_t, int>> indentBefore;
    while (!pend.empty()) {
        int n = SjisCharLen(pend.c_str());
        uint32_t code = SjisCode(pend.c_str(), n);
        size_t at = line.size();
        line.append(pend, 0, n);
        int adv = text_char_advance(c, code, true);
        W += adv;
        bool cHead = console_in_list(pend, 0, st.head);
        // (A first character at the line's start stays: it would not fit further on either.)
        if (K > 1 && W > avail - K * cw * 2 && !(prev != std::string::npos && console_in_list(line, prev, st.tail)) &&
            !cHead && !(prev == std::string::npos && atLineStart)) {
            line.resize(at);
            break;
        }
        if (W > avail) {
            line.resize(at);
            W -= adv;
            if (prev == std::string::npos) {
                // A character wider than the whole line is placed anyway at the line's start
                // (it would otherwise never fit); elsewhere it goes to the next line.
                if (atLineStart) {
                    line.append(pend, 0, n);
                    pend.erase(0, n);
                }
                break;
            }
            bool prevTail = console_in_list(line, prev, st.tail);
            if (K == 0 ? (!prevTail && !cHead) : (W + 2 * cw <= avail || console_in_list(line, prev, st.head))) break;
            size_t back = std::string::npos;
            if (prev2 != std::string::npos && !console_in_list(line, prev2, st.tail)) back = prev;
            else if (K != 0 && prev2 != std::string::npos) back = prev2;
            // Moving back never empties a line that starts the console line: the same
            // characters would not fit on the next one either.
            if (back != std::string::npos && !(back == 0 && atLineStart)) {
                pend.insert(0, line, back, std::string::npos);
                line.resize(back);
                for (auto& [at2, before] : indentBefore)
                    if (at2 == back) c.indent = before;
            }
            break;
        }
        pend.erase(0, n);
        indentBefore.push_back({at, c.indent});
        bool open = line.compare(at, std::string::npos, "「") == 0 ||
                    (cs.bracketPair && (line.compare(at, std::string::npos, "（") == 0 || line.compare(at, std::string::npos, "『") == 0));
        bool close = line.compare(at, std::string::npos, "」") == 0 ||
                     (cs.bracketPair && (line.compare(at, std::string::npos, "）") == 0 || line.compare(at, std::string::npos, "』") == 0));
        if (open) c.indent = st.spaceIndent ? Wrap(st.indentOffset + W) : 0;
        else if (close) c.indent = 0;
        prev2 = prev;
        prev = at;
    }
    if (!pend.empty() && c.fullwidth != 0) g_forcedWidth = Wrap(avail);
}

// ---- the message step ------------------------------------------------------------------------------

// Instant skip: the skip test, when it passes for a reason other than auto-advance alone (text
// shown under auto-advance must stay on the screen for the player to read).
static bool InstantSkip()
{
    if (!SkipTest()) return false;
    if (g_skip.all || g_skip.withoutDrawing) return true;
    return (g_frameHooks.skipKeyHeld() || g_skip.readText) && g_alreadyRead;
}

static void StripLeadingSpaces(std::string& s)
{
    auto strip = [&](const char* what) {
        size_t n = std::strlen(what);
        while (s.compare(0, n, what) == 0) s.erase(0, n);
    };
    strip("　");
    strip(" ");
    strip("　");
}

static void VoiceLogOpen(const std::string& line, int y)
{
    if (FindChars(line, kQuoteOpen) == std::string::npos && !g_console.openMarker) return;
    if (g_voiceLogCount >= kVoiceLogEntries) return;
    VoiceLogEntry& e = g_voiceLog[g_voiceLogCount];
    e.open = 1;
    if (e.voice[0]) {
        e.y = y;
        g_voiceLogCount += 1;
    }
}

static void VoiceLogClose(const std::string& line, int y, int pitch)
{
    bool close = FindChars(line, kQuoteClose) != std::string::npos || (g_console.closeMarker && g_console.pending.empty());
    if (!close || g_voiceLogCount <= 0) return;
    VoiceLogEntry& e = g_voiceLog[g_voiceLogCount - 1];
    e.open = 0;
    if (e.height == 0) e.height = Wrap(int64_t(y) + pitch - e.y);
}

// Name pop-up: splits off the speaker name (true: the step yields) and deletes the bracket pairs.
static bool NamePopup()
{
    ConsoleState& cs = g_console;
    std::string& p = cs.pending;
    size_t q = FindChars(p, kQuoteOpen);
    if (q != std::string::npos && q > 0) {
        std::string name = p.substr(0, q);
        p.erase(0, q);
        QueueText(kEvSpeaker, name);
        return true;
    }
    const size_t two = std::strlen("「");
    if (EraseFirst(p, "「（", 0, two)) cs.bracketPair = cs.openMarker = true;
    if (EraseFirst(p, "「『", 0, two)) cs.bracketPair = cs.openMarker = true;
    if (EraseFirst(p, "）」", std::strlen("）"), two)) cs.bracketPair = cs.closeMarker = true;
    if (EraseFirst(p, "』」", std::strlen("』"), two)) cs.bracketPair = cs.closeMarker = true;
    if (EraseFirst(p, "「「", 0, 2 * two)) cs.openMarker = true;
    if (EraseFirst(p, "」」", 0, 2 * two)) cs.closeMarker = true;
    return false;
}

bool console_message_step(const uint8_t* position)
{
    ConsoleState& cs = g_console;
    TextContext& c = cs.ctx;
    if (!cs.hasPending) return false;
    if (cs.pending.empty()) { ReleasePending(); return false; }
    if (position != cs.lastRecorded) {
        if (!cs.replayMode && !cs.historySuspend) history_append_text(cs.pending.c_str());
        cs.lastRecorded = position;
    }
    if (!cs.windowOpen && !cs.replayMode) {
        console_queue(kEvWindowOpen, {0, 0});
        cs.windowOpen = true;
        return true;
    }
    for (size_t i = 0; i < cs.pending.size(); i += SjisCharLen(cs.pending.c_str() + i))
        if (cs.pending[i] == '|') cs.pending[i] = ' ';
    if (FindChars(cs.pending, kQuoteOpen) != std::string::npos) cs.quoteFlag = true;
    if (FindChars(cs.pending, kQuoteClose) != std::string::npos) cs.quoteFlag = false;
    if (console_settings().namePopup && NamePopup()) return true;
    // (A page cannot help a cell taller than the console: at the top the line is drawn anyway.)
    if (c.y > int64_t(c.top) + c.cheight - c.height && c.y > c.top) {
        bool instant = InstantSkip();
        if (!instant) ScriptError("message : ページからはみ出しました\n%s", cs.pending.c_str());
        c.x = c.left;
        c.y = c.top;
        c.indent = 0;
        if (!instant && g_textHostHooks.showScriptPosition) g_textHostHooks.showScriptPosition();
        console_queue(kEvPageFull, {});
        return true;
    }
    std::string line;
    bool discarded = false;
    if (InstantSkip()) {
        ReleasePending();
        discarded = true;
    } else {
        if (console_settings().spaceIndent && c.indent != 0 && c.x == int64_t(c.left) + c.indent) StripLeadingSpaces(cs.pending);
        console_layout_line(line);
    }
    if (line.empty()) {
        c.x = Wrap(int64_t(c.left) + c.indent);
        c.y = Wrap(int64_t(c.y) + c.pitch);
        cs.firstLineCapture = false;
        if (discarded) console_queue(kEvDiscarded, {});
        return true;
    }
    if (cs.firstLineCapture && !cs.historySuspend && !cs.offsetMode) {
        size_t room = kPendingMax - std::min(kPendingMax, cs.pageText.size());
        cs.pageText.append(line, 0, SjisCutLength(line.c_str(), line.size(), room));
    }
    VoiceLogOpen(line, c.y);
    Rect r{};
    Page* page = text_context_page(c);
    int width = text_draw(&c, page, line.c_str(), &r);
    VoiceLogClose(line, c.y, c.pitch);
    if (cs.pending.empty()) {
        ReleasePending();
        c.x = Wrap(int64_t(c.x) + width);
        cs.lastRecorded = nullptr;
    } else {
        c.x = Wrap(int64_t(c.left) + c.indent);
        c.y = Wrap(int64_t(c.y) + c.pitch);
        cs.firstLineCapture = false;
    }
    console_queue(kEvLineDrawn, {int32_t(page ? page->handle : c.page), r.x, r.y, r.w, r.h, c.nowait});
    return true;
}

// ---- the VM's message hooks ---------------------------------------------------------------------

static void TextHook(const char* bytes, int len) { console_append_text(bytes, size_t(std::max(len, 0))); }

static void MessageHook()
{
    CallFrame* f = g_frame;
    const uint8_t* at = f->pc - 2;   // the flush instruction
    if (console_message_step(at)) {
        f->pc = at;
        g_yield = YIELD_TURN;
    }
    console_flush_events();
}

// Operand kinds of the control codes, first operand first: n number, s string, a any value.
static const char* OperandKinds(char code)
{
    switch (code) {
    case 'c': case 'l': case 'o': return "nn";
    case 'f': return "nnnns";
    case 'g': return "nnnnnn";
    case 's': case 't': return "n";
    case 'x': return "s";
    case 'd': return "a";
    default: return "";
    }
}

static int32_t AsInt(const Value& v) { return v.type == VT_FLOAT ? int32_t(AsFloat(v.payload)) : int32_t(v.payload); }

// "t": the thread sleeps on the control instruction until its time has come (the operand stays
// on the stack meanwhile), unless nowait is on.
bool console_sleep_done(CallFrame* f)
{
    if (g_thread->termination != 0) return true;
    if (SkipTest()) return g_thread->id == 0;
    int32_t diff = int32_t(g_frameTime - uint32_t(f->wakeTime));
    return diff >= 0 || diff < -43200000;
}

static void ControlHook(const char* bytes, int len)
{
    if (len <= 0 || !g_thread || !g_frame) return;
    CallFrame* f = g_frame;
    const uint8_t* instr = reinterpret_cast<const uint8_t*>(bytes) - 4;
    char code = bytes[0];
    const char* kinds = OperandKinds(code);
    int need = int(std::strlen(kinds));
    if (f->stackTop - f->localsBase < need) {
        ThreadFault("スタックの値が足りません");
        return;
    }
    if (code == 't' && f->wakeTime != 0) {   // a sleep under way
        if (!console_sleep_done(f)) { f->pc = instr; g_yield = YIELD_TURN; return; }
        f->wakeTime = 0;
        vm_pop();
        return;
    }
    std::string cmd;
    std::vector<int32_t> nums;
    std::string text;
    for (int k = 0; k < need; ++k) {
        const Value& v = vm_top(k);
        if (kinds[k] == 'n') nums.push_back(AsInt(v));
        else if (kinds[k] == 's') text = ValueText(v);
        else if (v.type == VT_STRING) text = ValueText(v);
        else if (v.type == VT_FLOAT) { char b[64]; std::snprintf(b, sizeof b, "%f", AsFloat(v.payload)); text = b; }
        else text = std::to_string(int32_t(v.payload));
    }
    if (code == 't') {
        int32_t ms = nums[0];
        Execute(console_number_command('t', {ms}), true);
        if (!g_console.ctx.nowait && !g_console.replayMode && ms > 0) {
            int32_t wake = int32_t(g_frameTime + uint32_t(ms));
            f->wakeTime = (wake == 0 || wake == -1) ? 1 : wake;
            f->pc = instr;
            g_yield = YIELD_TURN;
            console_flush_events();
            return;
        }
        vm_pop();
        return;
    }
    for (int k = 0; k < need; ++k) vm_pop();
    if (code == 'd') {
        console_append_text(text.c_str(), text.size());
        return;
    }
    switch (code) {
    case 'c': case 'l': case 'o': case 's': case 'g':
        cmd = std::string(1, code);
        for (int32_t v : nums) { char b[16]; std::snprintf(b, sizeof b, "0x%08x", uint32_t(v)); cmd += b; }
        break;
    case 'f': cmd = console_number_command('f', {nums[0], nums[1], nums[2], nums[3]}, text.c_str()); break;
    case 'x': cmd = "x" + text; break;
    case 'n': cmd.assign(1, g_console.quoteFlag ? 'N' : 'n'); break;   // a char: GCC 12 warns falsely (-Wrestrict) on assigning the literal
    default: cmd.assign(bytes, strnlen(bytes, size_t(std::min(len, 128)))); break;
    }
    Execute(cmd, true);
    console_flush_events();
}

void text_install_hooks()
{
    g_textHook = TextHook;
    g_messageHook = MessageHook;
    g_controlHook = ControlHook;
    g_voiceCommandHook = [](const char* cmd) { text_console_command(cmd, false); };   // the voice built-in
    g_textOnThreadReset = [](ScriptThread* t) {
        fontout_drop_thread(t);
        history_reset_replay(t);
    };
}
