// builtins.cpp -- the mahjong built-ins: each reads the game's variables into the record,
// does its work over the record and the wall, and writes the variables back.
#include "mahjong/game.h"
#include "vm/vm.h"   // Required for: BiInt, vm_push_int
#include <cstring>

using MjWork = int (*)(MjGame& g, const int* a);

// One row of the dispatch table. The name is the key MjRunBuiltin looks up and also what the
// messages show, so it has to be spelt exactly as in the MJ_BUILTIN lines below.
struct MjBuiltin {
    const char* name;
    // A minimum, not an exact count: further arguments, up to three in all, are still handed on.
    // mj_chi asks for 2 but reads a[2], which is 0 when the script leaves the third out.
    int args;          // arguments it needs
    MjWork work;
};

// The lambdas bring work functions of different shapes to the single MjWork signature. The wall
// travels beside the record, so the rows that need it pass g_mjWall themselves.
static const MjBuiltin kBuiltins[] = {
    {"mj_setup_seats", 0, [](MjGame& g, const int*) { return MjSetupSeats(g); }},
    {"mj_sort_hand", 1, [](MjGame& g, const int* a) { return MjSortPlayerHand(g, a[0]); }},
    {"mj_deal", 0, [](MjGame& g, const int*) { return MjDeal(g, g_mjWall); }},
    {"mj_reach_check", 0, [](MjGame& g, const int*) { return MjReachCheck(g); }},
    {"mj_kan_check", 1, [](MjGame& g, const int* a) { return MjKanCheck(g, a[0]); }},
    {"mj_win_check", 0, [](MjGame& g, const int*) { return MjWinCheck(g); }},
    {"mj_com_win_check", 1, [](MjGame& g, const int* a) { return MjComWinCheck(g, a[0]); }},
    {"mj_kan", 2, [](MjGame& g, const int* a) { return MjKan(g, a[0], a[1]); }},
    {"mj_pon", 2, [](MjGame& g, const int* a) { return MjPon(g, a[0], a[1]); }},
    {"mj_chi", 2, [](MjGame& g, const int* a) { return MjChi(g, a[0], a[1], a[2]); }},
    {"mj_waits", 1, [](MjGame& g, const int* a) {
         int w[35];
         // The player number is tested before it is used, and a refused one gives 0. The list in w
         // is dropped; just the return value goes back to the script.
         return MjPlayerOk(g, a[0]) ? MjPlayerWaits(g, a[0], w) : 0;
     }},
    {"mj_furiten", 1, [](MjGame& g, const int* a) { return MjPlayerOk(g, a[0]) ? MjFuriten(g, a[0]) : 0; }},
    {"mj_publish_result", 0, [](MjGame& g, const int*) { return MjPublishResult(g); }},
    {"mj_exhaustive_draw", 0, [](MjGame& g, const int*) { return MjExhaustiveDraw(g); }},
    {"mj_build_wall", 0, [](MjGame& g, const int*) { return MjBuildWallFor(g, g_mjWall); }},
    {"mj_draw", 0, [](MjGame& g, const int*) { return MjDrawHuman(g, g_mjWall); }},
    {"mj_draw_plain", 0, [](MjGame& g, const int*) { return MjDrawPlainOp(g, g_mjWall); }},
    {"mj_draw_kind", 1, [](MjGame& g, const int* a) { return MjDrawKindOp(g, g_mjWall, a[0]); }},
    {"mj_return_tile", 1, [](MjGame& g, const int* a) { return MjReturnTileOp(g, g_mjWall, a[0]); }},
    {"mj_dora_open", 0, [](MjGame& g, const int*) { return MjDoraOpen(g, g_mjWall); }},
    {"mj_com_draw", 1, [](MjGame& g, const int* a) { return MjComDraw(g, g_mjWall, a[0]); }},
    {"mj_com_discard", 1, [](MjGame& g, const int* a) { return MjComDiscard(g, g_mjWall, a[0]); }},
    {"mj_com_plan", 1, [](MjGame& g, const int* a) { return MjComPlan(g, g_mjWall, a[0]); }},
    {"mj_com_restore", 1, [](MjGame& g, const int* a) { return MjComRestore(g, a[0]); }},
    {"mj_com_pon", 1, [](MjGame& g, const int* a) { return MjComPon(g, g_mjWall, a[0]); }},
    {"mj_com_chi", 1, [](MjGame& g, const int* a) { return MjComChi(g, g_mjWall, a[0]); }},
    {"mj_com_discard_pick", 1, [](MjGame& g, const int* a) { return MjComDiscardPick(g, a[0]); }},
    {"mj_com_targets", 0, [](MjGame& g, const int*) { return MjComTargets(g, g_mjWall); }},
};

static int Run(const MjBuiltin& b, const int* args, int argc)
{
    MjSetBuiltinName(b.name);
    // Arguments not given read as 0, and the copy stops at three, so a longer list cannot run past
    // the array.
    int a[3] = {0, 0, 0};
    for (int i = 0; i < argc && i < 3; ++i) a[i] = args[i];
    // Tested before the record is read, so a call with too few arguments leaves the game's
    // variables as they were.
    if (argc < b.args) {
        ScriptError("%s : 引数が足りません", b.name);
        return 0;
    }
    // One record shared by all calls. A work function must not come back through MjRunBuiltin,
    // because the inner call would read the variables over the outer call's unfinished changes.
    static MjGame g;   // the built-ins run on the main thread only
    MjReadGame(g);
    int r = b.work(g, a);
    // The write-back does not depend on r. A work function that gives up halfway still has its
    // changes to g stored, so it should test first and change afterwards.
    MjWriteGame(g);
    return r;
}

int MjRunBuiltin(const char* name, const int* args, int argc)
{
    for (const MjBuiltin& b : kBuiltins)
        if (std::strcmp(b.name, name) == 0) return Run(b, args, argc);
    ScriptError("%s : 麻雀の組み込み関数ではありません", name);
    return 0;
}

static void Call(const char* name, int argc)
{
    // All three places are read whatever argc is; Run then copies only the first argc of them. One
    // result is pushed on every path, errors included, so the script always finds a value.
    int a[3] = {BiInt(0), BiInt(1), BiInt(2)};
    vm_push_int(MjRunBuiltin(name, a, argc));
}

// Each line defines the function that the VM calls for one built-in. A name missing from kBuiltins
// still compiles and shows up only as a script error when it is called.
#define MJ_BUILTIN(fn, name) void fn(int argc) { Call(name, argc); }
MJ_BUILTIN(bi_mj_setup_seats, "mj_setup_seats")
MJ_BUILTIN(bi_mj_sort_hand, "mj_sort_hand")
MJ_BUILTIN(bi_mj_deal, "mj_deal")
MJ_BUILTIN(bi_mj_reach_check, "mj_reach_check")
MJ_BUILTIN(bi_mj_kan_check, "mj_kan_check")
MJ_BUILTIN(bi_mj_win_check, "mj_win_check")
MJ_BUILTIN(bi_mj_com_win_check, "mj_com_win_check")
MJ_BUILTIN(bi_mj_kan, "mj_kan")
MJ_BUILTIN(bi_mj_pon, "mj_pon")
MJ_BUILTIN(bi_mj_chi, "mj_chi")
MJ_BUILTIN(bi_mj_waits, "mj_waits")
MJ_BUILTIN(bi_mj_furiten, "mj_furiten")
MJ_BUILTIN(bi_mj_publish_result, "mj_publish_result")
MJ_BUILTIN(bi_mj_exhaustive_draw, "mj_exhaustive_draw")
MJ_BUILTIN(bi_mj_build_wall, "mj_build_wall")
MJ_BUILTIN(bi_mj_draw, "mj_draw")
MJ_BUILTIN(bi_mj_draw_plain, "mj_draw_plain")
MJ_BUILTIN(bi_mj_draw_kind, "mj_draw_kind")
MJ_BUILTIN(bi_mj_return_tile, "mj_return_tile")
MJ_BUILTIN(bi_mj_dora_open, "mj_dora_open")
MJ_BUILTIN(bi_mj_com_draw, "mj_com_draw")
MJ_BUILTIN(bi_mj_com_discard, "mj_com_discard")
MJ_BUILTIN(bi_mj_com_plan, "mj_com_plan")
MJ_BUILTIN(bi_mj_com_restore, "mj_com_restore")
MJ_BUILTIN(bi_mj_com_pon, "mj_com_pon")
MJ_BUILTIN(bi_mj_com_chi, "mj_com_chi")
MJ_BUILTIN(bi_mj_com_discard_pick, "mj_com_discard_pick")
MJ_BUILTIN(bi_mj_com_targets, "mj_com_targets")
#undef MJ_BUILTIN
