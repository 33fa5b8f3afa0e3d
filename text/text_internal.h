// text_internal.h -- the pieces the text library's files share (and its tests call directly):
// Shift-JIS characters, the rasteriser, the glyph reduction, the glyph cache, the line mask,
// the message console and the history.
#pragma once
#include "text/text.h"
#include "platform/base.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// ---- Shift-JIS characters --------------------------------------------------------------
// Bytes of the character at s (which is not at its NUL): 2 for a lead byte followed by a
// trail, else 1 (a lone lead byte at the end of the text is a character of its own).
inline int SjisCharLen(const char* s) { return SjisLead(uint8_t(s[0])) && s[1] ? 2 : 1; }
// Character code: the byte, or second byte x 256 + first byte.
inline uint32_t SjisCode(const char* s, int len)
{
    return len == 2 ? uint32_t(uint8_t(s[1])) << 8 | uint8_t(s[0]) : uint8_t(s[0]);
}
// Cursor arithmetic on script values wraps at 32 bits (as the engine's integers do) instead
// of overflowing.
inline int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// The Unicode code point of a character code, 0 when it has none.
uint32_t SjisCodeToUnicode(uint32_t code);

// ---- the rasteriser --------------------------------------------------------------------
// One face at one size. Sizes are the work-bitmap sizes (cell height and width basis times
// the supersampling factor): the font is scaled so that its cell (ascent + descent) is
// logHeight pixels high and a half-width character is logWidth pixels wide.
struct RasterFont;
RasterFont* raster_font(const char* face, int logHeight, int logWidth);
// The text extent of one character in work pixels (from IPAGothic for characters the face lacks,
// 0 for those no face has).
int raster_extent(RasterFont* font, uint32_t code);
// Draws a character monochrome into an 8-bit bitmap (ink 0, the rest untouched) with the
// horizontal centre of its advance at cx and the top of its cell at cy; clipped to the bitmap.
void raster_draw(RasterFont* font, uint32_t code, uint8_t* bits, int w, int h, int stride, int cx, int cy);
// Face lookup: the font file that draws a face name (Shift-JIS), after the fallbacks.
std::string raster_face_file(const char* face);
// Private font files: registered with fontconfig for this process. False when the file is
// not a font fontconfig can use.
bool raster_add_font_file(const char* nativePath);
void raster_release_private_fonts();
void raster_shutdown();               // every face, the library, the lookups
// FreeType's own anti-aliased rendering of one character at a pixel size (the benchmark's
// peer): coverage 0..255 is summed into *ink so that the work is not optimised away.
void raster_peer_render(RasterFont* font, uint32_t code, uint64_t* ink);

// Rasterises one character of advance w at a factor (4: supersampled and reduced; 1: drawn at
// the cell size) into rows x cols coverage bytes at dst. thicken: the four-fold Mincho drawing.
void rasterize_char(RasterFont* font, uint32_t code, int w, int factor, bool thicken, int logW, int logH,
                    uint8_t* dst, int dstStride, int rows, int cols);

// ---- the 4x4 reduction -----------------------------------------------------------------
// Output (column j, row i) = sum of weight x pixel over the block at (x0 + 4j, 4i) / 20,
// weights 1 on the rim and 2 in the middle; pixels outside the work bitmap count as 255.
void reduce_glyph4(const uint8_t* work, int ww, int wh, int stride, int x0, int cols, int rows,
                   uint8_t* dst, int dstStride);

// ---- the glyph cache -------------------------------------------------------------------
constexpr int kCacheHeaderBytes = 327960;
constexpr int kCacheGrowStep = 0x80000;
constexpr int kMaxCellSize = 1024;    // larger cells are not rasterised (nothing is drawn)
struct GlyphCache {
    char face[260];              // empty: no cache open
    int32_t recWidth, recHeight; // 4 x cell width, 4 x cell height
    uint8_t advance[65536];      // glyph width in output pixels, 0 = not cached
    uint32_t offset[65536];      // into data, 0 = not cached
    std::vector<uint8_t> data;   // glyph data; size() is the data length (starts with 4 unused bytes)
    bool dirty;
};
extern GlyphCache& g_glyphCache;
void cache_reset(GlyphCache& c, const char* face, int recWidth, int recHeight);   // open and empty
bool cache_has(const GlyphCache& c, uint32_t code);
// Appends a glyph of w >= 1 columns and recHeight / 4 rows from src (rows of srcStride bytes).
void cache_add(GlyphCache& c, uint32_t code, int w, const uint8_t* src, int srcStride);
// The file image: header, then the data. parse checks everything against the bytes and the
// face and sizes asked for; false when the file cannot serve (the caller starts empty).
std::vector<uint8_t> cache_serialize(const GlyphCache& c);
bool cache_parse(GlyphCache& c, const uint8_t* bytes, size_t size, const char* face, int recWidth, int recHeight);
bool cache_write_file(const GlyphCache& c, const std::string& sjisPath);
// Builds a cache for a face and cell size over the pre-render table (start-up).
void cache_build(GlyphCache& c, const char* face, int height, int width);
// The pre-render table: 2222 two-byte characters.
const std::vector<uint32_t>& prerender_codes();
bool text_cache_smart();              // FONTCACHESMART, read once
void text_cache_forget_settings();    // tests: read FONTCACHESMART again

// ---- rendering -------------------------------------------------------------------------
extern int g_fontAntialias;           // 0 factor 1, 1 factor 4, 2 factor 4 except while skipping
int text_factor();
// One character's advance as measure gives it (cached, else the extent; at factor 4 the
// rounded quarter, one less for one-byte characters) and as the line layout takes it (no
// one-pixel reduction).
int text_char_advance(const TextContext& ctx, uint32_t code, bool layout);
extern int g_forcedWidth;             // one-shot width the next draw reports (minus 1)
void text_free_line_mask();
struct LineMaskView { const uint8_t* bits; int width, height, stride; };
LineMaskView text_line_mask();        // tests
// The effect copies of a context: offsets and colours in drawing order, and the growth of the
// out rectangle. Reads the user styles for kinds 4-6.
struct EffectCopy { int dx, dy; int32_t color; };
int text_effect_copies(const TextContext& ctx, EffectCopy* out, int* growW, int* growH);
// One row of n pixels through n mask bytes in one colour (the vector path when allowed and
// the processor has it; both give the same bytes).
void text_mask_row(uint8_t* d, const uint8_t* m, size_t n, int32_t color, bool allowVector);
// Composites w x h bytes of mask onto a 24-bit page at (x, y) in one colour.
void text_composite(const uint8_t* mask, int stride, int w, int h, Page* page, int x, int y, int32_t color);

void text_release_private_fonts();   // the load_font files

// ---- the font stacks -------------------------------------------------------------------
TextContext* fontout_current(ScriptThread* t, bool create);
void fontout_drop_thread(ScriptThread* t);

// ---- console ---------------------------------------------------------------------------
constexpr size_t kPendingMax = 1023;   // bytes of pending text and of the page text
struct ConsoleState {
    TextContext ctx;             // the console context
    TextContext saved;           // during an offset section ("o" ... "r")
    bool hasPending;             // pending text exists (it may be empty)
    std::string pending;
    std::string pageText;        // the first line after each clear
    bool windowOpen;
    int replayMode;              // 0, or 1 / -1 while a history replay runs
    int historySuspend;
    bool newlineSkipOnce;
    bool offsetMode;
    bool firstLineCapture;
    bool quoteFlag;
    const uint8_t* lastRecorded; // flush instruction whose text was last recorded
    bool bracketPair, openMarker, closeMarker;   // bracket deletions of the message being shown
};
extern ConsoleState g_console;
void console_reset_state();           // the message-state reset
void console_append_text(const char* bytes, size_t len);
// One message step at a flush position; true when it yields (the caller moves its thread back
// onto the instruction or call and ends the turn), after which console_flush_events runs.
bool console_message_step(const uint8_t* position);
void console_queue(uint32_t hash, std::initializer_list<int32_t> ints);
// Events queued by commands and message steps, raised once the caller's frame is in order.
void console_flush_events();
// Executes a command without raising its events yet (console_flush_events does).
void console_exec(const std::string& cmd, bool fromInstruction);
// Whether the sleep of a "t" command on frame f is over (its wake time has come, the thread is
// ending, or the main thread is skipping).
struct CallFrame;
bool console_sleep_done(CallFrame* f);
// Line layout: takes characters off the front of the pending text into line.
void console_layout_line(std::string& line);
struct ConsoleSettings { std::string head, tail; int namePopup, spaceIndent, indentOffset, kinsokuType; };
const ConsoleSettings& console_settings();
void console_forget_settings();       // tests: read the keys again
bool console_in_list(const std::string& text, size_t at, const std::string& list);
std::string console_number_command(char letter, std::initializer_list<int32_t> numbers, const char* tail = "");
int32_t console_command_number(const std::string& cmd, int field);
// Event identifiers.
constexpr uint32_t kEvWindowOpen = 0xF7A4C8D8, kEvWindowClose = 0x0D9B7F0E, kEvLineDrawn = 0x47BB540C,
                   kEvPageFull = 0x93B38A0B, kEvDiscarded = 0x1A95282E, kEvSpeaker = 0x44A4FF72,
                   kEvNewLine = 0x04AE36BD, kEvPause = 0x20CE505D, kEvG = 0xD3CA70E5, kEvX = 0xEC771B85;

// ---- history ---------------------------------------------------------------------------
extern uint8_t g_history[kTextHistoryBytes];
void history_append_text(const char* text);
void history_append_command(const char* cmd);
struct VoiceLogEntry { int32_t y, height, open; char voice[260]; char voice2[260]; };
constexpr int kVoiceLogEntries = 20;
extern VoiceLogEntry g_voiceLog[kVoiceLogEntries];
extern int g_voiceLogCount;
void voicelog_clear();
extern int g_pageStartMode;
int history_prev(int start);
int history_next(int pos);
int history_count(int mode);
int history_back(int n);
void history_drop_last();
// One replay step for the calling thread; true when the call must run again.
bool history_replay_step(ScriptThread* t, int start);
void history_reset_replay(ScriptThread* t);
