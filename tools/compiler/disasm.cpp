// disasm.cpp -- the readable listing of a script object: header, function table and one line
// per instruction with its operands and the names the listing can resolve.
#include "tools/compiler/compiler.h"
#include "vm/opcodes.h"
#include "vm/scramble_key.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Built-in names besides the catalogue's: those that objects made for the engine commonly
// call and that the catalogue may not list yet.
const char* const kKnownNames[] = {
    "load_library", "call_object", "call_function", "call_function_name", "goto_object", "goto_function",
    "restart_object", "get_variable", "set_variable", "debug_print", "message_box", "message_box_okcancel",
    "message_box_yesno", "message_box_retrycancel", "warning_box", "warning_box_okcancel", "warning_box_yesno",
    "question_box", "question_box_okcancel", "question_box_yesno", "question_box_retrycancel", "error_box",
    "error_box_okcancel", "error_box_yesno", "error_box_retrycancel", "rand", "rand_float", "get_time",
    "time_ratio", "max", "min", "abs", "sin", "cos", "tan", "string_mid", "string_left", "string_right",
    "string_cmp", "string_icmp", "string_len", "int_to_string", "string_to_int", "string_lower", "string_upper",
    "string_find", "csv_count", "csv_field", "name_hash", "file_create", "file_write_line", "file_open",
    "file_close", "file_read_int", "file_read_string", "file_read_line", "reg_write_int", "reg_write_string",
    "reg_read_int", "reg_read_string", "is_development", "client_width", "client_height", "set_wallpaper",
    "drop_accept", "dropped_file", "open_url", "archive_add", "archive_remove", "volume_dialog", "speed_dialog",
    "enter_string", "date_string", "time_string", "set_read_skip_mode", "system_lcid", "click_filter",
    "set_always_read", "skip_without_drawing", "stop_skip_without_drawing", "get_skip_bits", "set_skip_bits",
    "is_skipping", "is_auto_advance", "is_skip_without_drawing", "allow_auto_advance", "disable_skip",
    "enable_skip", "is_read", "wait", "wait_until", "set_time_scale", "exit_program", "page_create",
    "page_create_file", "page_create_withalfa", "page_drawmode", "page_release", "page_len_x", "page_len_y",
    "get_alfapage", "page_set_antidata", "set_antidata", "pic_len_x", "pic_unpack", "grp_boxfill", "grp_copy",
    "grp_extboxfill", "grp_extcopy", "grp_mulboxfill", "grp_mulcopy", "grp_point_get", "grp_point_set",
    "grp_reverse", "grp_revmulcopy", "grp_sepia", "grp_swap", "grp_modcopy", "grp_modify_copy",
    "grp_alfa_tabled_copy", "fuchidori_copy", "make_alfa_table", "make_mosaic", "sprite_create",
    "sprite_create_file", "sprite_release", "sprite_paste", "sprite_clip", "sprite_move", "sprite_move_wait",
    "is_sprite_move", "sprite_get_pos_x", "sprite_get_pos_y", "sprite_len_x", "sprite_rotate", "sprite_tl_set",
    "sprite_push", "sprite_pop", "sprite_priority_high", "sprite_priority_low", "sprite_priority_high_single",
    "sprite_priority_low_single", "sprite_page_auto_release", "sprite_alfa_define", "sprite_alfa_set",
    "sprite_alfa_wait", "sprite_animate_define", "sprite_animate_add", "sprite_animate_wait",
    "sprite_xmodify_define", "sprite_xmodify_set", "sprite_ymodify_define", "sprite_ymodify_set",
    "ps_sprite_get_page", "ps_sprite_set_smooth_animation", "invalidate_rect", "set_frontbuffer",
    "make_thumbnail", "load_font", "fontout", "fontout_locate", "message", "console_set", "console_color",
    "console_font", "console_locate", "console_cursor_set", "console_clear", "message_window_open",
    "message_window_close", "message_window_is_open", "message_nowait_on", "message_nowait_off", "console_x",
    "console_y", "console_abs_x", "console_abs_y", "console_font_height", "newline_skip_once", "page_text",
    "music", "music_replace", "sound", "sound2", "sound3", "sound4", "sound_ch", "sound_ch_fade",
    "sound_ch_fadeout", "sound_ch_get_fn", "sound_ch_pan", "sound_ch_stat", "sound_ch_stop", "sound_ch_vol",
    "sound_ch_wait", "voice", "voice_ch", "voice_ch_fade", "voice_ch_fadeout", "voice_ch_get_fn",
    "voice_ch_stat", "voice_ch_stop", "voice_ch_vol", "voice_ch_wait", "movie_play", "source_add",
    "source_release",
};

// Masking with 7 keeps the index inside the eight names, whatever flag bits a damaged object
// holds.
const char* ScopeName(int s)
{
    static const char* const n[] = {"eternal", "global", "thread", "local", "scope4", "scope5", "scope6", "scope7"};
    return n[s & 7];
}
// Each array type is its element type plus 3 (float is 1, float[] is 4), an order VarText relies
// on. The OPF_TYPES case passes raw bytes from the object, so the mask is what keeps them inside
// the table.
const char* TypeName(int t)
{
    static const char* const n[] = {"int", "float", "string", "int[]", "float[]", "string[]", "type6", "type7"};
    return n[t & 7];
}

// Collects the listing text and resolves hashes for it. names is borrowed and has no default, so
// it must be set, to null if need be, before nameOf runs.
struct Listing {
    std::string out;
    const std::map<uint32_t, std::string>* names;
    // The format positions are 2 and 3 because the implicit this counts as argument 1. One call
    // adds at most 1023 bytes to out.
    void line(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char buf[1024];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        out += buf;
    }
    // Looks first in the names of the compilation, then tries the switch value, the built-ins and
    // the init function. An empty result means unknown, and callers then show the bare hash or
    // build a label from it.
    std::string nameOf(uint32_t h) const
    {
        if (names) {
            auto it = names->find(h);
            if (it != names->end()) return it->second;
        }
        if (h == kSwitchHash) return "(switch value)";
        if (const char* b = BuiltinNameForId(h)) return std::string("$") + b + "@BUILTIN";
        // Hashed once, on the first lookup that gets this far, and reused by later listings.
        static const uint32_t kInit = ScriptNameHash("$init@GLOBAL");
        if (h == kInit) return "$init@GLOBAL";
        return "";
    }
};

// Puts the value together byte by byte, low byte first, so neither alignment nor the host's byte
// order matters. Widening to uint32_t first keeps the shift by 24 out of a sign bit. FC FF FF FF
// gives -4.
int32_t Rd32(const uint8_t* p) { return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
// Sign-extends: FF FF reads as -1. A caller that wants bits rather than a number has to cast back
// to uint16_t, as the OPF_VAR case does.
int16_t Rd16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// A string operand shown as UTF-8 in quotes, control bytes escaped.
std::string Quote(const uint8_t* p, int len)
{
    std::string raw(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
    // One trailing NUL counts as the terminator and is dropped from the text; its absence is
    // reported after the closing quote. Any other NUL stays and appears as \x00. An empty operand
    // has no terminator either, so it reads "" (no NUL).
    bool nul = !raw.empty() && raw.back() == '\0';
    if (nul) raw.pop_back();
    std::string u;
    // Bytes that do not convert from CP932 are shown as they stand instead of being lost.
    if (!Cp932ToUtf8(raw, u)) u = raw;
    std::string q = "\"";
    // The char must be unsigned here: as signed values, the UTF-8 bytes from 0x80 up would be
    // negative and fall into the control-byte escape below.
    for (unsigned char c : u) {
        if (c == '"' || c == '\\') { q += '\\'; q += static_cast<char>(c); }
        else if (c == '\n') q += "\\n";
        else if (c == '\t') q += "\\t";
        else if (c < 0x20 || c == 0x7F) { char b[8]; std::snprintf(b, sizeof b, "\\x%02X", c); q += b; }
        else q += static_cast<char>(c);
    }
    q += "\"";
    if (!nul) q += " (no NUL)";
    return q;
}

// Unpacks the flag word into scope, type, dimensions and the two modifiers. For an element access
// with scope 3, type 1, dims 2, slot 4 and the unnamed hash 0x1234, the text is "local float
// element of float[] [2] 0x00001234 slot 4".
std::string VarText(const Listing& L, int flags, uint32_t hash, int slot, bool elem)
{
    // The unary field is cut to 0-3 and scope, type and dims to 0-7, matching their tables. inc is
    // bounded by kVarIncMask alone, so that mask must not exceed 7 while kInc has eight entries.
    int inc = flags & kVarIncMask, un = (flags >> kVarUnaryShift) & 3, scope = (flags >> kVarScopeShift) & 7;
    int type = (flags >> kVarTypeShift) & 7, dims = (flags >> kVarDimShift) & 7;
    std::string s = ScopeName(scope);
    s += " ";
    s += elem ? TypeName(type) : TypeName(type);
    if (elem) { s += " element of "; s += TypeName(type + 3); s += " [" + std::to_string(dims) + "]"; }
    std::string n = L.nameOf(hash);
    char b[64];
    std::snprintf(b, sizeof b, " 0x%08X", hash);
    s += b;
    if (!n.empty()) s += " " + n;
    // The slot is shown for scope 3 (local) alone; with other scopes the operand still holds the
    // field, but the listing leaves it out.
    if (scope == 3) s += " slot " + std::to_string(slot);
    static const char* const kInc[] = {"", " ++x", " --x", " x++", " x--", " inc5", " inc6", " inc7"};
    static const char* const kUn[] = {"", " neg", " not", " bnot"};
    s += kInc[inc];
    s += kUn[un];
    return s;
}

} // namespace

// A hash cannot be turned back into a name, so the known names are hashed in their "$name@BUILTIN"
// form and looked up by result. The bare name is returned, and nameOf puts the decoration back.
const char* BuiltinNameForId(uint32_t id)
{
    // Built once, on the first call. The map keeps pointers, not copies, so the strings from
    // CatalogueName must live as long as the program uses it.
    static const std::map<uint32_t, const char*> byId = [] {
        std::map<uint32_t, const char*> m;
        for (int i = 0; i < CatalogueSize(); ++i)
            m.emplace(ScriptNameHash(std::string("$") + CatalogueName(i) + "@BUILTIN"), CatalogueName(i));
        // emplace leaves an existing key alone, so a name that is also in the catalogue keeps the
        // catalogue's entry.
        for (const char* n : kKnownNames) m.emplace(ScriptNameHash(std::string("$") + n + "@BUILTIN"), n);
        return m;
    }();
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : it->second;
}

// Checks the header, prints the function table, then walks the bytecode once from front to back.
// ok is cleared first and set again only at the end, so each early return reports failure.
std::string DisassembleObject(const uint8_t* data, size_t size, bool* ok, const std::map<uint32_t, std::string>* names)
{
    Listing L;
    L.names = names;
    if (ok) *ok = false;
    // 32 bytes is the smallest object: 28 of header and the 4-byte bytecode size, with no
    // functions. This check also keeps size - 32 below from wrapping.
    if (size < 32) { L.line("; not a script object: %zu bytes\n", size); return L.out; }
    // The signature is 15 characters, so comparing 16 bytes includes the literal's NUL.
    bool plain = std::memcmp(data, "VelkinObjV1.000", 16) == 0;
    bool scrambled = std::memcmp(data, "VelkinObjX1.000", 16) == 0;
    if (!plain && !scrambled) { L.line("; not a script object: unknown signature\n"); return L.out; }
    int32_t entry = Rd32(data + 16), lines = Rd32(data + 20), n = Rd32(data + 24);
    // The product is taken in 64 bits so that a huge count cannot wrap past the check. An object
    // of 48 bytes has room for at most 2 functions.
    if (n < 0 || static_cast<uint64_t>(n) * 8 > size - 32) { L.line("; damaged object: function count %d\n", n); return L.out; }
    // The 8-byte function entries start at 28 and the bytecode size follows them. With 2 functions
    // the entries are at 28 and 36, the size at 44 and the code at 48.
    size_t codeAt = 32 + static_cast<size_t>(n) * 8;
    int32_t codeSize = Rd32(data + 28 + static_cast<size_t>(n) * 8);
    if (codeSize < 0 || static_cast<size_t>(codeSize) > size - codeAt) { L.line("; damaged object: bytecode size %d\n", codeSize); return L.out; }
    // Works on a copy because the scrambled variant is decoded in place and data belongs to the
    // caller. Only the bytecode is scrambled; the header and function table are read directly.
    std::vector<uint8_t> code(data + codeAt, data + codeAt + codeSize);
    if (scrambled) ScrambleBytes(code.data(), code.size());
    // A negative entry means the object has no entry point. The temporary string behind c_str()
    // lives until this whole call is finished.
    L.line("; %s  entry %s  lines %d  functions %d  bytecode %d bytes\n", scrambled ? "VelkinObjX1.000" : "VelkinObjV1.000",
           entry < 0 ? "none" : ("0x" + [&] { char b[16]; std::snprintf(b, sizeof b, "%04X", entry); return std::string(b); }()).c_str(),
           lines, n, codeSize);
    // Several functions may start at one offset, so each offset keeps a list and prints a label
    // for each. A start that falls inside an instruction gets no label, since the loop looks up
    // instruction offsets only.
    std::map<uint32_t, std::vector<uint32_t>> starts;   // offset -> function hashes
    for (int k = 0; k < n; ++k) {
        uint32_t h = static_cast<uint32_t>(Rd32(data + 28 + k * 8));
        uint32_t off = static_cast<uint32_t>(Rd32(data + 32 + k * 8));
        std::string nm = L.nameOf(h);
        L.line("; function 0x%08X at 0x%04X%s%s\n", h, off, nm.empty() ? "" : " ", nm.c_str());
        starts[off].push_back(h);
    }
    bool good = true;
    const uint8_t* base = code.data();
    const uint8_t* end = base + code.size();
    const uint8_t* pc = base;
    while (pc < end) {
        size_t at = static_cast<size_t>(pc - base);
        auto st = starts.find(static_cast<uint32_t>(at));
        if (st != starts.end())
            for (uint32_t h : st->second) {
                std::string nm = L.nameOf(h);
                if (nm.empty()) { char b[32]; std::snprintf(b, sizeof b, "function_%08X", h); nm = b; }
                L.line("\n%s:\n", nm.c_str());
            }
        if (static_cast<int32_t>(at) == entry) L.line("(entry):\n");
        if (end - pc < 2) { L.line("%04zX  ; truncated opcode\n", at); good = false; break; }
        uint16_t opc = static_cast<uint16_t>(pc[0] | (pc[1] << 8));
        const OpcodeInfo* info = FindOpcode(opc);
        if (!info) {
            // The VM steps over a code it does not know as two bytes; FFFF it refuses.
            if (opc == 0xFFFF) { L.line("%04zX  ?FFFF        ; reserved opcode: the VM refuses this object\n", at); good = false; }
            else L.line("%04zX  ?%04X        ; unknown opcode, two bytes as the VM runs it\n", at, opc);
            // Both cases carry on with the next two bytes, so the code after FFFF is still listed
            // although ok ends up false.
            pc += 2;
            continue;
        }
        const uint8_t* o = pc + 2;
        // The operand cases below read without bounds checks, so this must come first. A negative
        // size ends the listing, because the start of the next instruction is then unknown.
        int sz = OperandSize(info->form, o, end);
        if (sz < 0) { L.line("%04zX  %-12s ; operands run past the end\n", at, info->name); good = false; break; }
        std::string ops;
        char b[256];
        // Jumps count from the byte after their own 4-byte field. For an opcode at 0x10 the field
        // is at 0x12, so a value of 6 gives 0x16 + 6 = 0x1C.
        auto rel = [&](const uint8_t* field) {
            int32_t r = Rd32(field);
            long target = static_cast<long>(field + 4 - base) + r;
            std::snprintf(b, sizeof b, "-> %04lX", target);
            return std::string(b);
        };
        switch (info->form) {
        case OPF_NONE: break;
        case OPF_I16: ops = std::to_string(Rd16(o)); break;
        case OPF_I32: ops = std::to_string(Rd32(o)); break;
        // memcpy because o need not be aligned for a float. %g prints six significant digits, so
        // the shown value may be rounded.
        case OPF_F32: { float f; std::memcpy(&f, o, 4); std::snprintf(b, sizeof b, "%g", static_cast<double>(f)); ops = b; break; }
        case OPF_REL: ops = rel(o); break;
        // A 16-bit byte count comes before the text and includes the terminating NUL when there is
        // one.
        case OPF_STR: ops = Quote(o + 2, Rd16(o)); break;
        // Flags take 2 bytes, the hash 4 and the slot 2. The cast to uint16_t stops a set top bit
        // from spreading through the flags. The opcode, not the flags, decides whether this is an
        // element access.
        case OPF_VAR: ops = VarText(L, static_cast<uint16_t>(Rd16(o)), static_cast<uint32_t>(Rd32(o + 2)), Rd16(o + 6), info->code == OP_LOAD_ELEM || (info->code >= kOpElemKeep && info->code < 0x330)); break;
        case OPF_CALL: {
            uint32_t h = static_cast<uint32_t>(Rd32(o));
            std::string nm = L.nameOf(h);
            std::snprintf(b, sizeof b, "0x%08X%s%s argc %d", h, nm.empty() ? "" : " ", nm.c_str(), Rd16(o + 8));
            ops = b;
            // The field between hash and argument count is shown only when it is not zero. b can
            // be reused because ops already holds a copy.
            if (Rd32(o + 4) != 0) { std::snprintf(b, sizeof b, " cache 0x%08X", static_cast<uint32_t>(Rd32(o + 4))); ops += b; }
            break;
        }
        // Unlike OPF_CALL there is no cache field, so the argument count directly follows the
        // hash.
        case OPF_BUILTIN: {
            uint32_t h = static_cast<uint32_t>(Rd32(o));
            const char* nm = BuiltinNameForId(h);
            std::snprintf(b, sizeof b, "0x%08X %s argc %d", h, nm ? nm : "?", Rd16(o + 4));
            ops = b;
            break;
        }
        case OPF_TYPES: {
            int cnt = Rd16(o);
            for (int k = 0; k < cnt; ++k) { if (k) ops += ", "; ops += TypeName(o[2 + k]); }
            if (cnt == 0) ops = "(none)";
            break;
        }
        case OPF_TABLE: {
            int cnt = Rd16(o);
            // Each entry is relative to its own end, not to the end of the table. With o at 0x22,
            // entry 1 lies at 0x28, and a value of 4 leads to 0x30.
            for (int k = 0; k < cnt; ++k) { if (k) ops += ", "; ops += rel(o + 2 + 4 * k); }
            break;
        }
        }
        L.line("%04zX  %-12s%s%s\n", at, info->name, ops.empty() ? "" : " ", ops.c_str());
        // sz covers the operands alone and is measured from o, which already lies past the opcode;
        // the walk therefore advances by at least two bytes.
        pc = o + sz;
    }
    if (ok) *ok = good;
    return L.out;
}
