// game_fixture.h -- a clean variable store holding every variable of a mahjong game, as a
// game's initialisation would create them, and calls of the mahjong built-ins through the
// dispatcher (the catalogue rows) as a script makes them.
#pragma once
#include "mahjong/game.h"
#include "notation.h"
#include "platform/base.h"
#include "platform/platform.h"
#include "services/services.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"
#include "vm/vm.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern std::string g_lastScriptError;
extern int g_scriptErrorCount;
void SeedRandom(unsigned seed);

// Gives each test a fresh set of game variables, an empty wall, a script thread and a fixed seed,
// and afterwards checks that no block is left alive. The static helpers find variables by name, so
// tests can read and write them as a script does.
class MahjongGame : public ::testing::Test {
protected:
    // Static because the hook is a plain function pointer: the lambda in SetUp can capture nothing
    // and so reaches only static members.
    static inline std::vector<std::string> missing;

    void SetUp() override
    {
        plat_set_headless(true);
        g_runMode = 1;
        VarTableFree(g_globalVars);
        VarTableFree(g_eternalVars);
        g_mjWall = MjWall{};
        missing.clear();
        savedHook = g_mjMissingVariable;
        g_mjMissingVariable = [](const char* name) { missing.push_back(name); };
        thread = NewScriptThread(0);
        MakeCurrent(thread);
        // MjVarRoom gives the number of elements of each variable, with 0 standing for a plain
        // int, which is just how Create reads its n.
        for (int i = 0; i < V_COUNT; ++i) Create(MjVarName(i), MjVarRoom(i));
        Set("@M_maj_mode@GLOBAL", 4);
        // Noted after the variables exist, so that NewErrors counts only what the test itself
        // causes.
        errors = g_scriptErrorCount;
        SeedRandom(1234);
    }
    void TearDown() override
    {
        g_mjMissingVariable = savedHook;
        ReleaseThread(thread);
        MakeCurrent(nullptr);
        VarTableFree(g_globalVars);
        VarTableFree(g_eternalVars);
        // The tables are freed first, because the variables own their arrays; a block still alive
        // after that belongs to nothing.
        EXPECT_EQ(LiveBlockCount(), 0u) << "string or array blocks leaked";
    }

    // A variable of the game (an int array of n elements, or an int when n is 0).
    static void Create(const std::string& name, int n, int32_t type = VT_INT_ARRAY)
    {
        // The first character of the name decides the scope: "#" for settings kept in the eternal
        // store, anything else for a global of the game.
        int32_t scope = name[0] == '#' ? SC_ETERNAL : SC_GLOBAL;
        Value v{NameHash(name.c_str()), n ? type : VT_INT, scope, 0};
        if (n) v.payload = NewArray(type, 1, 1, n);
        VarStore(v, nullptr);
        // Only int arrays are filled. The "#" in the "com_end#" pattern matters: it keeps
        // "@M_com_endnaki#@GLOBAL" from matching, so the call plans start as zeros.
        if (n && type == VT_INT_ARRAY) {
            // hands start empty, lists ended
            int32_t fill = name.find("pre_te") != std::string::npos || name.find("com_end#") != std::string::npos ||
                                   name.find("com_end2#") != std::string::npos ? kMjEmpty
                           : name.find("sute#") != std::string::npos || name.find("dora") != std::string::npos ? kMjEnd
                                                                                                              : 0;
            ArrayBlock* a = ArrBlock(v.payload);
            for (int i = 0; i < n; ++i) a->elem[i] = static_cast<uint32_t>(fill);
        }
    }
    // None of these accessors checks the lookup, so the name must belong to a variable that was
    // created and not removed.
    static void Set(const std::string& name, int32_t value) { VarFindByHash(NameHash(name.c_str()))->payload = static_cast<uint32_t>(value); }
    static int32_t Get(const std::string& name) { return static_cast<int32_t>(VarFindByHash(NameHash(name.c_str()))->payload); }
    static ArrayBlock* Arr(const std::string& name) { return ArrBlock(VarFindByHash(NameHash(name.c_str()))->payload); }
    static int32_t At(const std::string& name, int i) { return static_cast<int32_t>(Arr(name)->elem[i]); }
    static void SetAt(const std::string& name, int i, int32_t v) { Arr(name)->elem[i] = static_cast<uint32_t>(v); }
    // Spoils the stored hash so that lookups by name miss the variable. The entry stays in its
    // table and is freed with it, and Create may then add another variable of the same name.
    static void Remove(const std::string& name) { VarFindByHash(NameHash(name.c_str()))->hash ^= 0x5A5A5A5Au; }

    // Calls a built-in through the dispatcher with int arguments and returns its result.
    static int Call(const char* name, std::vector<int> args = {})
    {
        // Turns each int into a BuiltinArg; the number of elements is also the number of arguments
        // the built-in sees, so a short list tests missing arguments.
        return CallBuiltinForTest(name, std::vector<BuiltinArg>(args.begin(), args.end())).value;
    }

    // The hand arrays of a player (3 the human) from notation, called sets first.
    static void PutHand(int player, const std::string& melds, const std::string& concealed, TileMaker& tm)
    {
        MjHand h = MakeHand(melds, concealed, tm);
        PutHand(player, h);
    }
    // Writes the tile, its call state and its marker to three parallel arrays. The human has
    // separate arrays from 0; computer p uses the shared ones from p * kMjSlots, so player 2
    // starts at 28.
    static void PutHand(int player, const MjHand& h)
    {
        bool me = player == kMjHuman;
        int base = me ? 0 : player * kMjSlots;
        for (int i = 0; i < kMjSlots; ++i) {
            SetAt(me ? "@M_my_pre_te#@GLOBAL" : "@M_com_pre_te#@GLOBAL", base + i, h.tile[i]);
            SetAt(me ? "@M_my_naki_flag#@GLOBAL" : "@M_com_naki_flag#@GLOBAL", base + i, h.call[i]);
            SetAt(me ? "@M_my_naki_flag2#@GLOBAL" : "@M_com_naki_flag2#@GLOBAL", base + i, h.mark[i]);
        }
    }
    // Mirrors PutHand and returns a copy, so changes reach the game only when they are put back.
    static MjHand GetHand(int player)
    {
        bool me = player == kMjHuman;
        int base = me ? 0 : player * kMjSlots;
        MjHand h;
        for (int i = 0; i < kMjSlots; ++i) {
            h.tile[i] = At(me ? "@M_my_pre_te#@GLOBAL" : "@M_com_pre_te#@GLOBAL", base + i);
            h.call[i] = At(me ? "@M_my_naki_flag#@GLOBAL" : "@M_com_naki_flag#@GLOBAL", base + i);
            h.mark[i] = At(me ? "@M_my_naki_flag2#@GLOBAL" : "@M_com_naki_flag2#@GLOBAL", base + i);
        }
        return h;
    }
    static std::vector<int> Tiles(int player)
    {
        MjHand h = GetHand(player);
        return std::vector<int>(h.tile, h.tile + kMjSlots);
    }

    int NewErrors() const { return g_scriptErrorCount - errors; }
    bool LastErrorHas(const char* sjis) const { return g_lastScriptError.find(sjis) != std::string::npos; }

    ScriptThread* thread = nullptr;
    int errors = 0;
    void (*savedHook)(const char*) = nullptr;
};
