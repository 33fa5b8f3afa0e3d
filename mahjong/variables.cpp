// variables.cpp -- the game record read from and written to the script variables by name.
//
// Every variable is found as any variable by name (the CRC-32 of its full name) in the
// eternal, global and current thread tables. Ints are plain int variables; lists are int
// arrays, read element by element up to the record's room (a longer array keeps its other
// elements; a shorter one gives only what it holds, and only that is written back).
#include "mahjong/game.h"
#include "platform/base.h"   // Required for: NameHash
#include "services/services.h"   // Required for: HostFatalBox
#include "vm/vm.h"           // Required for: VarFindByHash, ArrBlock, ScriptError
#include <algorithm>
#include <cstddef>

// Moves the game record between MjGame and the script variables, driven by one table that ties
// each variable name to a field offset, a room and its handling. MjReadGame clears the record,
// copies in what it finds and notes in found how many elements each row gave. MjWriteGame relies
// on those counts to write back no more than was read, so a record must be read before it is
// written. Both look the variables up on each call; only the name hashes are kept.
struct VarRow {
    const char* name;
    size_t offset;     // of the first int32_t in MjGame
    int room;          // elements the record holds
    // Also decides the type the script variable must have: VT_INT_ARRAY when set, VT_INT
    // otherwise.
    bool array;
    // Read with the rest but skipped by MjWriteGame, so changes to such a field stay in the
    // record.
    bool readOnly;
    bool handTiles;    // slots that must hold a tile item or 600
};

// These macros store only an offset, so the compiler does not check the field's type: it must be
// int32_t or an array of it, with at least as many elements as the room given.
#define INT(name, field) {name, offsetof(MjGame, field), 1, false, false, false}
#define ARR(name, field, n) {name, offsetof(MjGame, field), n, true, false, false}
#define RULE(name, field) {name, offsetof(MjGame, field), 1, false, true, false}
#define HAND(name, field, n) {name, offsetof(MjGame, field), n, true, false, true}

// Rows stand in the order of the V_ values, because the same index serves kVars, the hashes and
// found. A new variable needs its row and its V_ value at the same place; a row too few still
// compiles and leaves a null name at the end.
static const VarRow kVars[V_COUNT] = {
    INT("@M_my_score@GLOBAL", myScore),
    HAND("@M_my_pre_te#@GLOBAL", myTile, kMjSlots),
    ARR("@M_my_naki_flag#@GLOBAL", myCall, kMjSlots),
    ARR("@M_my_naki_flag2#@GLOBAL", myMark, kMjSlots),
    ARR("@M_my_sute#@GLOBAL", mySute, kMjMyDiscards),
    INT("@M_my_is_reach@GLOBAL", myIsReach),
    INT("@M_my_reach_cyokugo@GLOBAL", myReachCyokugo),
    INT("@M_my_kaze@GLOBAL", myKaze),
    INT("@M_my_luck@GLOBAL", myLuck),
    INT("@M_my_unluck@GLOBAL", myUnluck),
    INT("@M_tatioya@GLOBAL", tatioya),
    INT("@M_ba_kaze@GLOBAL", baKaze),
    INT("@M_ba_mawari@GLOBAL", baMawari),
    INT("@M_kan_kazu@GLOBAL", kanKazu),
    INT("@M_ba_100ten@GLOBAL", ba100),
    INT("@M_ba_1000ten@GLOBAL", ba1000),
    ARR("@M_dora#@GLOBAL", dora, kMjDoraList),
    ARR("@M_dora_ura#@GLOBAL", doraUra, kMjDoraList),
    INT("@M_maj_mode@GLOBAL", mode),
    INT("@M_pi_tumo_nokori@GLOBAL", tumoNokori),
    ARR("@M_reach_sel_stat#@GLOBAL", reachSel, kMjSlots),
    INT("@M_last_sute@GLOBAL", lastSute),
    INT("@M_last_sute_pl@GLOBAL", lastSutePl),
    ARR("@M_com_end#@GLOBAL", comEnd, kMjComs * kMjSlots),
    ARR("@M_com_end2#@GLOBAL", comEnd2, kMjComs * kMjSlots),
    ARR("@M_com_endnaki#@GLOBAL", comEndNaki, kMjComs * kMjSlots),
    ARR("@M_com_endnaki2#@GLOBAL", comEndNaki2, kMjComs * kMjSlots),
    ARR("@M_com_do_reach#@GLOBAL", comDoReach, kMjComs),
    ARR("@M_com_do_naki#@GLOBAL", comDoNaki, kMjComs),
    ARR("@M_com_te_susunda#@GLOBAL", comTeSusunda, kMjComs),
    ARR("@M_com_is_tenpai#@GLOBAL", comIsTenpai, kMjComs),
    INT("@M_com_yuusen@GLOBAL", comYuusen),
    ARR("@M_com_sute#@GLOBAL", comSute, kMjComs * kMjComDiscards),
    ARR("@M_com_score#@GLOBAL", comScore, kMjComs),
    ARR("@M_com_kaze#@GLOBAL", comKaze, kMjComs),
    HAND("@M_com_pre_te#@GLOBAL", comTile, kMjComs * kMjSlots),
    ARR("@M_com_naki_flag#@GLOBAL", comCall, kMjComs * kMjSlots),
    ARR("@M_com_naki_flag2#@GLOBAL", comMark, kMjComs * kMjSlots),
    ARR("@M_com_is_reach#@GLOBAL", comIsReach, kMjComs),
    ARR("@M_com_reach_cyokugo#@GLOBAL", comReachCyokugo, kMjComs),
    ARR("@com_id#@GLOBAL", comId, kMjComs),
    ARR("@com_lvl#@GLOBAL", comLvl, kMjComs),
    ARR("@com_tuyosa#@GLOBAL", comTuyosa, kMjComs),
    ARR("@com_luck#@GLOBAL", comLuck, kMjComs),
    ARR("@com_unluck#@GLOBAL", comUnluck, kMjComs),
    ARR("@ply_luck_seed#@GLOBAL", plyLuckSeed, 4),
    ARR("@ply_unluck_seed#@GLOBAL", plyUnluckSeed, 4),
    INT("@O_is_tumo_not_wait@GLOBAL", oTumoNotWait),
    INT("@O_is_quit@GLOBAL", oQuit),
    INT("@O_winner@GLOBAL", oWinner),
    INT("@O_is_tenho@GLOBAL", oTenho),
    INT("@O_is_haitei@GLOBAL", oHaitei),
    INT("@O_is_tumo@GLOBAL", oTumo),
    INT("@O_is_kan_cyokugo@GLOBAL", oKanCyokugo),
    INT("@O_is_kandora_akero@GLOBAL", oKandoraAkero),
    RULE("#kuitan@CONFIG", kuitan),
    RULE("#tumopin@CONFIG", tumopin),
    RULE("#uradora@CONFIG", uradora),
    RULE("#kandora@CONFIG", kandora),
    RULE("#akau@CONFIG", akau),
    RULE("#dobon@CONFIG", dobon),
    RULE("#tonnan@CONFIG", tonnan),
    RULE("#syairi@CONFIG", syairi),
    RULE("#oyanagare@CONFIG", oyanagare),
    RULE("@ConEn@GLOBAL", conEn),
    RULE("@InSuv@GLOBAL", inSuv),
    ARR("@M_yaku_no#@GLOBAL", yakuNo, 8),
    ARR("@M_yaku_han#@GLOBAL", yakuHan, 8),
    INT("@M_yaku_fu_total@GLOBAL", yakuFuTotal),
    INT("@M_yaku_han_total@GLOBAL", yakuHanTotal),
    INT("@M_yaku_man_total@GLOBAL", yakuManTotal),
    INT("@M_yaku_score@GLOBAL", yakuScore),
    INT("@M_yaku_score_ko@GLOBAL", yakuScoreKo),
    INT("@M_yaku_score_oya@GLOBAL", yakuScoreOya),
    INT("@M_yaku_is_tumo@GLOBAL", yakuIsTumo),
    INT("@M_yaku_is_reach@GLOBAL", yakuIsReach),
    INT("@M_yaku_my_kaze@GLOBAL", yakuMyKaze),
};

#undef INT
#undef ARR
#undef RULE
#undef HAND

const char* MjVarName(int var) { return var >= 0 && var < V_COUNT ? kVars[var].name : "?"; }
// Plain ints give 0 just as an index out of range does, so 0 means "not a list" rather than
// "unknown".
int MjVarRoom(int var) { return var >= 0 && var < V_COUNT && kVars[var].array ? kVars[var].room : 0; }

static void FatalBoxMissing(const char* name) { HostFatalBox("item[%s]が発見できませんでした", name); }
// Called by Find when a variable is missing during a read. It can be pointed at another handler;
// if the handler returns, the read goes on with the next row.
void (*g_mjMissingVariable)(const char* name) = FatalBoxMissing;

static const uint32_t* Hashes()
{
    // The names never change, so they are hashed once, on the first read or write.
    static uint32_t h[V_COUNT];
    static bool done = false;
    if (!done) {
        for (int i = 0; i < V_COUNT; ++i) h[i] = NameHash(kVars[i].name);
        done = true;
    }
    return h;
}

// The offset is in bytes, hence the step through char*.
static int32_t* Field(MjGame& g, const VarRow& r) { return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&g) + r.offset); }
static const int32_t* Field(const MjGame& g, const VarRow& r)
{
    return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&g) + r.offset);
}

// The variable as the row expects it, or null (reported) when it is missing or of another type.
static Value* Find(const VarRow& r, uint32_t hash, bool report)
{
    Value* v = VarFindByHash(hash);
    if (!v) {
        // Only reads report; MjWriteGame passes false, so a problem already shown by the read is
        // not shown again.
        if (report) g_mjMissingVariable(r.name);
        return nullptr;
    }
    int32_t want = r.array ? VT_INT_ARRAY : VT_INT;
    if (v->type != want) {
        if (report) ScriptError("item[%s]の型が違います", r.name);
        return nullptr;
    }
    // An array variable without a block gives null with no report, even when reports are on.
    if (r.array && (v->payload == 0 || !ArrBlock(v->payload))) return nullptr;
    return v;
}

// The product of the three dimensions is formed in 64 bits so that large ones do not overflow an
// int before the limit to the room.
static int64_t Elements(const ArrayBlock* a) { return int64_t(a->a) * a->b * a->c; }

void MjReadGame(MjGame& g)
{
    // A variable that is missing or of the wrong type leaves its field as cleared here, not with a
    // value from an earlier read.
    MjClearGame(g);
    const uint32_t* hash = Hashes();
    for (int i = 0; i < V_COUNT; ++i) {
        const VarRow& r = kVars[i];
        Value* v = Find(r, hash[i], true);
        if (!v) continue;
        int32_t* f = Field(g, r);
        if (!r.array) {
            *f = static_cast<int32_t>(v->payload);
            g.found[i] = 1;
            continue;
        }
        const ArrayBlock* a = ArrBlock(v->payload);
        // With room for 8, an array of 20 gives 8 elements and one of 5 gives 5; the last three
        // fields then stay cleared.
        int n = static_cast<int>(std::min<int64_t>(Elements(a), r.room));
        bool reported = false;
        for (int e = 0; e < n; ++e) {
            int32_t x = static_cast<int32_t>(a->elem[e]);
            // A value that is no tile becomes an empty slot in the record, and a later MjWriteGame
            // puts that empty slot into the script's array too. Only the first one in each
            // variable is reported.
            if (r.handTiles && !MjIsItem(x) && x != kMjEmpty) {
                if (!reported) ScriptError("item[%s]に牌でない値があります(%d)", r.name, x);
                reported = true;
                x = kMjEmpty;
            }
            f[e] = x;
        }
        g.found[i] = n;
    }
}

void MjWriteGame(const MjGame& g)
{
    const uint32_t* hash = Hashes();
    for (int i = 0; i < V_COUNT; ++i) {
        const VarRow& r = kVars[i];
        // A negative count marks a variable the read did not find.
        if (r.readOnly || g.found[i] < 0) continue;
        // The variable is looked up again because it may have gone or changed type since the read;
        // it is then passed over.
        Value* v = Find(r, hash[i], false);
        if (!v) continue;
        const int32_t* f = Field(g, r);
        // The bits are stored as unsigned; the cast in MjReadGame brings a negative number such as
        // -1 back unchanged.
        if (!r.array) { v->payload = static_cast<uint32_t>(f[0]); continue; }
        ArrayBlock* a = ArrBlock(v->payload);
        // The array may have changed size since the read: with room for 8, 5 elements read and 3
        // left now, 3 are written.
        int n = static_cast<int>(std::min<int64_t>({Elements(a), r.room, g.found[i]}));
        for (int e = 0; e < n; ++e) a->elem[e] = static_cast<uint32_t>(f[e]);
    }
}
