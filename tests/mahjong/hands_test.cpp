// hands_test.cpp -- real winning hands scored by the evaluation: yaku, han, fu and points,
// each expected value worked out by hand from the rules (the comment beside each row).
//
// Points are in units of 100. h <= 5: base = fu x 2^(h+2) capped at 2000; a non-dealer gets
// ceil(4 base / 100) on a discard, ceil(2 base / 100) from the dealer and ceil(base / 100)
// from the others by draw; a dealer ceil(6 base / 100), by draw ceil(2 base / 100) each.
// h >= 6: limit base B (60, 80, 120, 160, 320, 480); non-dealer 2B, by draw B and B/2;
// dealer 3B, by draw B each.
#include "notation.h"
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Context flags: tsumo riichi double ippatsu tenho haitei rinshan nopintsumo nokuitan red
// seat=E|S|W|N round=E|S|W|N dora=TILES (indicators). Default: seat South, round East, on a
// discard, no riichi, no dora.
MjWinContext Context(const std::string& flags)
{
    MjWinContext c{};
    c.seatWind = kMjSouth;
    c.roundWind = kMjEast;
    c.pinfuByDraw = true;
    c.openTanyao = true;
    std::istringstream in(flags);
    std::string f;
    auto wind = [](char w) { return w == 'E' ? kMjEast : w == 'S' ? kMjSouth : w == 'W' ? kMjWest : kMjNorth; };
    while (in >> f) {
        if (f == "tsumo") c.tsumo = true;
        else if (f == "riichi") c.riichi = 1;
        else if (f == "double") c.riichi = 2;
        else if (f == "ippatsu") c.ippatsu = true;
        else if (f == "tenho") c.tenho = true;
        else if (f == "haitei") c.haitei = true;
        else if (f == "rinshan") c.rinshan = true;
        else if (f == "nopintsumo") c.pinfuByDraw = false;
        else if (f == "nokuitan") c.openTanyao = false;
        else if (f == "red") c.redFives = true;
        else if (f.rfind("seat=", 0) == 0) c.seatWind = wind(f[5]);
        else if (f.rfind("round=", 0) == 0) c.roundWind = wind(f[6]);
        else if (f.rfind("dora=", 0) == 0) {
            TileMaker indicators;   // indicators are tiles of their own, outside the hand
            for (int item : indicators.Parse(f.substr(5))) c.dora[c.ndora++] = item;
        }
    }
    c.dealer = c.seatWind == kMjEast;
    return c;
}

struct HandRow {
    const char* melds;
    const char* hand;       // concealed tiles, the winning tile among them
    const char* win;
    const char* flags;
    const char* yaku;       // entries in order; "" when the hand does not score
    int han, fu, ron, ko, oya;
};

MjEvaluation Evaluate(const HandRow& r)
{
    TileMaker tm;
    MjHand h = MakeHand(r.melds, r.hand, tm);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    MjEvaluation ev;
    MjEvaluate(v, ItemOfKind(h, KindOf(r.win)), Context(r.flags), ev);
    return ev;
}

const HandRow kHands[] = {
    // ---- pinfu, by draw, fu rounding
    // pinfu on a discard: 30 fu; 1 han: base 240 -> 10 / by draw 3 and 5
    {"", "234m567m345p678s99p", "2m", "", "平和 1", 1, 30, 10, 3, 5},
    // dealer pinfu by draw: 20 fu, 2 han: base 320 -> dealer 6*320 = 20, 2*320 = 7 each
    {"", "234m567m345p678s99p", "2m", "tsumo seat=E", "平和 1, 自摸 1", 2, 20, 20, 7, 0},
    // pinfu not allowed by draw: 22 -> 30 fu, tsumo 1 han: 10 / 3 / 5
    {"", "234m567m345p678s99p", "2m", "tsumo nopintsumo", "自摸 1", 1, 30, 10, 3, 5},
    // open all simples on a discard: 20 fu with exactly 1 han becomes 30: 10 / 3 / 5
    {"c234m", "567m345p678s55p", "3p", "", "タンヤオ 1", 1, 30, 10, 3, 5},
    // open all simples without kuitan: no yaku, even with two dora (4p -> 5p x2)
    {"c234m", "567m345p678s55p", "3p", "nokuitan dora=4p", "", 0, 0, 0, 0, 0},
    // a closed hand whose only han is dora does not score (3p -> 4p)
    {"", "123m99m456p789s444z", "3m", "dora=3p", "", 0, 0, 0, 0, 0},
    // ---- fu of pairs and waits
    // dealer riichi, East pair with seat = round East: +2 once: 30+2+8 (concealed 999p) = 40;
    // 1 han 40 fu: base 320 -> 6*320 = 20, 2*320 = 7
    {"", "234m567m999p678s11z", "2m", "riichi seat=E round=E", "立直 1", 1, 40, 20, 7, 0},
    // dragon pair +2: 32 -> 40 fu, 1 han: base 320 -> 13 / 4 / 7
    {"", "234m567m345p678s55z", "2m", "riichi", "立直 1", 1, 40, 13, 4, 7},
    // closed wait (8s in 789s) +2: 32 -> 40: 13 / 4 / 7
    {"", "234m567m345p789s66s", "8s", "riichi", "立直 1", 1, 40, 13, 4, 7},
    // ---- seven pairs (25 fu stays)
    // 2 han 25 fu: base 400 -> 16 / 4 / 8
    {"", "11m22p33p44s55s66z77z", "7z", "", "七対子 2", 2, 25, 16, 4, 8},
    // with two dora (1p -> 2p pair): 4 han 25 fu: base 1600 -> 64 / 16 / 32
    {"", "11m22p33p44s55s66z77z", "7z", "dora=1p", "七対子 2, ドラドラ 2", 4, 25, 64, 16, 32},
    // dealer riichi by draw, all simples: 2+1+1+1 = 5 han: mangan base 2000 -> 120, 40 each
    {"", "22m33m44p55p66s77s88s", "8s", "tsumo riichi seat=E", "七対子 2, タンヤオ 1, 立直 1, 自摸 1", 5, 25, 120, 40, 0},
    // ryanpeikou beats seven pairs: standard 3+1+1 = 5 han pinfu 30 fu (mangan 80) against
    // seven pairs 2+1 = 3 han 25 fu (32)
    {"", "223344m556677p88s", "2m", "", "二盃口 3, タンヤオ 1, 平和 1", 5, 30, 80, 20, 40},
    // ---- riichi, one-shot, double riichi, last tile, after a kan
    // 1-2-3m twice, edge wait on 7s: 22+2 = 24 -> 30 fu, 4 han: base 1920 -> 77 / 20 / 39
    {"", "112233m456p789s55s", "7s", "tsumo riichi ippatsu", "一盃口 1, 立直 1, 一発 1, 自摸 1", 4, 30, 77, 20, 39},
    // South pair of the seat wind: 22+2 = 24 -> 30 fu, 2+1+1 = 4 han: 77 / 20 / 39
    {"", "234m567m234p678s22z", "8s", "tsumo double haitei", "ダブル立直 2, ハイテイ 1, 自摸 1", 4, 30, 77, 20, 39},
    // replacement tile after a concealed kan of 5m: 22 + pair wait 2 + kan 2x8 = 40 fu,
    // 3 han: base 1280 -> 52 / 13 / 26
    {"K5555m", "234p678p345s77s", "7s", "tsumo rinshan", "嶺上開花 1, タンヤオ 1, 自摸 1", 3, 40, 52, 13, 26},
    // ---- winds and dragons
    // dealer: East pon (seat and round East) 2, White and Red concealed 1 each = 4 han;
    // 20 + pair wait 2 + open East 4 + two concealed dragons 8+8 = 42 -> 50; base 3200 ->
    // mangan 2000: 120 / 40
    {"p111z", "555z777z234s99p", "9p", "seat=E round=E", "ダブ東 2, 白 1, 中 1", 4, 50, 120, 40, 0},
    // South pon with seat = round South: 2 han; 20+2+4 = 26 -> 30 fu: base 480 -> 20 / 5 / 10
    {"p222z", "234m567p345s88s", "8s", "seat=S round=S", "ダブ南 2", 2, 30, 20, 5, 10},
    {"p333z", "234m567p345s88s", "8s", "seat=W round=W", "ダブ西 2", 2, 30, 20, 5, 10},
    {"p444z", "234m567p345s88s", "8s", "seat=N round=N", "ダブ北 2", 2, 30, 20, 5, 10},
    // round South, seat West: South and West pons 1 each; 20+2+4+4 = 30 fu: 20 / 5 / 10
    {"p222z p333z", "234m567p88s", "8s", "seat=W round=S", "南 1, 西 1", 2, 30, 20, 5, 10},
    // round East, seat North
    {"p111z p444z", "234m567p88s", "8s", "seat=N round=E", "東 1, 北 1", 2, 30, 20, 5, 10},
    // ---- flushes, straights, terminals
    // little three dragons, closed half flush, three concealed triplets (888m came on the
    // discard), all triplets, White, Green: 3+2+2+2+1+1 = 11 han: B = 120 -> 240 / 60 / 120;
    // fu 30 + dragon pair 2 + 8+8 (dragons) + 4 (222m) + 2 (888m open) = 54 -> 60
    {"", "555z666z77z222m888m", "8m", "", "混一色 3, 小三元 2, 三暗刻 2, 対々和 2, 白 1, 発 1", 11, 60, 240, 60, 120},
    // open full flush with the straight: 5+1 = 6 han: B = 60 -> 120 / 30 / 60; fu 20 + 4
    // (333p concealed) + 2 (pair wait, the later reading) -> 30
    {"c123p", "456p789p333p99p", "9p", "", "清一色 5, 一気通貫 1", 6, 30, 120, 30, 60},
    // closed half flush, straight, Green (6z on the discard: open triplet): 3+2+1 = 6 han:
    // 120 / 30 / 60; fu 30 + 4 = 34 -> 40
    {"", "123s456s789s666z11s", "6z", "", "混一色 3, 一気通貫 2, 発 1", 6, 40, 120, 30, 60},
    // closed pure outside hand and three-colour straight, edge wait on 3m: 3+2 = 5 han mangan
    // 80 / 20 / 40; fu 30+2 = 32 -> 40
    {"", "123m123p123s789m99p", "3m", "", "ジュンチャン 3, 三色同順 2", 5, 40, 80, 20, 40},
    // open outside hand with the three-colour straight: 1+1 = 2 han; 20 + East pair (round)
    // 2 + pair wait 2 = 24 -> 30: base 480 -> 20 / 5 / 10
    {"c123m", "123p123s789s11z", "1z", "", "三色同順 1, チャンタ 1", 2, 30, 20, 5, 10},
    // all terminals and honours, three concealed triplets, all triplets, three-colour
    // triplets: 2+2+2+2 = 8 han: B = 80 -> 160 / 40 / 80; fu 30 + East pair 2 + 8x3 + 4 = 60
    {"", "111m111p111s999m11z", "9m", "", "混老頭 2, 三暗刻 2, 対々和 2, 三色同刻 2", 8, 60, 160, 40, 80},
    // three kans and three consecutive triplets (3-4-5m), all simples, by draw on the pair:
    // 2+2+1 = 5 han mangan: 80 / 20 / 40; fu 22 + 2 + 16 (concealed kan) + 8 + 8 = 56 -> 60
    {"K3333m k4444m k5555m", "678p22s", "2s", "tsumo", "三槓子 2, 三連刻 2, タンヤオ 1", 5, 60, 80, 20, 40},
    // ---- dora
    // riichi pinfu with one dora (1m -> 2m), the ura indicator (8s -> 9s) matches nothing:
    // 3 han 30 fu: base 960 -> 39 / 10 / 20
    {"", "234m567m345p678s99p", "2m", "riichi dora=1m8s", "平和 1, 立直 1, ドラ 1", 3, 30, 39, 10, 20},
    // indicator 9m wraps to 1m: three dora; 30 + pair wait 2 + 111m 8 = 40 fu, 4 han:
    // base 2560 -> mangan 80 / 20 / 40
    {"", "111m234p567s678s99s", "9s", "riichi dora=9m", "立直 1, ドラ３ 3", 4, 40, 80, 20, 40},
    // Red wraps to White (three dora) and 3p -> 4p (one): 1+1+4 = 6 han: 120 / 30 / 60
    {"", "555z234p567s678s99s", "9s", "riichi dora=7z3p", "立直 1, 白 1, ドラ４ 4", 6, 40, 120, 30, 60},
    // concealed kan of 5p counts four for the 4p indicator and holds both red fives: 6 dora;
    // 1+1+6 = 8 han: B = 80 -> 160 / 40 / 80; fu 30 + 2 + 16 = 48 -> 50
    {"K5555p", "234m678m345s77s", "7s", "riichi red dora=4p", "タンヤオ 1, 立直 1, ドラ爆 6", 8, 50, 160, 40, 80},
    // three 4p indicators: 12 + 2 red = 14 dora, counted as 13: 15 han, B = 160 -> 320
    {"K5555p", "234m678m345s77s", "7s", "riichi red dora=4p4p4p", "タンヤオ 1, 立直 1, ドラ爆 13", 15, 50, 320, 80, 160},
    // ---- yakuman (100 han, double 200; dora and other yaku left out)
    // thirteen orphans: B = 160 -> 320 / 80 / 160; fu 30
    {"", "19m19p19s1234567z1m", "1m", "", "国士無双 100", 100, 30, 320, 80, 160},
    // dealer thirteen orphans by draw: 3B = 480, B = 160 each
    {"", "19m19p19s1234567z1m", "7z", "tsumo seat=E", "国士無双 100", 100, 30, 480, 160, 0},
    // four concealed triplets by draw (the shanpon wait on 8m)
    {"", "555z666z77z222m888m", "8m", "tsumo", "四暗刻 100", 100, 50, 320, 80, 160},
    // four concealed triplets won on the pair: 200 -> B = 320: 640 / 160 / 320;
    // fu 30 + 2 + 8 + 4 + 4 + 4 = 52 -> 60
    {"", "111m333p555s777s99p", "9p", "", "四暗刻単騎 200", 200, 60, 640, 160, 320},
    // all honours and big three dragons: 100 + 100 = 200 -> 640
    {"p555z p666z", "777z111z22z", "2z", "", "字一色 100, 大三元 100", 200, 50, 640, 160, 320},
    // all honours and big four winds: 100 + 200 = 300 -> B = 480: 960 / 240 / 480
    {"p111z p222z p333z", "444z55z", "5z", "", "字一色 100, 大四喜 200", 300, 50, 960, 240, 480},
    // little four winds
    {"p111z p222z", "333z44z567m", "7m", "", "小四喜 100", 100, 40, 320, 80, 160},
    // all terminals; fu 30 + 8x3 concealed + 4 (999s on the discard) = 58 -> 60
    {"", "111m999m111p999s11s", "9s", "", "清老頭 100", 100, 60, 320, 80, 160},
    // all green
    {"", "234s234s666s888s66z", "8s", "", "緑一色 100", 100, 40, 320, 80, 160},
    // big wheels (also seven pairs and a 11-han flush; the yakuman reading wins)
    {"", "22p345p345p678p678p", "2p", "", "大車輪 100", 100, 40, 320, 80, 160},
    // nine gates, read as 111 234 678 999 and the 5m pair: 30 + 8 + 8 + 2 = 48 -> 50
    {"", "1112345678999m5m", "5m", "", "九連宝燈 100", 100, 50, 320, 80, 160},
    // a million stones: all characters, ranks 21+24+27+24+12 = 108
    {"", "777m888m999m789m66m", "6m", "", "百万石 100", 100, 30, 320, 80, 160},
    // four kans; 22 + 2 + 32 (concealed 1m) + 16 + 16 (open South, 9p) + 8 (open 5s) = 96 -> 100
    {"K1111m k2222z k9999p k5555s", "77p", "7p", "tsumo", "四槓子 100", 100, 100, 320, 80, 160},
    // four consecutive triplets (the 3-4-5m runs reading scores nothing more)
    {"p222m", "333m444m555m99p", "9p", "", "四連刻 100", 100, 40, 320, 80, 160},
    // seven pairs of honours
    {"", "11z22z33z44z55z66z77z", "7z", "", "字一色 100", 100, 25, 320, 80, 160},
    // first draw: dealer by draw, non-dealer by draw, non-dealer on a discard (the pinfu fu
    // rule is a yaku's: a yakuman hand keeps 22 -> 30 by draw)
    {"", "234m567m345p678s99p", "2m", "tsumo tenho seat=E", "天和 100", 100, 30, 480, 160, 0},
    {"", "234m567m345p678s99p", "2m", "tsumo tenho", "地和 100", 100, 30, 320, 80, 160},
    {"", "234m567m345p678s99p", "2m", "tenho", "人和 100", 100, 30, 320, 80, 160},
};

TEST(MahjongHands, EveryRowScoresAsWorkedOut)
{
    for (const HandRow& r : kHands) {
        SCOPED_TRACE(std::string(r.melds) + " | " + r.hand + " win " + r.win + " [" + r.flags + "]");
        MjEvaluation ev = Evaluate(r);
        if (!*r.yaku) {
            EXPECT_FALSE(ev.scores);
            continue;
        }
        ASSERT_TRUE(ev.scores);
        EXPECT_EQ(EntriesText(ev), r.yaku);
        EXPECT_EQ(ev.totalHan, r.han);
        EXPECT_EQ(ev.fu, r.fu);
        EXPECT_EQ(ev.ron, r.ron);
        EXPECT_EQ(ev.tsumoKo, r.ko);
        EXPECT_EQ(ev.tsumoOya, r.oya);
    }
}

TEST(MahjongHands, MoreThanEightEntriesGoIntoTheLastOneAsOther)
{
    // closed full flush by draw after riichi with one-shot, last tile, pinfu, 1-2-3 twice, the
    // straight and all simples would be many entries: riichi 1, one-shot 1, tsumo 1, pinfu 1,
    // pure double sequence 1, full flush 6, straight 2, last tile 1, dora 3 (9 entries)
    TileMaker tm;
    MjHand h = MakeHand("", "123p123p456p789p55p", tm);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    MjEvaluation ev;
    MjEvaluate(v, ItemOfKind(h, 14), Context("tsumo riichi ippatsu haitei dora=4p"), ev);
    ASSERT_TRUE(ev.scores);
    ASSERT_EQ(ev.nentries, 8);
    EXPECT_EQ(ev.entry[7].number, Y_OTHER);
    int sum = 0;
    for (int i = 0; i < ev.nentries; ++i) sum += ev.entry[i].han;
    EXPECT_EQ(sum, ev.totalHan);
    EXPECT_EQ(ev.totalHan, 6 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 3);
}

TEST(MahjongHands, BadHandsNeverScore)
{
    struct Bad { const char* melds; const char* hand; const char* win; const char* why; };
    const Bad rows[] = {
        {"", "234m567m345p678s9p", "2m", "13 tiles"},
        {"c135m", "567m345p678s99p", "5m", "a chi that is no sequence"},
        {"", "234m567m345p678s99p", "1m", "winning tile not in the hand"},
        {"", "11111m567m345p678s", "1m", "five of a kind"},
    };
    for (const Bad& b : rows) {
        SCOPED_TRACE(b.why);
        TileMaker tm;
        MjHand h = MakeHand(b.melds, b.hand, tm);
        MjHandView v;
        MjViewHand(h, false, kMjEnd, v);
        MjEvaluation ev;
        int win = ItemOfKind(h, KindOf(b.win));
        MjEvaluate(v, win < 0 ? 10 : win, Context(""), ev);
        EXPECT_FALSE(ev.scores);
    }
    // a tile of an unused kind (kind 10) is no tile of any set
    MjHand h;
    MjEmptyHand(h);
    const int items[14] = {100, 101, 102, 20, 30, 40, 110, 120, 130, 210, 220, 230, 190, 191};
    std::copy(items, items + 14, h.tile);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    EXPECT_TRUE(v.junk);
    MjEvaluation ev;
    MjEvaluate(v, 20, Context("riichi"), ev);
    EXPECT_FALSE(ev.scores);
}

// ---- points and limit classes ---------------------------------------------------------------
TEST(MahjongPoints, TableOfHanAndFu)
{
    struct P { int han, fu; bool dealer; int ron, ko, oya; };
    const P rows[] = {
        {1, 30, false, 10, 3, 5},      // base 240
        {2, 25, false, 16, 4, 8},      // base 400
        {3, 70, false, 80, 20, 40},    // 70*32 = 2240, capped at 2000
        {4, 30, true, 116, 39, 0},     // base 1920: 6*1920 = 11520 -> 116, 2*1920 -> 39
        {5, 20, true, 120, 40, 0},     // 20*128 = 2560 -> 2000
        {6, 30, false, 120, 30, 60},   // B 60
        {7, 30, true, 180, 60, 0},
        {8, 30, false, 160, 40, 80},   // B 80
        {10, 30, false, 160, 40, 80},
        {11, 30, false, 240, 60, 120}, // B 120
        {12, 30, true, 360, 120, 0},
        {13, 30, false, 320, 80, 160}, // B 160
        {100, 30, true, 480, 160, 0},
        {200, 30, false, 640, 160, 320},   // B 320
        {300, 30, false, 960, 240, 480},   // B 480
    };
    for (const P& p : rows) {
        SCOPED_TRACE(std::to_string(p.han) + " han " + std::to_string(p.fu) + " fu");
        int ron, ko, oya;
        MjPoints(p.han, p.fu, p.dealer, ron, ko, oya);
        EXPECT_EQ(ron, p.ron);
        EXPECT_EQ(ko, p.ko);
        EXPECT_EQ(oya, p.oya);
    }
}

TEST(MahjongPoints, LimitClassesOfTheDiscardValue)
{
    struct C { int ron; bool dealer; int cls; };
    const C rows[] = {
        {77, false, 0},    // 38
        {80, false, 1},    // mangan 40
        {116, true, 0},    // 38 for the dealer
        {120, true, 1},
        {120, false, 2},   // haneman 60
        {160, false, 3},   // baiman 80
        {240, false, 4},   // 120
        {320, false, 5},   // yakuman 160
        {480, true, 5},
        {640, false, 6},   // two yakuman: 320
        {960, true, 6},
        {960, false, 7},   // 480
    };
    for (const C& c : rows) {
        SCOPED_TRACE(std::to_string(c.ron));
        EXPECT_EQ(MjLimitClass(c.ron, c.dealer), c.cls);
    }
}

}  // namespace
