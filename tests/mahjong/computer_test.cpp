// computer_test.cpp -- the computer players: targets and reservations, building a hand towards
// the target, discards, riichi, calls, and whole hands played to the end in every mode with
// the tiles accounted for after every turn.
#include "game_fixture.h"
#include <algorithm>
#include <map>
#include <set>

namespace {

// Each of these arrays holds the computer players one after another, 14 slots apiece, so slot i of
// player p is element p * 14 + i; player 1 starts at 14 and player 2 at 28.
const char* kEnd = "@M_com_end#@GLOBAL";
const char* kPlan = "@M_com_endnaki#@GLOBAL";
const char* kComHand = "@M_com_pre_te#@GLOBAL";

// A reserved tile is still counted in countAll but no longer in countFree, so the differences
// summed over all kinds give the number set aside. One target reserves at most 14 tiles, which
// fits the int8_t result.
int8_t Reserved(const MjWall& w)
{
    int n = 0;
    for (int k = 0; k < kMjKinds; ++k) n += w.countAll[k] - w.countFree[k];
    return static_cast<int8_t>(n);
}

// Sweeps forty seeds in each mode with mixed levels and checks every target tile by tile. A mode
// has mode - 1 computer players, the human taking the remaining seat.
TEST_F(MahjongGame, TargetsAreCompleteHandsOfTheModeWithTheirCallPlans)
{
    for (int mode = 2; mode <= 4; ++mode)
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " seed " + std::to_string(seed));
            SeedRandom(seed);
            Set("@M_maj_mode@GLOBAL", mode);
            for (int p = 0; p < 3; ++p) SetAt("@com_lvl#@GLOBAL", p, int(seed * 7 + p * 3) % 12);
            // Every fifth seed puts player 0 at level 59, which leads to the te_susunda check
            // below; on the other seeds the value just written is stored again.
            SetAt("@com_lvl#@GLOBAL", 0, seed % 5 == 0 ? 59 : At("@com_lvl#@GLOBAL", 0));
            SetAt(kComHand, 5, 123);   // left from the last hand: emptied
            Call("mj_build_wall");
            int8_t live[kMjKinds];
            // The counts are copied before mj_com_targets runs, so the expected number of
            // reservations is worked out from the wall as it was built.
            std::copy(g_mjWall.countAll, g_mjWall.countAll + kMjKinds, live);
            EXPECT_EQ(Call("mj_com_targets"), 0);
            int first = Get("@M_com_yuusen@GLOBAL");
            EXPECT_TRUE(first >= 0 && first < mode - 1);
            // each tile of the first player's target reserves one live position of its kind
            int8_t want[kMjKinds] = {};
            for (int i = 0; i < kMjSlots; ++i) ++want[MjKind(At(kEnd, first * 14 + i))];
            int reserved = 0;
            // No more can be reserved than the wall holds: a target wanting three of a kind with
            // two live reserves two.
            for (int k = 0; k < kMjKinds; ++k) reserved += std::min(want[k], live[k]);
            EXPECT_EQ(Reserved(g_mjWall), reserved);
            // A target asks for 14 tiles, so at most three of them may lack a live copy.
            EXPECT_GE(reserved, 11);
            for (int p = 0; p < mode - 1; ++p) {
                int8_t count[kMjKinds] = {};
                for (int i = 0; i < kMjSlots; ++i) {
                    int item = At(kEnd, p * 14 + i);
                    ASSERT_TRUE(MjIsItem(item));
                    ASSERT_TRUE(MjKindInMode(MjKind(item), mode));
                    ++count[MjKind(item)];
                    EXPECT_EQ(At("@M_com_end2#@GLOBAL", p * 14 + i), item) << "the saved copy";
                    EXPECT_EQ(At(kComHand, p * 14 + i), kMjEmpty);
                }
                for (int k = 0; k < kMjKinds; ++k) EXPECT_LE(count[k], 4);
                // The 0 means no called sets, so all 14 tiles must form the complete hand by
                // themselves.
                EXPECT_TRUE(MjIsComplete(count, 0)) << "player " << p;
                // the plan: the pair 0, triplets 4 4 4 or 0 0 0, sequences 1 2 3 or 0 0 0
                EXPECT_EQ(At(kPlan, p * 14), 0);
                EXPECT_EQ(At(kPlan, p * 14 + 1), 0);
                bool any = false;
                // The pair fills slots 0 and 1, so the four sets begin at 2, 5, 8 and 11. In the
                // plan, 4 marks a tile of a triplet to call and 1 2 3 the places within a sequence
                // to call.
                for (int s = 2; s < 14; s += 3) {
                    int a = At(kPlan, p * 14 + s), b = At(kPlan, p * 14 + s + 1), c = At(kPlan, p * 14 + s + 2);
                    EXPECT_TRUE((a == 0 && b == 0 && c == 0) || (a == 4 && b == 4 && c == 4) || (a == 1 && b == 2 && c == 3));
                    // Looking at the first slot of a set is enough, because the check above ties
                    // the other two slots to it.
                    any = any || a;
                }
                // The do_naki flag has to agree with the plan: set when at least one set is
                // planned as a call, zero when none is.
                EXPECT_EQ(any, At("@M_com_do_naki#@GLOBAL", p) != 0);
                if (At("@com_lvl#@GLOBAL", p) == 59) {
                    EXPECT_EQ(At("@M_com_te_susunda#@GLOBAL", p), 12);
                }
                EXPECT_EQ(At("@M_com_is_tenpai#@GLOBAL", p), 0);
            }
        }
}

// If the keys are spread evenly over the ranges given below, player 1's key falls among the low
// four values about once in a hundred hands. Forty-eight firsts out of fifty therefore leave room
// for two unlucky seeds.
TEST_F(MahjongGame, TheStrongestPlayerUsuallyComesFirst)
{
    SetAt("@com_tuyosa#@GLOBAL", 1, 100);   // keys below 404 against keys below 4
    int firsts = 0;
    for (unsigned seed = 1; seed <= 50; ++seed) {
        SeedRandom(seed);
        Call("mj_build_wall");
        Call("mj_com_targets");
        firsts += Get("@M_com_yuusen@GLOBAL") == 1;
    }
    EXPECT_GE(firsts, 48);
}

TEST_F(MahjongGame, PlanBuildsTheHandTowardsTheTarget)
{
    Call("mj_build_wall");
    Call("mj_com_targets");
    // Written after mj_com_targets, since that call sets this variable too. With 12 here, the
    // planned hand must share at least 12 of its 13 tiles with the target.
    SetAt("@M_com_te_susunda#@GLOBAL", 0, 12);
    EXPECT_EQ(Call("mj_com_plan", {0}), 1);
    std::map<int, int> target;
    for (int i = 0; i < 14; ++i) ++target[MjKind(At(kEnd, i))];
    int matching = 0, tiles = 0;
    for (int i = 0; i < 14; ++i) {
        int item = At(kComHand, i);
        if (!MjIsItem(item)) continue;
        ++tiles;
        // Each match uses up one copy of the kind: if the target has two 5p, a third 5p in the
        // hand finds the count at zero and is not credited.
        if (target[MjKind(item)]-- > 0) ++matching;
    }
    EXPECT_EQ(tiles, 13);
    // Slot 13 stays free for the tile the player draws next.
    EXPECT_EQ(At(kComHand, 13), kMjEmpty);
    EXPECT_GE(matching, 12);
    // with the target's tiles gone from the wall an empty hand is dealt plainly
    Call("mj_build_wall");
    Call("mj_com_targets");
    MjHand empty;
    MjEmptyHand(empty);
    PutHand(1, empty);
    SetAt("@M_com_te_susunda#@GLOBAL", 1, 12);
    // Takes every copy of each target kind out of the wall, repeating until the draw returns -1. A
    // kind that occurs twice in the target merely fails at once the second time.
    for (int i = 0; i < 14; ++i)
        while (Call("mj_draw_kind", {MjKind(At(kEnd, 14 + i))}) != -1) {}
    // The result tells the two ways apart: 1 when the hand was built towards the target, 0 when it
    // was dealt plainly, though 13 tiles are in place either way.
    EXPECT_EQ(Call("mj_com_plan", {1}), 0);
    int dealt = 0;
    for (int i = 0; i < 14; ++i) dealt += MjIsItem(At(kComHand, 14 + i));
    EXPECT_EQ(dealt, 13);
    // restore puts back the saved target
    int saved = At(kEnd, 14);
    // 999 is no tile and 7 is no state of a plan, so reading the old values back proves that the
    // restore wrote both arrays.
    SetAt(kEnd, 14, 999);
    SetAt(kPlan, 14, 7);
    EXPECT_EQ(Call("mj_com_restore", {1}), 1);
    EXPECT_EQ(At(kEnd, 14), saved);
    EXPECT_EQ(At(kPlan, 14), 0);
}

// The slot a computer player discards from leaves the hand as close to waiting as any slot.
TEST_F(MahjongGame, DiscardsKeepTheHandClosestToWaiting)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        SeedRandom(seed);
        Call("mj_build_wall");
        Call("mj_com_targets");
        SetAt("@com_lvl#@GLOBAL", 2, int(seed % 4));
        Call("mj_com_plan", {2});
        Call("mj_com_draw", {2});
        // The hand is copied with its drawn tile before the choice, so that all 14 possible
        // discards can be judged from the same tiles.
        MjHand h = GetHand(2);
        int slot = Call("mj_com_discard", {2});
        ASSERT_GE(slot, 0);
        ASSERT_LT(slot, 14);
        ASSERT_TRUE(MjIsItem(h.tile[slot]));
        auto after = [&](int s) {
            MjHand t = h;
            // Works on a copy with one slot emptied and returns the shanten number, the count of
            // tiles still missing before the hand waits; 0 means it is waiting.
            t.tile[s] = kMjEmpty;
            MjHandView v;
            MjViewHand(t, false, kMjEnd, v);
            return MjShanten(v.count, v.nmelds);
        };
        int best = 99;
        for (int s = 0; s < 14; ++s)
            if (MjIsItem(h.tile[s])) best = std::min(best, after(s));
        // Compares distances and not slots, because several discards may be equally good and the
        // player may pick any of them.
        EXPECT_EQ(after(slot), best);
    }
}

TEST_F(MahjongGame, DiscardLevelsRiichiAndTenpai)
{
    // a target that the hand follows, so the target is reachable
    auto setTarget = [&](int p, const char* tiles) {
        TileMaker tm;
        std::vector<int> t = tm.Parse(tiles);
        // A plan of zeros means that no set is meant to be called, so the hand is expected to stay
        // closed.
        for (int i = 0; i < 14; ++i) { SetAt(kEnd, p * 14 + i, t[i]); SetAt(kPlan, p * 14 + i, 0); }
    };
    Call("mj_build_wall");
    // Comes after the wall is built, because mj_build_wall writes this count itself, 70 in mode 4.
    Set("@M_pi_tumo_nokori@GLOBAL", 30);
    // hand gives the 13 tiles held, drawn the tile for slot 13, and slotKind the kind that must be
    // thrown. It is 37, the Red dragon, in each row, but the level and the slot where it lies
    // differ.
    struct D { int level; const char* hand; const char* drawn; int slotKind; };
    const D rows[] = {
        {6, "123m456m789p11s45s", "7z", 37},    // level 6 throws the drawn tile
        {62, "123m456m789p11s4s7z", "6s", 37},  // level 62 the first tile the target lacks: the Red
        {3, "123m456m789p11s45s", "7z", 37},    // otherwise the tile that keeps it waiting
    };
    for (const D& d : rows) {
        SCOPED_TRACE(d.level);
        setTarget(0, "123m456m789p11s456s");
        SetAt("@com_lvl#@GLOBAL", 0, d.level);
        // Cleared for each row, because a player in riichi throws the drawn tile whatever its
        // level is, which would hide the rule under test.
        SetAt("@M_com_is_reach#@GLOBAL", 0, 0);
        TileMaker tm;
        MjHand h = MakeHand("", d.hand, tm);
        h.tile[13] = tm.Make(KindOf(d.drawn), false);
        PutHand(0, h);
        int slot = Call("mj_com_discard", {0});
        // mj_com_discard only picks a slot; the tile is still in the hand afterwards, so its kind
        // can be read from there.
        EXPECT_EQ(MjKind(GetHand(0).tile[slot]), d.slotKind);
    }
    // waiting after the discard: tenpai, and riichi in a closed hand that plans it (double
    // riichi before its first discard)
    setTarget(0, "123m456m789p11s456s");
    SetAt("@com_lvl#@GLOBAL", 0, 3);
    SetAt("@M_com_do_reach#@GLOBAL", 0, 1);
    SetAt("@M_com_is_reach#@GLOBAL", 0, 0);
    SetAt("@M_com_reach_cyokugo#@GLOBAL", 0, 0);
    TileMaker tm;
    MjHand h = MakeHand("", "123m456m789p11s45s", tm);
    // Throwing this Red leaves 4-5s beside three sets and the pair of 1s, a wait on 3s or 6s.
    h.tile[13] = tm.Make(37, false);
    PutHand(0, h);
    Call("mj_com_discard", {0});
    EXPECT_EQ(At("@M_com_is_tenpai#@GLOBAL", 0), 1);
    // The discard list is still empty from SetUp, since picking a slot adds nothing to it, so the
    // declaration is a double riichi and stored as 2.
    EXPECT_EQ(At("@M_com_is_reach#@GLOBAL", 0), 2);
    EXPECT_EQ(At("@M_com_reach_cyokugo#@GLOBAL", 0), 1);
    // in riichi: the drawn tile, and the one-shot ends with that discard
    int slot = Call("mj_com_discard", {0});
    // The first call left the hand as it was, so the second one sees the same 14 tiles. Now the
    // riichi state alone decides, and it gives slot 13.
    EXPECT_EQ(slot, 13);
    EXPECT_EQ(At("@M_com_reach_cyokugo#@GLOBAL", 0), 0);
    // an open hand does not declare riichi
    SetAt("@M_com_is_reach#@GLOBAL", 1, 0);
    TileMaker t2;
    MjHand open = MakeHand("p777z", "456m789p11s45s", t2);
    open.tile[13] = t2.Make(31, false);
    PutHand(1, open);
    // Riichi is planned and the hand waits once East is thrown, so the called triplet is the one
    // thing left to prevent the declaration.
    SetAt("@M_com_do_reach#@GLOBAL", 1, 1);
    Call("mj_com_discard", {1});
    EXPECT_EQ(At("@M_com_is_tenpai#@GLOBAL", 1), 1);
    EXPECT_EQ(At("@M_com_is_reach#@GLOBAL", 1), 0);
    // a hand of 13 has nothing to discard
    TileMaker t3;
    PutHand(2, "", "123m456m789p11s45s", t3);
    // With slot 13 empty no discard is due, and -1 says so, as 0 would be a real slot.
    EXPECT_EQ(Call("mj_com_discard", {2}), -1);
}

TEST_F(MahjongGame, PonAndChiDecisions)
{
    Call("mj_build_wall");
    Set("@M_pi_tumo_nokori@GLOBAL", 30);
    // computer 1 plans a pon of White and a chi of 3-4-5p
    auto setup = [&](TileMaker& tm) {
        std::vector<int> t = tm.Parse("99s555z345p123m789m");
        // Lines up with the target above: slots 0-1 the 9s pair, 2-4 the Whites as a pon, 5-7 the
        // 3-4-5p as a chi, and the last two sequences to be completed without a call.
        const int plan[14] = {0, 0, 4, 4, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 14; ++i) { SetAt(kEnd, 14 + i, t[i]); SetAt(kPlan, 14 + i, plan[i]); }
        SetAt("@M_com_do_naki#@GLOBAL", 1, 1);
        SetAt("@M_com_is_tenpai#@GLOBAL", 1, 0);
        // 40 is where the discards of player 1 begin, each computer player having kMjComDiscards
        // entries. They are cleared because a tile among its own discards prevents the call.
        for (int i = 0; i < kMjComDiscards; ++i) SetAt("@M_com_sute#@GLOBAL", 40 + i, -1);
        // Two tiles of each planned call are held, 55z and 34p, so a White or a 5p completes the
        // set.
        PutHand(1, "", "9s55z34p12m789m1z2z3z", tm);
    };
    struct C { const char* bi; int discard; int from; const char* why; bool calls; };
    const C rows[] = {
        {"mj_com_pon", 35, 3, "White from the human, in the plan", true},
        {"mj_com_pon", 35, 1, "its own discard", false},
        {"mj_com_pon", 2, 3, "2m: in the hand once, and not in the plan", false},
        {"mj_com_chi", 15, 0, "5p from computer 0, its left", true},
        {"mj_com_chi", 15, 2, "5p from computer 2, its right", false},
        {"mj_com_chi", 35, 0, "honours make no sequence", false},
    };
    for (const C& c : rows) {
        SCOPED_TRACE(c.why);
        int called = 0;
        for (unsigned seed = 1; seed <= 16; ++seed) {
            SeedRandom(seed);
            TileMaker tm;
            // The hand is laid out afresh for every seed, since a call that was made has already
            // moved tiles into the leading slots.
            setup(tm);
            Set("@M_last_sute@GLOBAL", tm.Make(c.discard, false));
            Set("@M_last_sute_pl@GLOBAL", c.from);
            int before = NewErrors();
            int r = Call(c.bi, {1});
            EXPECT_EQ(NewErrors(), before) << "a decision is no error";
            called += r;
            if (r) {
                MjHand h = GetHand(1);
                // The taken tile may be in any of the first three slots, because its place shows
                // where the discarder sits.
                EXPECT_TRUE(MjKind(h.tile[0]) == c.discard || MjKind(h.tile[1]) == c.discard || MjKind(h.tile[2]) == c.discard);
            }
        }
        if (c.calls) {
            // The decision has a random part, so a planned call is only asked to happen in 10 of
            // the 16 seeds, while a forbidden one must not happen in any.
            EXPECT_GE(called, 10) << "most times, with a random let-go";
        } else {
            EXPECT_EQ(called, 0);
        }
    }
    // no call when waiting already, or once the tile lies among its own discards
    for (int variant = 0; variant < 2; ++variant) {
        TileMaker tm;
        setup(tm);
        Set("@M_last_sute@GLOBAL", tm.Make(35, false));
        Set("@M_last_sute_pl@GLOBAL", 3);
        // Starts from the layout in which the pon is normally made and changes one condition per
        // variant, so a refusal can only come from that condition.
        if (variant == 0) SetAt("@M_com_is_tenpai#@GLOBAL", 1, 1);
        else SetAt("@M_com_sute#@GLOBAL", 40, tm.Make(35, false));
        int called = 0;
        for (unsigned seed = 1; seed <= 8; ++seed) {
            SeedRandom(seed);
            called += Call("mj_com_pon", {1});
        }
        EXPECT_EQ(called, 0) << variant;
    }
}

TEST_F(MahjongGame, DiscardPickIsLikelierTheDrawnTileLateInTheHand)
{
    struct P { int discards; int percentRandom; };
    const P rows[] = {{0, 100}, {3, 100}, {5, 70}, {10, 55}, {15, 40}, {25, 30}};
    for (const P& p : rows) {
        SCOPED_TRACE(p.discards);
        // The length of the list is what counts: the first p.discards entries hold some value and
        // the rest the -1 that ends it.
        for (int i = 0; i < kMjComDiscards; ++i) SetAt("@M_com_sute#@GLOBAL", i, i < p.discards ? 11 + i % 9 : -1);
        int random = 0, n = 400;
        for (int i = 0; i < n; ++i) {
            int s = Call("mj_com_discard_pick", {0});
            ASSERT_TRUE(s >= 0 && s <= 13);
            random += s != 13;
        }
        // slot 0-12 with the given chance, and a random slot may be 0-12 only
        EXPECT_NEAR(100.0 * random / n, p.percentRandom, 8.0);
    }
}

// ---- whole hands ---------------------------------------------------------------------------------
// Plays hands to the end with the built-ins as a game script would: computer players decide
// for themselves, the human's seat throws its drawn tile. After every turn each tile lies in
// exactly one place: a hand (a kan's fourth tile implied), a discard list, or the wall.
class WholeHands : public MahjongGame {
protected:
    // Seats run in turn order with the human at 0 and computer p at p + 1. PlayerAt is the inverse
    // and takes the remainder, so a seat number may grow past the table: in mode 4 seat 5 is seat
    // 1, computer 0.
    int Seat(int p) const { return p == kMjHuman ? 0 : p + 1; }
    int PlayerAt(int seat) const { return seat % mode == 0 ? kMjHuman : seat % mode - 1; }

    // Carries out a discard as a script would: the drawn tile fills the gap, slot 13 is emptied,
    // the hand is sorted, and the tile is appended to the player's list and published as the last
    // discard for the checks that follow.
    void Discard(int p, int slot)
    {
        MjHand h = GetHand(p);
        int tile = h.tile[slot];
        ASSERT_TRUE(MjIsItem(tile)) << "slot " << slot;
        if (slot != 13) h.tile[slot] = h.tile[13];
        h.tile[13] = kMjEmpty;
        PutHand(p, h);
        Call("mj_sort_hand", {p});
        const char* list = p == kMjHuman ? "@M_my_sute#@GLOBAL" : "@M_com_sute#@GLOBAL";
        // The human has a list of its own starting at 0, while the computer players share one
        // array, kMjComDiscards entries each.
        int base = p == kMjHuman ? 0 : p * kMjComDiscards;
        int i = 0;
        while (At(list, base + i) != -1) ++i;
        SetAt(list, base + i, tile);
        discards.push_back(tile);
        Set("@M_last_sute@GLOBAL", tile);
        Set("@M_last_sute_pl@GLOBAL", p);
    }

    // Counts every tile on the table. A failed ASSERT only leaves this helper, so PlayHand has to
    // ask HasFatalFailure after calling it.
    void CheckTiles()
    {
        std::map<int, int> seen;
        int total = 0;
        for (int s = 0; s < mode; ++s) {
            MjHand h = GetHand(PlayerAt(s));
            MjHandView v;
            MjViewHand(h, false, kMjEnd, v);
            ASSERT_EQ(v.bad, nullptr);
            int held = 0;
            for (int i = 0; i < kMjSlots; ++i)
                if (MjIsItem(h.tile[i])) { ++seen[h.tile[i]]; ++held; }
            // A kan occupies three slots but stands for four tiles, so each one adds a tile to the
            // total that no slot shows.
            for (int m = 0; m < v.nmelds; ++m) held += v.meld[m].type == MJ_KAN;
            total += held;
            int tiles = MjViewTileCount(v);
            // A player holds 13 tiles between turns and 14 right after a call, before the discard
            // that must follow.
            ASSERT_TRUE(tiles == 13 || tiles == 14) << "player " << PlayerAt(s) << " holds " << tiles;
        }
        for (int t : discards) {
            // A discard that was called now lies in the caller's hand and was counted there, so
            // counting it here would make it appear twice.
            if (!called.count(t)) { ++seen[t]; ++total; }
        }
        for (int i = g_mjWall.drawPos; i < g_mjWall.size; ++i) { ++seen[g_mjWall.item[i]]; ++total; }
        for (auto [item, n] : seen) ASSERT_EQ(n, 1) << "item " << item;
        // Both checks are needed: the one above finds a tile in two places, this one a tile that
        // has vanished.
        ASSERT_EQ(total, g_mjWall.size);
    }

    // One hand; the winner or -1 for an exhaustive draw.
    int PlayHand(unsigned seed)
    {
        SeedRandom(seed);
        discards.clear();
        called.clear();
        Set("@M_maj_mode@GLOBAL", mode);
        Set("@M_tatioya@GLOBAL", kMjHuman);
        Set("@M_ba_mawari@GLOBAL", int(seed % 4));
        Set("@M_kan_kazu@GLOBAL", 0);
        Call("mj_build_wall");
        int dealer = Call("mj_setup_seats");
        // Targets are chosen while the wall is still whole, since they reserve tiles in it; the
        // plans follow after the deal.
        Call("mj_com_targets");
        Call("mj_dora_open");
        Call("mj_deal");
        for (int p = 0; p + 1 < mode; ++p) Call("mj_com_plan", {p});
        Set("@M_my_is_reach@GLOBAL", 0);
        int seat = Seat(dealer);
        // Set after a call: the caller already has its 14th tile from the discard, so its turn
        // starts with throwing one.
        bool skipDraw = false;
        // A turn either uses one of at most 70 draws or follows a call, so 400 is far beyond a
        // hand that ends properly and merely stops a loop that would not.
        for (int turn = 0; turn < 400; ++turn) {
            int p = PlayerAt(seat);
            if (!skipDraw) {
                // Tells the win checks to judge the player's own draw; it goes back to 0 after the
                // discard, when the others may win on that tile.
                Set("@O_is_tumo@GLOBAL", 1);
                int t = p == kMjHuman ? Call("mj_draw") : Call("mj_com_draw", {p});
                if (t < 0) {
                    Call("mj_exhaustive_draw");
                    return -1;
                }
                bool wins = p == kMjHuman ? Call("mj_win_check") != 0 : Call("mj_com_win_check", {p}) > 0;
                if (wins) {
                    // The winner has to be stored before mj_publish_result, which takes no
                    // argument.
                    Set("@O_winner@GLOBAL", p);
                    EXPECT_EQ(Call("mj_publish_result"), 1);
                    EXPECT_GT(Get("@M_yaku_score@GLOBAL"), 0);
                    return p;
                }
            }
            skipDraw = false;
            int slot = p == kMjHuman ? 13 : Call("mj_com_discard", {p});
            if (p == kMjHuman && !MjIsItem(At("@M_my_pre_te#@GLOBAL", 13))) slot = 12;
            Discard(p, slot);
            CheckTiles();
            if (HasFatalFailure()) return -2;
            Set("@O_is_tumo@GLOBAL", 0);
            for (int k = 1; k < mode; ++k) {
                int q = PlayerAt(Seat(p) + k);
                bool wins = q == kMjHuman ? Call("mj_win_check") != 0 : Call("mj_com_win_check", {q}) > 0;
                // Furiten bars a win on a discard but not on an own draw, so it is asked here and
                // not in the check after drawing.
                if (wins && !Call("mj_furiten", {q})) {
                    Set("@O_winner@GLOBAL", q);
                    EXPECT_EQ(Call("mj_publish_result"), 1);
                    return q;
                }
            }
            int caller = -1;
            for (int k = 1; k < mode && caller < 0; ++k) {
                int q = PlayerAt(Seat(p) + k);
                if (q == kMjHuman) continue;
                // A sequence may only be taken from the player to the left, hence chi just for k
                // == 1, the seat right after the discarder.
                if (Call("mj_com_pon", {q}) || (k == 1 && Call("mj_com_chi", {q}))) caller = q;
            }
            if (caller >= 0) {
                called.insert(discards.back());
                ++calls;
                // Play goes on from the caller, so the seats between the discarder and the caller
                // lose their turn.
                seat = Seat(caller);
                skipDraw = true;
                CheckTiles();
                if (HasFatalFailure()) return -2;
            } else ++seat;
        }
        ADD_FAILURE() << "the hand did not end";
        return -2;
    }

    int mode = 4;
    int calls = 0;
    // Holds every discard of the hand in order, the called ones too; called names those that have
    // moved on into a hand.
    std::vector<int> discards;
    std::set<int> called;
};

TEST_F(WholeHands, EveryModePlaysToTheEndWithEveryTileInOnePlace)
{
    for (int m = 2; m <= 4; ++m) {
        mode = m;
        int wins = 0, draws = 0;
        for (unsigned seed = 1; seed <= 25; ++seed) {
            SCOPED_TRACE("mode " + std::to_string(m) + " seed " + std::to_string(seed));
            int r = PlayHand(seed);
            ASSERT_NE(r, -2);
            (r >= 0 ? wins : draws)++;
        }
        EXPECT_GT(wins, 5) << "computer players win hands in mode " << m;
    }
    // PlayHand does not reset this counter, so one call anywhere in the 75 hands is enough.
    EXPECT_GT(calls, 0) << "computer players call";
}

}  // namespace
