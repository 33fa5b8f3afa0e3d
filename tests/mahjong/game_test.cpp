// game_test.cpp -- the mahjong built-ins over a game's script variables: walls, seats, draws
// and luck, calls and their markers, riichi and kan checks, waits and furiten, publishing,
// the rule settings, exhaustive-draw payments, and bad input.
#include "game_fixture.h"
#include <algorithm>
#include <map>
#include <set>

namespace {

const char* kMyHand = "@M_my_pre_te#@GLOBAL";
const char* kMyCall = "@M_my_naki_flag#@GLOBAL";

// ---- the wall --------------------------------------------------------------------------------
TEST_F(MahjongGame, WallsOfTheThreeModes)
{
    // size is the number of tiles in the wall, draws the count of draws a new wall allows, and
    // smallCharacters whether 2m to 8m are in play.
    struct W { int mode, size, draws; bool smallCharacters; };
    // 34 kinds of four make 136 tiles. Mode 3 leaves out the seven kinds 2m to 8m, and 27 kinds of
    // four make 108.
    const W rows[] = {{2, 136, 40, true}, {3, 108, 55, false}, {4, 136, 70, true}};
    for (const W& w : rows) {
        SCOPED_TRACE(w.mode);
        Set("@M_maj_mode@GLOBAL", w.mode);
        EXPECT_EQ(Call("mj_build_wall"), 1);
        EXPECT_EQ(Get("@M_pi_tumo_nokori@GLOBAL"), w.draws);
        EXPECT_EQ(g_mjWall.size, w.size);
        std::map<int, int> kinds;
        std::set<int> items;
        for (int i = 0; i < g_mjWall.size; ++i) {
            items.insert(g_mjWall.item[i]);
            ++kinds[MjKind(g_mjWall.item[i])];
        }
        EXPECT_EQ(int(items.size()), w.size) << "every item once";
        for (auto [k, n] : kinds) EXPECT_EQ(n, 4) << "kind " << k;
        // The 5m stands for all the middle characters here; 1m and 9m belong to every mode.
        EXPECT_EQ(kinds.count(5), w.smallCharacters ? 1u : 0u);
        EXPECT_EQ(kinds.count(1), 1u);
        EXPECT_EQ(kinds.count(9), 1u);
        EXPECT_EQ(MjLiveLeft(g_mjWall), w.size - kMjDeadWall);
    }
}

TEST_F(MahjongGame, TheSeedRepeatsTheWallAndTheDeal)
{
    // Seeding comes before the wall is built, so both the shuffle and the deal follow from the
    // seed.
    auto deal = [&](unsigned seed) {
        SeedRandom(seed);
        Call("mj_build_wall");
        Call("mj_deal");
        return Tiles(kMjHuman);
    };
    std::vector<int> a = deal(7), b = deal(7), c = deal(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // A deal gives 13 sorted tiles and keeps slot 13 free, the slot that mj_draw fills.
    EXPECT_EQ(a[13], kMjEmpty);
    EXPECT_TRUE(std::is_sorted(a.begin(), a.begin() + 13));
}

TEST_F(MahjongGame, DrawsCountDownAndStopAtTheEnd)
{
    Call("mj_build_wall");
    Call("mj_deal");
    // Overrides the count the wall came with, so that the end of the draws is reached after two
    // tiles.
    Set("@M_pi_tumo_nokori@GLOBAL", 2);
    int first = Call("mj_draw");
    EXPECT_TRUE(MjIsItem(first));
    EXPECT_EQ(At(kMyHand, 13), first);
    EXPECT_EQ(Get("@M_pi_tumo_nokori@GLOBAL"), 1);
    // a draw onto a full hand is misuse
    EXPECT_EQ(Call("mj_draw"), -1);
    EXPECT_TRUE(LastErrorHas("mj_draw : 手牌に空きがありません"));
    // Freeing the slot makes the next draw work, which also shows that the refused one did not use
    // up the last remaining draw.
    SetAt(kMyHand, 13, kMjEmpty);
    EXPECT_TRUE(MjIsItem(Call("mj_draw")));
    SetAt(kMyHand, 13, kMjEmpty);
    EXPECT_EQ(Call("mj_draw"), -1) << "no draw left";
    // a count larger than the wall: draws stop when the live wall is empty
    Set("@M_pi_tumo_nokori@GLOBAL", 1000);
    // Now the wall itself must set the limit. mj_draw_plain is called again and again without
    // clearing a slot, and the cap of 200 lies above the 136 tiles, so only a draw that fails to
    // end would reach it.
    int got = 0;
    while (Call("mj_draw_plain") != -1) ASSERT_LT(++got, 200);
    EXPECT_EQ(MjLiveLeft(g_mjWall), 0);
    EXPECT_EQ(Call("mj_draw"), -1);
}

// Follows a single Red dragon out of the wall and back, and checks that both the count of its kind
// and the number of live tiles return to what they were.
TEST_F(MahjongGame, TilesTakenByKindAndPutBack)
{
    Call("mj_build_wall");
    int before = MjLiveLeft(g_mjWall);
    int t = Call("mj_draw_kind", {37});
    EXPECT_EQ(MjKind(t), 37);
    EXPECT_EQ(g_mjWall.countAll[37], 3);
    EXPECT_EQ(Call("mj_return_tile", {t}), 1);
    EXPECT_EQ(g_mjWall.countAll[37], 4);
    EXPECT_EQ(MjLiveLeft(g_mjWall), before);
    // A tile may be in the wall only once, so returning it a second time is refused with 0 and the
    // counts are not raised again.
    EXPECT_EQ(Call("mj_return_tile", {t}), 0) << "it lies in the wall already";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(MjKind(Call("mj_draw_kind", {37})), 37);
    EXPECT_EQ(Call("mj_draw_kind", {37}), -1);
    // Kinds run 1-9, 11-19, 21-29 and 31-37, so 0 and 10 fall into the gaps between suits and 38
    // lies just past the last honour.
    struct Bad { int kind; } bad[] = {{0}, {10}, {38}, {-5}, {1000}};
    for (Bad b : bad) {
        EXPECT_EQ(Call("mj_draw_kind", {b.kind}), -1);
        EXPECT_TRUE(LastErrorHas("mj_draw_kind : "));
    }
    Set("@M_maj_mode@GLOBAL", 3);
    Call("mj_build_wall");
    EXPECT_EQ(Call("mj_draw_kind", {5}), -1) << "no 5 of characters in three-player mahjong";
    // An item is its kind times ten plus a copy number, so 399 would be kind 39, which does not
    // exist.
    EXPECT_EQ(Call("mj_return_tile", {399}), 0);
}

TEST_F(MahjongGame, DoraIndicatorsAreAppendedUpToSix)
{
    Call("mj_build_wall");
    for (int i = 0; i < 6; ++i) {
        int d = Call("mj_dora_open");
        EXPECT_EQ(d, MjIndicator(g_mjWall, i, false));
        EXPECT_EQ(At("@M_dora#@GLOBAL", i), d);
        EXPECT_EQ(At("@M_dora_ura#@GLOBAL", i), MjIndicator(g_mjWall, i, true));
    }
    // The seventh request returns 0 and writes nothing, so the entry after the six indicators
    // still holds the -1 that ends the list.
    EXPECT_EQ(Call("mj_dora_open"), 0);
    EXPECT_EQ(At("@M_dora#@GLOBAL", 6), -1);
    Call("mj_build_wall");
    EXPECT_EQ(At("@M_dora#@GLOBAL", 0), -1) << "a new wall clears the indicators";
}

// ---- seats -----------------------------------------------------------------------------------
TEST_F(MahjongGame, SeatWindsFollowTheDealer)
{
    // winds as E S W N of human, computer 0, 1, 2 (turn order human, 0, 1, 2)
    struct S { int mode, first, moves; const char* winds; int dealer; };
    const S rows[] = {
        {4, 3, 0, "ESWN", 3}, {4, 3, 1, "NESW", 0}, {4, 0, 0, "NESW", 0}, {4, 2, 1, "ESWN", 3},
        {4, 1, 1, "SWNE", 2}, {3, 3, 2, "SWE-", 1}, {3, 1, 0, "SWE-", 1}, {2, 0, 0, "SE--", 0},
        {2, 3, 3, "SE--", 0},
    };
    for (const S& s : rows) {
        SCOPED_TRACE(std::to_string(s.mode) + "/" + std::to_string(s.first) + "/" + std::to_string(s.moves));
        Set("@M_maj_mode@GLOBAL", s.mode);
        Set("@M_tatioya@GLOBAL", s.first);
        Set("@M_ba_mawari@GLOBAL", s.moves);
        EXPECT_EQ(Call("mj_setup_seats"), s.dealer);
        // Kinds 31 to 34 are the four winds; any other value becomes a dash, which is what seats
        // outside the mode are expected to show.
        auto wind = [](int k) { return k == 31 ? 'E' : k == 32 ? 'S' : k == 33 ? 'W' : k == 34 ? 'N' : '-'; };
        std::string got = {wind(Get("@M_my_kaze@GLOBAL")), wind(At("@M_com_kaze#@GLOBAL", 0)),
                           wind(At("@M_com_kaze#@GLOBAL", 1)), wind(At("@M_com_kaze#@GLOBAL", 2))};
        EXPECT_EQ(got, s.winds);
    }
}

// ---- calls -----------------------------------------------------------------------------------
TEST_F(MahjongGame, CalledSetsTakeTheLeadingSlotsWithTheirMarkers)
{
    // the taken tile lies left (0), across (1) or right (2) as the discarder sits
    struct C { int mode, caller, from; const char* call; int markAt; };
    const C rows[] = {
        {4, 3, 2, "pon", 0}, {4, 3, 1, "pon", 1}, {4, 3, 0, "pon", 2}, {4, 0, 3, "pon", 0},
        {3, 3, 1, "pon", 0}, {3, 3, 0, "pon", 2}, {2, 3, 0, "pon", 1}, {4, 3, 2, "chi", 0},
        {2, 0, 3, "chi", 1}, {4, 3, 1, "kan", 1},
    };
    for (const C& c : rows) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.call + " from " + std::to_string(c.from));
        Set("@M_maj_mode@GLOBAL", c.mode);
        Set("@M_last_sute_pl@GLOBAL", c.from);
        // Reset for every row because a kan raises the count, and the check below expects exactly
        // one.
        Set("@M_kan_kazu@GLOBAL", 0);
        TileMaker tm;
        PutHand(c.caller, "", "55m666m78p1234s77z", tm);
        // 19 is the 9p that completes 7-8p, and 6 is the fourth 6m, which can serve for a pon as
        // well as a kan.
        int taken = std::string(c.call) == "chi" ? tm.Make(19, false) : tm.Make(6, false);
        int r = std::string(c.call) == "pon" ? Call("mj_pon", {c.caller, taken})
              : std::string(c.call) == "chi" ? Call("mj_chi", {c.caller, taken})
                                              : Call("mj_kan", {c.caller, taken});
        // mj_kan returns 0 for a kan that is open and 1 for a concealed one, with -1 for failure,
        // so here 0 is a success. For pon and chi success is 1.
        EXPECT_EQ(r, std::string(c.call) == "kan" ? 0 : 1);
        MjHand h = GetHand(c.caller);
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(h.mark[j], j == c.markAt ? 1 : 0);
            // A pon gives its tiles state 4 and an open kan 5. A chi stores each tile's place in
            // the sequence: 17 is 7p, so 7-8-9p get 1, 2 and 3 wherever they lie, and a 9p taken
            // from the left gives 3 1 2.
            int want = std::string(c.call) == "pon" ? 4 : std::string(c.call) == "kan" ? 5 : MjKind(h.tile[j]) - 17 + 1;
            EXPECT_EQ(h.call[j], want);
        }
        EXPECT_EQ(h.tile[c.markAt], taken);
        // The empty value is larger than any item, so the rest of the hand counts as sorted with
        // an empty slot at its end.
        EXPECT_TRUE(std::is_sorted(h.tile + 3, h.tile + kMjSlots));
        EXPECT_EQ(h.call[3], 0);
        if (std::string(c.call) == "kan") {
            EXPECT_EQ(Get("@M_kan_kazu@GLOBAL"), 1);
            EXPECT_EQ(Get("@O_is_kan_cyokugo@GLOBAL"), 1);
            EXPECT_EQ(h.tile[13], kMjEmpty) << "room for the replacement tile";
        } else {
            EXPECT_TRUE(MjIsItem(h.tile[13])) << "14 tiles: a discard is due";
        }
    }
}

TEST_F(MahjongGame, ConcealedAndAddedKans)
{
    TileMaker tm;
    // four concealed 3p after the draw
    MjHand h = MakeHand("", "3333p45m678m99s11z2z", tm);
    PutHand(kMjHuman, h);
    // The item passed only names the kind, so any one of the four copies will do; 1 reports that
    // the kan is concealed.
    EXPECT_EQ(Call("mj_kan", {kMjHuman, ItemOfKind(h, 13)}), 1);
    h = GetHand(kMjHuman);
    EXPECT_EQ(MjKind(h.tile[0]), 13);
    // State -1 sets a concealed kan apart from the open one with 5, and as no tile came from
    // another player, none of its slots carries a marker.
    EXPECT_EQ(h.call[0], -1);
    EXPECT_EQ(h.call[2], -1);
    EXPECT_EQ(h.mark[0] + h.mark[1] + h.mark[2], 0);
    EXPECT_EQ(h.tile[13], kMjEmpty);
    // an added kan: the pon's states become 5, the fourth tile leaves the concealed part
    TileMaker t2;
    MjHand p = MakeHand("p777z", "45m678m99s11z2z7z", t2);
    PutHand(kMjHuman, p);
    int seventh = ItemOfKind(p, 37);
    // The same call with a fourth tile matching a pon extends that pon. The result is 0, since the
    // set stays open.
    EXPECT_EQ(Call("mj_kan", {kMjHuman, seventh}), 0);
    p = GetHand(kMjHuman);
    EXPECT_EQ(p.call[0], 5);
    EXPECT_EQ(p.call[2], 5);
    EXPECT_EQ(p.mark[0], 1) << "the pon's marker stays";
    EXPECT_EQ(ItemOfKind(p, 37), -1);
    // nothing to kan
    EXPECT_EQ(Call("mj_kan", {kMjHuman, 10}), -1);
    EXPECT_TRUE(LastErrorHas("mj_kan : "));
}

TEST_F(MahjongGame, CallsThatCannotBeMadeAreReported)
{
    TileMaker tm;
    PutHand(kMjHuman, "", "55m666m78p1234s77z", tm);
    std::vector<int> before = Tiles(kMjHuman);
    struct Bad { const char* bi; std::vector<int> args; };
    // The hand holds 5-6m and 7-8p, so 4m and 6p could be taken in a sequence. The third argument
    // asks for a first kind that does not fit, and the call must fail without falling back to the
    // one that does.
    const Bad rows[] = {
        {"mj_pon", {3, 90}},      // one 9m only
        {"mj_chi", {3, 350}},     // honours make no sequence
        {"mj_chi", {3, 40, 2}},   // 4m in 2-3-4: no 2m, no 3m
        {"mj_chi", {3, 160, 4}},  // first kind in another suit
        {"mj_pon", {3, 1000}},    // no tile
        {"mj_pon", {3, -1}},
        {"mj_pon", {7, 50}},      // no player
        {"mj_chi", {-1, 50}},
    };
    for (const Bad& b : rows) {
        SCOPED_TRACE(b.bi);
        int e = NewErrors();
        EXPECT_EQ(Call(b.bi, b.args), 0);
        // Exactly one report for each refused call, and the hand must be untouched afterwards.
        EXPECT_EQ(NewErrors(), e + 1);
        EXPECT_EQ(Tiles(kMjHuman), before);
    }
    // 7p from the left: the first kind given picks the sequence, else the lowest that fits
    Set("@M_last_sute_pl@GLOBAL", 2);
    // first is the lowest kind of the wanted sequence, 0 leaving the choice to the built-in; kinds
    // lists the three leading slots as they should be.
    struct Chi { int first; int ok; int kinds[3]; };
    // The 7p comes from the left and so lies first. Asked for 16 the set is 6-7-8p, stored 17 16
    // 18; with 0 it is the lowest that fits, 5-6-7p, stored 17 15 16. A sequence from 14 would end
    // at 6p without the 7p.
    const Chi chis[] = {{14, 0, {}}, {17, 1, {17, 18, 19}}, {0, 1, {17, 15, 16}}, {16, 1, {17, 16, 18}}};
    for (const Chi& c : chis) {
        SCOPED_TRACE(c.first);
        TileMaker t2;
        PutHand(kMjHuman, "", "56p89p123s456s77z1z", t2);
        EXPECT_EQ(Call("mj_chi", {3, t2.Make(17, false), c.first}), c.ok);
        MjHand h = GetHand(kMjHuman);
        for (int j = 0; c.ok && j < 3; ++j) EXPECT_EQ(MjKind(h.tile[j]), c.kinds[j]);
    }
}

TEST_F(MahjongGame, CallsEndEveryOneShot)
{
    Set("@M_my_reach_cyokugo@GLOBAL", 1);
    // One flag belongs to the human and one to computer 1, while computer 0 makes the call, so
    // both must be cleared for players who took no part in it.
    SetAt("@M_com_reach_cyokugo#@GLOBAL", 1, 1);
    TileMaker tm;
    PutHand(0, "", "55m666m78p1234s77z", tm);
    Set("@M_last_sute_pl@GLOBAL", 3);
    EXPECT_EQ(Call("mj_pon", {0, tm.Make(5, false)}), 1);
    EXPECT_EQ(Get("@M_my_reach_cyokugo@GLOBAL"), 0);
    EXPECT_EQ(At("@M_com_reach_cyokugo#@GLOBAL", 1), 0);
}

// ---- riichi, kan checks, waits and furiten ----------------------------------------------------
TEST_F(MahjongGame, ReachCheckMarksEveryDiscardThatLeavesAWait)
{
    TileMaker tm;
    PutHand(kMjHuman, "", "123m456m789p11s5s9s1z4z", tm);
    EXPECT_EQ(Call("mj_reach_check"), 0) << "no single discard from this hand waits";
    TileMaker t2;
    PutHand(kMjHuman, "", "123m456m789p11s55s9s", t2);
    EXPECT_EQ(Call("mj_reach_check"), 1);
    MjHand h = GetHand(kMjHuman);
    for (int s = 0; s < kMjSlots; ++s) {
        int k = MjKind(h.tile[s]);
        bool expect = k == 29;   // 9s leaves the 1s / 5s pairs waiting; nothing else waits
        // The flags run parallel to the hand, one for each slot that may be discarded when
        // declaring riichi, so every slot is compared and not only the 9s.
        EXPECT_EQ(At("@M_reach_sel_stat#@GLOBAL", s), expect ? 1 : 0) << "slot " << s << " kind " << k;
    }
    Set("@M_my_is_reach@GLOBAL", 1);
    EXPECT_EQ(Call("mj_reach_check"), 0) << "already in riichi";
    Set("@M_my_is_reach@GLOBAL", 0);
    TileMaker t3;
    // The concealed part again waits once the 9s is thrown, so the refusal comes from the called
    // set alone.
    PutHand(kMjHuman, "p777z", "123m456m11s55s9s", t3);
    EXPECT_EQ(Call("mj_reach_check"), 0) << "an open hand cannot declare riichi";
}

TEST_F(MahjongGame, KanCheckInRiichiOnlyWhenTheWaitsStay)
{
    Set("@M_pi_tumo_nokori@GLOBAL", 10);
    // drawn is put into slot 13, and kind is the kind the check must offer, 0 for none.
    struct K { const char* hand; const char* drawn; bool riichi; int kind; const char* why; };
    const K rows[] = {
        {"111m456p789p23s55z", "1m", true, 1, "1m triplet beside a wait on 1-4s: waits stay"},
        {"11123m789p456s55z", "1m", true, 0, "waits 1m 4m 5z before, 4m alone after the kan"},
        {"11123m789p456s55z", "1m", false, 1, "outside riichi any four make a kan"},
        {"123m456p789p23s55z", "9s", false, 0, "nothing four of a kind"},
    };
    for (const K& k : rows) {
        SCOPED_TRACE(k.why);
        TileMaker tm;
        MjHand h = MakeHand("", k.hand, tm);
        h.tile[13] = tm.Make(KindOf(k.drawn), false);
        PutHand(kMjHuman, h);
        Set("@M_my_is_reach@GLOBAL", k.riichi);
        // Argument 0 looks at the player's own 14 tiles and 1 at the last discard. The result is
        // an item, or 0 when no kan is possible, so it is tested before its kind is taken.
        int r = Call("mj_kan_check", {0});
        EXPECT_EQ(r ? MjKind(r) : 0, k.kind);
    }
    // not after the last tile, not once kans are off
    Set("@M_my_is_reach@GLOBAL", 0);
    Set("@M_pi_tumo_nokori@GLOBAL", 0);
    EXPECT_EQ(Call("mj_kan_check", {0}), 0);
    Set("@M_pi_tumo_nokori@GLOBAL", 5);
    Set("@M_kan_kazu@GLOBAL", -1);
    EXPECT_EQ(Call("mj_kan_check", {0}), 0);
    // on a discard: three held of the discarded kind
    Set("@M_kan_kazu@GLOBAL", 0);
    TileMaker tm;
    PutHand(kMjHuman, "", "111m456p789p23s55z", tm);
    Set("@M_last_sute@GLOBAL", tm.Make(1, false));
    Set("@M_last_sute_pl@GLOBAL", 0);
    EXPECT_EQ(MjKind(Call("mj_kan_check", {1})), 1);
    // Only 0 and 1 are valid arguments; 2 is reported and gives the same 0 as no kan.
    EXPECT_EQ(Call("mj_kan_check", {2}), 0);
    EXPECT_TRUE(LastErrorHas("mj_kan_check : "));
}

TEST_F(MahjongGame, WaitsAndFuriten)
{
    // waits is the number of different kinds that complete the hand, not of tiles, and discards
    // are the player's own.
    struct W { int mode; const char* hand; int waits; const char* discards; int furiten; };
    const W rows[] = {
        {4, "1112345678999m", 9, "", 0},                  // nine gates: every character
        {4, "19m19p19s1234567z", 13, "", 0},               // thirteen-sided orphans
        {4, "11m22p33p44s55s66z7z", 1, "7z", 1},           // seven pairs: the single 7z
        {4, "1111m234p567s789s", 0, "", 0},                // the single 1m would be a fifth tile
        {4, "123m456p789s1122z", 2, "3p", 0},              // East or South
        {4, "123m456p789s1122z", 2, "2z", 1},
        {4, "12m456p789s11122z", 1, "", 0},                // edge: 3m
        {3, "99m456p789s11122z", 2, "", 0},                // 9m or 2z
        {3, "23m456p789s11122z", 1, "", 0},                // 1m: 4m is no tile of this mode
    };
    for (const W& w : rows) {
        SCOPED_TRACE(w.hand);
        Set("@M_maj_mode@GLOBAL", w.mode);
        TileMaker tm;
        PutHand(0, "", w.hand, tm);
        std::vector<int> d = tm.Parse(w.discards);
        // Writes the whole list each time, so discards of an earlier row cannot make this hand
        // furiten.
        for (int i = 0; i < kMjComDiscards; ++i) SetAt("@M_com_sute#@GLOBAL", i, i < int(d.size()) ? d[i] : -1);
        EXPECT_EQ(Call("mj_waits", {0}), w.waits);
        EXPECT_EQ(Call("mj_furiten", {0}), w.furiten);
    }
}

// ---- winning and publishing ----------------------------------------------------------------------
TEST_F(MahjongGame, PublishingWritesNumbersPointsAndTheLimitClass)
{
    // no and han run in parallel, one entry for each scoring element; cls is the limit class, and
    // ko and oya are the shares of a non-dealer and of the dealer when the win is by draw.
    struct P { const char* melds; const char* hand; const char* win; bool tsumo; bool dealer; std::vector<int> no, han; int fu, hanTotal, cls, score, ko, oya; };
    // Points are in hundreds. One han at 30 fu has a base of 30 * 2^3 = 240; a non-dealer gets 960
    // on a discard, rounded up to 1000 and stored as 10. The shares 240 and 480 become 300 and
    // 500, so 3 and 5.
    const P rows[] = {
        // pinfu on a discard (10), non-dealer
        {"", "34m567m345p678s99p", "2m", false, false, {37}, {1}, 30, 1, 0, 10, 3, 5},
        // dealer pinfu by draw: 20 / 7 each
        {"", "34m567m345p678s99p", "2m", true, true, {37, 41}, {1, 1}, 20, 2, 0, 20, 7, 0},
        // all honours with big three dragons on a discard: two yakuman, class 6; fu 20 + 4 + 4
        // + 8 + 8 + pair wait 2 + South pair (seat) 2 = 48 -> 50
        {"p555z p666z", "777z111z2z", "2z", false, false, {7, 8}, {100, 100}, 50, 200, 6, 640, 160, 320},
    };
    for (const P& p : rows) {
        SCOPED_TRACE(p.hand);
        TileMaker tm;
        MjHand h = MakeHand(p.melds, p.hand, tm);
        int win = tm.Make(KindOf(p.win), false);
        // The seat wind makes the dealer: 31 is East, 32 South. The round wind below stays East
        // throughout.
        Set("@M_my_kaze@GLOBAL", p.dealer ? 31 : 32);
        Set("@M_ba_kaze@GLOBAL", 31);
        Set("@O_is_tumo@GLOBAL", p.tsumo);
        Set("@O_winner@GLOBAL", 3);
        // A win by draw has the tile in slot 13. On a discard the hand keeps 13 tiles and the
        // winning one is read from the last discard.
        if (p.tsumo) h.tile[13] = win;
        else Set("@M_last_sute@GLOBAL", win);   // won on the discard: slot 13 stays empty
        PutHand(kMjHuman, h);
        EXPECT_EQ(Call("mj_win_check"), 1);
        EXPECT_EQ(Call("mj_publish_result"), 1);
        for (int i = 0; i < 8; ++i) {
            // All eight entries are compared, because unused ones must be overwritten with -1 and
            // 0; otherwise results of the row before would remain.
            EXPECT_EQ(At("@M_yaku_no#@GLOBAL", i), i < int(p.no.size()) ? p.no[i] : -1);
            EXPECT_EQ(At("@M_yaku_han#@GLOBAL", i), i < int(p.han.size()) ? p.han[i] : 0);
        }
        EXPECT_EQ(Get("@M_yaku_fu_total@GLOBAL"), p.fu);
        EXPECT_EQ(Get("@M_yaku_han_total@GLOBAL"), p.hanTotal);
        EXPECT_EQ(Get("@M_yaku_man_total@GLOBAL"), p.cls);
        EXPECT_EQ(Get("@M_yaku_score@GLOBAL"), p.score);
        EXPECT_EQ(Get("@M_yaku_score_ko@GLOBAL"), p.ko);
        EXPECT_EQ(Get("@M_yaku_score_oya@GLOBAL"), p.oya);
        EXPECT_EQ(Get("@M_yaku_is_tumo@GLOBAL"), p.tsumo ? 1 : 0);
        EXPECT_EQ(Get("@M_yaku_my_kaze@GLOBAL"), p.dealer ? 31 : 32);
    }
    // a computer player's check gives its points on a discard
    TileMaker tm;
    MjHand h = MakeHand("", "34m567m345p678s99p", tm);
    Set("@M_last_sute@GLOBAL", tm.Make(2, false));
    Set("@O_is_tumo@GLOBAL", 0);
    SetAt("@M_com_kaze#@GLOBAL", 1, 34);
    PutHand(1, h);
    // The check returns the points themselves, 10 for this 1000-point pinfu, and not just 1 for a
    // win as mj_win_check does.
    EXPECT_EQ(Call("mj_com_win_check", {1}), 10);
    // Only 0 to 2 are computer players, so the human's number 3 is refused and reported.
    EXPECT_EQ(Call("mj_com_win_check", {3}), 0);
    EXPECT_TRUE(LastErrorHas("mj_com_win_check : "));
}

// The rule settings apply only while @ConEn is set.
TEST_F(MahjongGame, RuleSettingsUnderConEn)
{
    // riichi on the 2m discard with 34m567m345p678s99p; dora 8m (-> 9m: none), 1m (-> 2m: one);
    // ura 8s (-> 9s: none), 8p (-> 9p: the pair, two)
    struct R { int conEn, kandora, uradora, riichi; int han; };
    const R rows[] = {
        {0, 0, 0, 1, 1 + 1 + 1 + 2},   // riichi, pinfu, dora 1, ura 2 (every indicator counts)
        {1, 1, 1, 1, 1 + 1 + 1 + 2},
        {1, 0, 1, 1, 1 + 1},           // kandora off: only the first of each list
        {1, 1, 0, 1, 1 + 1 + 1},       // no ura-dora
        {0, 0, 0, 0, 1 + 1},           // no riichi: no ura; pinfu and one dora
    };
    for (const R& r : rows) {
        SCOPED_TRACE(std::to_string(r.conEn) + std::to_string(r.kandora) + std::to_string(r.uradora));
        TileMaker tm;
        MjHand h = MakeHand("", "34m567m345p678s99p", tm);
        PutHand(kMjHuman, h);
        Set("@M_last_sute@GLOBAL", tm.Make(2, false));
        // An indicator names the tile before the dora, so 1m makes the 2m that wins a dora and 8p
        // makes both tiles of the 9p pair one.
        TileMaker ind;
        std::vector<int> dora = ind.Parse("8m1m"), ura = ind.Parse("8s8p");
        for (int i = 0; i < 2; ++i) { SetAt("@M_dora#@GLOBAL", i, dora[i]); SetAt("@M_dora_ura#@GLOBAL", i, ura[i]); }
        Set("@ConEn@GLOBAL", r.conEn);
        Set("#kandora@CONFIG", r.kandora);
        Set("#uradora@CONFIG", r.uradora);
        Set("@M_my_is_reach@GLOBAL", r.riichi);
        Set("@M_my_kaze@GLOBAL", 32);
        Set("@O_winner@GLOBAL", 3);
        EXPECT_EQ(Call("mj_publish_result"), 1);
        EXPECT_EQ(Get("@M_yaku_han_total@GLOBAL"), r.han);
    }
    // open all simples: only without the setting
    TileMaker tm;
    // The 3p completes 3-4-5p. With a called set, all simples is the only element this hand can
    // win on, so the win check follows the setting directly.
    MjHand h = MakeHand("c234m", "567m45p678s55p", tm);
    PutHand(kMjHuman, h);
    Set("@M_my_is_reach@GLOBAL", 0);
    Set("@M_last_sute@GLOBAL", tm.Make(13, false));
    for (int i = 0; i < 2; ++i) { SetAt("@M_dora#@GLOBAL", i, -1); SetAt("@M_dora_ura#@GLOBAL", i, -1); }
    Set("@ConEn@GLOBAL", 0);
    EXPECT_EQ(Call("mj_win_check"), 1);
    // Only now does #kuitan matter; while @ConEn was 0 the win was accepted without regard to the
    // setting.
    Set("@ConEn@GLOBAL", 1);
    Set("#kuitan@CONFIG", 0);
    EXPECT_EQ(Call("mj_win_check"), 0);
    Set("#kuitan@CONFIG", 1);
    EXPECT_EQ(Call("mj_win_check"), 1);
    // red fives: always in mode 2, under @ConEn with #akau in the others
    TileMaker t2;
    MjHand r = MakeHand("", "34m0p67p345s678s99p", t2);   // the red 5p
    PutHand(kMjHuman, r);
    Set("@M_last_sute@GLOBAL", t2.Make(2, false));
    Set("@M_my_is_reach@GLOBAL", 1);
    Set("#akau@CONFIG", 0);
    // Riichi and pinfu make 2 han and the red five a third. In mode 4 it counts only with both
    // @ConEn and #akau set; in mode 2 it counts with both at 0.
    struct A { int mode, conEn, akau, han; } reds[] = {{4, 0, 1, 2}, {4, 1, 1, 3}, {4, 1, 0, 2}, {2, 0, 0, 3}};
    for (A a : reds) {
        SCOPED_TRACE(a.mode);
        Set("@M_maj_mode@GLOBAL", a.mode);
        Set("@ConEn@GLOBAL", a.conEn);
        Set("#akau@CONFIG", a.akau);
        Call("mj_publish_result");
        EXPECT_EQ(Get("@M_yaku_han_total@GLOBAL"), a.han);   // riichi, pinfu (+ the red five)
    }
}

// ---- exhaustive draw ---------------------------------------------------------------------------
TEST_F(MahjongGame, ExhaustiveDrawPayments)
{
    const char* kTenpai = "123m456p789s1122z";   // waits on East or South
    // 13 tiles that are mostly a step apart within their suits, without a pair or a finished set,
    // so the hand is far from waiting.
    const char* kNoten = "1357m2468p1357s9s";
    // tenpai flags of human, computer 0, 1, 2; score changes in the same order
    struct E { int mode; const char* tenpai; int inSuv; int d[4]; int dealerTenpai; };
    // With four players 30 changes hands: one waiting player gets 10 from each of three, two get
    // 15 each, three get 10 each from a single payer. If all wait or none does, nothing is paid.
    const E rows[] = {
        {4, "1000", 0, {30, -10, -10, -10}, 1},
        {4, "1100", 0, {15, 15, -15, -15}, 1},
        {4, "0111", 0, {-30, 10, 10, 10}, 0},
        {4, "0000", 0, {0, 0, 0, 0}, 0},
        {4, "1111", 0, {0, 0, 0, 0}, 1},
        {4, "0100", 1, {-10, 0, -10, -10}, 0},    // @InSuv: tenpai players receive nothing
        {3, "100-", 0, {30, -15, -15, 0}, 1},
        {3, "011-", 0, {-30, 15, 15, 0}, 0},
        {2, "01--", 0, {-15, 15, 0, 0}, 0},
        {2, "10--", 1, {0, -15, 0, 0}, 1},
    };
    for (const E& e : rows) {
        SCOPED_TRACE(std::to_string(e.mode) + " " + e.tenpai + " " + std::to_string(e.inSuv));
        Set("@M_maj_mode@GLOBAL", e.mode);
        Set("@InSuv@GLOBAL", e.inSuv);
        Set("@M_tatioya@GLOBAL", 3);
        Set("@M_ba_mawari@GLOBAL", 0);
        Call("mj_setup_seats");   // the human deals
        Set("@M_my_score@GLOBAL", 250);
        for (int p = 0; p < 3; ++p) SetAt("@M_com_score#@GLOBAL", p, 250);
        for (int i = 0; i < 4; ++i) {
            if (e.tenpai[i] == '-') continue;
            TileMaker tm;
            // Position 0 is the human, player 3, and position i is computer i - 1, the same order
            // as the score changes.
            PutHand(i == 0 ? 3 : i - 1, "", e.tenpai[i] == '1' ? kTenpai : kNoten, tm);
        }
        // The result says whether the dealer was waiting. The human deals in every row, so it
        // matches the first character of tenpai.
        EXPECT_EQ(Call("mj_exhaustive_draw"), e.dealerTenpai);
        EXPECT_EQ(Get("@M_my_score@GLOBAL"), 250 + e.d[0]);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(At("@M_com_score#@GLOBAL", p), 250 + e.d[p + 1]) << "computer " << p;
        for (int p = 0; p + 1 < e.mode; ++p) EXPECT_EQ(At("@M_com_is_tenpai#@GLOBAL", p), e.tenpai[p + 1] == '1' ? 1 : 0);
    }
}

// ---- luck ----------------------------------------------------------------------------------------
TEST_F(MahjongGame, LuckKeepsTheBestOfFiveAndUnluckTheWorst)
{
    // a hand waiting on 6s or 9s: how often the draw completes it over 300 seeded hands
    auto completions = [&](int luck, int unluck) {
        int wins = 0;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            // All three settings run through the same 300 seeds and so start from the same walls;
            // what differs is only the luck used in the draw.
            SeedRandom(seed);
            Call("mj_build_wall");
            TileMaker tm;
            PutHand(kMjHuman, "", "123m456m789p11s78s", tm);
            // the tiles of the hand leave the wall, so the wall holds the rest
            for (int s = 0; s < 13; ++s) {
                int k = MjKind(At(kMyHand, s));
                // Without this the wall would still hold copies of tiles already in the hand, and
                // the share of winning tiles would be too low.
                MjDrawKind(g_mjWall, k, true);
            }
            Set("@M_my_luck@GLOBAL", luck);
            Set("@M_my_unluck@GLOBAL", unluck);
            int t = Call("mj_draw");
            // 26 and 29 are 6s and 9s, the two kinds that complete 7-8s.
            wins += MjKind(t) == 29 || MjKind(t) == 26;
        }
        return wins;
    };
    int plain = completions(0, 0), lucky = completions(115, 0), unlucky = completions(0, 115);
    // Eight tiles complete the hand among some 123 left, so a plain draw does so in about 20 of
    // 300 hands. The best of five tiles would do so in about 86, well above three times as many,
    // and the worst of five almost never.
    EXPECT_GT(lucky, 3 * plain);
    EXPECT_GT(plain, unlucky);
    EXPECT_LE(unlucky, 2);
}

// ---- bad input ---------------------------------------------------------------------------------
TEST_F(MahjongGame, AMissingVariableIsReportedByNameAndTheBuiltinGoesOn)
{
    Remove("@M_my_luck@GLOBAL");
    Remove("#kuitan@CONFIG");
    Call("mj_build_wall");
    // Compares the whole list, so building the wall must report both names once, in this order,
    // and no other variable.
    EXPECT_EQ(missing, (std::vector<std::string>{"@M_my_luck@GLOBAL", "#kuitan@CONFIG"}));
    EXPECT_EQ(Call("mj_deal"), 1) << "the others are read and written as usual";
    EXPECT_TRUE(MjIsItem(At(kMyHand, 0)));
}

TEST_F(MahjongGame, VariablesOfTheWrongShape)
{
    // a hand array of strings: reported, neither read nor written
    Remove(kMyHand);
    // Create may use the same name again, because Remove has made the old entry unreachable by it.
    Create(kMyHand, 14, VT_STRING_ARRAY);
    Call("mj_build_wall");
    Call("mj_deal");
    EXPECT_TRUE(LastErrorHas("の型が違います"));
    // The size is still 14, so the array was not replaced by one of the expected type.
    EXPECT_EQ(Arr(kMyHand)->a * Arr(kMyHand)->b * Arr(kMyHand)->c, 14);
    // an int where an array belongs
    Remove(kMyCall);
    // Zero elements make Create store a plain int under a name where the built-ins expect an
    // array.
    Create(kMyCall, 0);
    int e = NewErrors();
    Call("mj_sort_hand", {3});
    EXPECT_GT(NewErrors(), e);
    // a short array: the player's hand does not fit, nothing is read past its end
    Remove("@M_com_pre_te#@GLOBAL");
    // Computer 0 uses elements 0 to 13 and computer 1 elements 14 to 27, so an array of 20 holds
    // the first hand in full and only a part of the second.
    Create("@M_com_pre_te#@GLOBAL", 20);
    EXPECT_EQ(Call("mj_sort_hand", {0}), 1) << "computer 0 fits in 20";
    EXPECT_EQ(Call("mj_sort_hand", {1}), 0);
    EXPECT_TRUE(LastErrorHas("mj_sort_hand : item[@M_com_pre_te#@GLOBAL]"));
    EXPECT_EQ(Call("mj_com_discard", {1}), -1);
}

TEST_F(MahjongGame, HandSlotsOutsideTheTileRangeReadAsEmpty)
{
    // 4000, -7 and 401 lie outside the tile range and 600 is the empty value, so five slots end up
    // empty. The other nine stay, including 31 three times: only the range is checked here, not
    // whether an item repeats.
    const int junk[14] = {11, 12, 13, 4000, -7, 600, 21, 22, 23, 31, 31, 31, 401, 600};
    for (int i = 0; i < 14; ++i) SetAt(kMyHand, i, junk[i]);
    int e = NewErrors();
    EXPECT_EQ(Call("mj_sort_hand", {3}), 1);
    EXPECT_EQ(NewErrors(), e + 1) << "one report for the array";
    std::vector<int> t = Tiles(kMjHuman);
    // Sorting also writes the bad values back as 600, behind the tiles.
    EXPECT_EQ(t, (std::vector<int>{11, 12, 13, 21, 22, 23, 31, 31, 31, 600, 600, 600, 600, 600}));
    EXPECT_EQ(Call("mj_waits", {3}), 0);
    EXPECT_EQ(Call("mj_win_check"), 0);
}

TEST_F(MahjongGame, ModesPlayersAndArgumentsOutOfRange)
{
    struct B { int mode; const char* bi; std::vector<int> args; int result; };
    // Modes run from 2 to 4, player numbers from 0 to 3, or to 2 where only a computer player will
    // do. Built-ins that return a tile or a slot fail with -1, the others with 0; the last two
    // rows pass too few arguments.
    const B rows[] = {
        {5, "mj_build_wall", {}, 0}, {0, "mj_setup_seats", {}, 0}, {1, "mj_exhaustive_draw", {}, 0},
        {4, "mj_waits", {4}, 0}, {4, "mj_com_draw", {3}, -1}, {4, "mj_com_plan", {-2}, 0},
        {4, "mj_com_discard", {9}, -1}, {4, "mj_com_restore", {3}, 0}, {4, "mj_sort_hand", {}, 0},
        {4, "mj_kan", {3}, 0},
    };
    for (const B& b : rows) {
        SCOPED_TRACE(b.bi);
        Set("@M_maj_mode@GLOBAL", b.mode);
        int e = NewErrors();
        EXPECT_EQ(Call(b.bi, b.args), b.result);
        EXPECT_EQ(NewErrors(), e + 1);
    }
    // A valid mode is set again, so that the empty wall is the only thing left to object to.
    Set("@M_maj_mode@GLOBAL", 4);
    g_mjWall = MjWall{};
    EXPECT_EQ(Call("mj_draw"), -1) << "no wall yet";
    EXPECT_TRUE(LastErrorHas("mj_draw : 山が作られていません"));
}

}  // namespace

namespace {

// Scripts own the variables: any values at all, any arguments, any order of calls. Nothing
// may crash, read outside an array or loop for ever (the sanitizers watch the reads).
TEST_F(MahjongGame, AnyValuesInTheVariablesAndAnyArguments)
{
    const char* builtins[] = {
        "mj_setup_seats", "mj_sort_hand", "mj_deal", "mj_reach_check", "mj_kan_check", "mj_win_check",
        "mj_com_win_check", "mj_kan", "mj_pon", "mj_chi", "mj_waits", "mj_furiten", "mj_publish_result",
        "mj_exhaustive_draw", "mj_build_wall", "mj_draw", "mj_draw_plain", "mj_draw_kind", "mj_return_tile",
        "mj_dora_open", "mj_com_draw", "mj_com_discard", "mj_com_plan", "mj_com_restore", "mj_com_pon",
        "mj_com_chi", "mj_com_discard_pick", "mj_com_targets",
    };
    // A generator of its own, so the sequence of values does not depend on how many random numbers
    // the built-ins use up.
    uint32_t state = 99;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped. What remains has 24 bits and is therefore not negative as an int.
    auto next = [&] { state = state * 1103515245u + 12345u; return static_cast<int>(state >> 8); };
    auto value = [&]() -> int {
        switch (next() % 8) {
        case 0: return kMjEmpty;
        case 1: return -1;
        case 2: return next() % 400;                           // any item, unused kinds too
        case 3: return (next() % 38) * 10 + next() % 4;        // a real-looking tile
        case 4: return next() % 8 - 2;                          // small numbers, states, flags
        // Values right at both ends of the range, where adding to or multiplying a tile, count or
        // index would overflow if it were not checked first.
        case 5: return INT32_MIN + next() % 3;
        case 6: return INT32_MAX - next() % 3;
        default: return next() % 100000 - 50000;
        }
    };
    for (int round = 0; round < 150; ++round) {
        SeedRandom(static_cast<unsigned>(round));
        for (int i = 0; i < V_COUNT; ++i) {
            Value* v = VarFindByHash(NameHash(MjVarName(i)));
            ASSERT_NE(v, nullptr);
            // Ints and arrays are both filled in place, so every variable keeps its type and size
            // and only the contents are wild.
            if (v->type == VT_INT) { v->payload = static_cast<uint32_t>(value()); continue; }
            ArrayBlock* a = ArrBlock(v->payload);
            for (int e = 0; e < a->a * a->b * a->c; ++e) a->elem[e] = static_cast<uint32_t>(value());
        }
        if (round % 3 == 0) Set("@M_maj_mode@GLOBAL", 2 + round % 3);
        // In the other rounds the built-ins meet whatever wall earlier rounds have left, together
        // with variables that no longer belong to it.
        if (round % 2 == 0) Call("mj_build_wall");
        for (int c = 0; c < 60; ++c) {
            const char* bi = builtins[next() % (sizeof builtins / sizeof builtins[0])];
            std::vector<int> args = {value(), value(), value()};
            // Leaves none to three of the arguments, so missing ones are tried as well as wild
            // ones.
            args.resize(next() % 4);
            // About half the calls that have arguments start with a number from -1 to 3, since a
            // wild first value would mostly be refused before the rest of the built-in is reached.
            if (next() % 2 && !args.empty()) args[0] = next() % 5 - 1;   // often a player number
            Call(bi, args);
        }
    }
    // No result is checked: getting through all the calls is what the test asks for.
    SUCCEED();
}

}  // namespace
