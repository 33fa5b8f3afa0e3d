// evaluate.cpp -- scoring a winning hand: every decomposition and every place of the winning
// tile is read for yakuman and yaku, dora are counted, fu and points worked out, and the
// best reading kept.
#include "mahjong/engine.h"
#include <algorithm>
#include <cstring>

// ---- yaku names --------------------------------------------------------------------------
// Shift-JIS at run time (the sources are compiled with the Shift-JIS execution set).
static const char* const kYakuNames[Y_COUNT] = {
    "その他", "天和", "地和", "人和", "九連宝燈", "緑一色", "大車輪", "字一色", "大三元", "百万石",
    "四槓子", "四連刻", "清老頭", "大四喜", "小四喜", "四暗刻単騎", "四暗刻", "国士無双", "清一色",
    "混一色", "混老頭", "二盃口", "ジュンチャン", "三槓子", "小三元", "三暗刻", "三連刻", "対々和",
    "七対子", "一気通貫", "三色同刻", "三色同順", "チャンタ", "ダブル立直", "ハイテイ", "嶺上開花",
    "タンヤオ", "平和", "一盃口", "立直", "一発", "自摸", "ダブ東", "ダブ南", "ダブ西", "ダブ北",
    "東", "南", "西", "北", "白", "発", "中", "ドラドラ", "ドラ３", "ドラ４", "ドラ５", "ドラ６",
    "ドラ７", "ドラ８", "ドラ爆", "ドラ", "役牌",
};

// An out-of-range number gives the name of entry 0 rather than failing. The pointer refers to
// static text, so the caller must not free it.
const char* MjYakuName(int n) { return n >= 0 && n < Y_COUNT ? kYakuNames[n] : kYakuNames[0]; }

// The name must not be null, since strcmp reads it straight away. A result of 0 means either entry
// 0 itself or a name that is not in the list; the two cannot be told apart.
int MjYakuNumber(const char* name)
{
    for (int i = 0; i < Y_COUNT; ++i)
        if (std::strcmp(kYakuNames[i], name) == 0) return i;
    return 0;
}

// ---- points ------------------------------------------------------------------------------
static int CeilDiv100(int v) { return (v + 99) / 100; }

// Works in units of 100 and expects han of 6 or more, because anything below 8 falls through to
// 60. Yakuman arrive as multiples of 100 han, so 13 to 199 share one step, and three or more
// yakuman stop at 480.
static int LimitBase(int han)
{
    if (han >= 300) return 480;
    if (han >= 200) return 320;
    if (han >= 13) return 160;
    if (han >= 11) return 120;
    if (han >= 8) return 80;
    return 60;
}

void MjPoints(int han, int fu, bool dealer, int& ron, int& ko, int& oya)
{
    ron = ko = oya = 0;
    if (han <= 0) return;
    // From 6 han on fu no longer matter. One yakuman (100 han) by a non-dealer gives b = 160: 320
    // on a discard, or 160 from the dealer and 80 from each of the others.
    if (han >= 6) {
        int b = LimitBase(han);
        if (dealer) { ron = 3 * b; ko = b; }
        else { ron = 2 * b; oya = b; ko = b / 2; }
        return;
    }
    // Here base is in points, not hundreds, and each payment is rounded up separately. With 3 han
    // and 40 fu, 40 << 5 = 1280, so a non-dealer gets 52 on a discard, or 26 and 13 by draw. At 5
    // han even 20 fu give 2560, which the cap brings down to 2000.
    int base = std::min(fu << (han + 2), 2000);
    if (dealer) { ron = CeilDiv100(6 * base); ko = CeilDiv100(2 * base); }
    else { ron = CeilDiv100(4 * base); oya = CeilDiv100(2 * base); ko = CeilDiv100(base); }
}

int MjLimitClass(int ron, bool dealer)
{
    // Undoes the dealer factor so that one set of thresholds serves both: a dealer's 120 and a
    // non-dealer's 80 both become 40, the first limit step.
    int v = dealer ? ron / 3 : ron / 2;
    if (v < 40) return 0;
    if (v < 60) return 1;
    if (v < 80) return 2;
    if (v < 120) return 3;
    if (v < 160) return 4;
    if (v >= 480) return 7;
    if (v >= 320) return 6;
    return 5;
}

// ---- one reading -------------------------------------------------------------------------
struct Reading {
    int pair;            // kind of the pair
    int nsets;
    MjMeld set[4];       // called sets first, then the concealed ones
    // Indexes the set array, so called sets must keep the leading places. The same tiles can score
    // differently depending on this index, through the wait and through whether a triplet counts
    // as concealed.
    int winSet;          // index of the set holding the winning tile, -1 for the pair
    int winOffset;       // within a sequence: 0, 1 or 2 from its first kind
};

// A candidate result being built: yaku numbers with their han, in number order.
struct Scored {
    int han[Y_COUNT];
    bool yakuman;
};

// Adds to what is there instead of overwriting, so calling it twice for one number doubles its
// han.
static void Add(Scored& s, int number, int han) { s.han[number] += han; }

static void Entries(const Scored& s, int dora, MjEvaluation& ev)
{
    ev.nentries = 0;
    // Once eight entries are filled, each further one is folded into the last, which loses its own
    // name but keeps its han. The sum over the entries therefore stays equal to the total.
    auto put = [&](int number, int han) {
        if (ev.nentries < 8) { ev.entry[ev.nentries++] = {number, han}; return; }
        ev.entry[7].number = Y_OTHER;
        ev.entry[7].han += han;
    };
    for (int n = 1; n < Y_COUNT; ++n)
        if (s.han[n]) put(n, s.han[n]);
    // Dora are no yaku numbers in the Scored table, so they are appended here after the yaku. The
    // cap of 13 matches the one in Finish.
    if (dora > 0 && !s.yakuman) {
        if (dora == 1) put(Y_DORA, 1);
        else if (dora <= 4) put(Y_DORA2 + dora - 2, dora);
        else put(Y_DORA_BOMB, std::min(dora, 13));
    }
}

static int DoraCount(const MjHandView& v, const MjWinContext& ctx)
{
    int8_t all[kMjKinds];
    MjAllCounts(v, all);
    int n = 0;
    // Each indicator counts by itself: two indicators pointing at the same kind count its tiles
    // twice. Called sets are included, so a matching kan adds 4 per indicator.
    for (int i = 0; i < ctx.ndora && i < 12; ++i) {
        if (!MjIsItem(ctx.dora[i])) continue;
        int k = MjDoraKind(MjKind(ctx.dora[i]));
        if (k) n += all[k];
    }
    if (ctx.redFives) n += v.red;
    return n;
}

// Finishes a candidate: totals, fu rules, points, entries; keeps it when it beats the best.
static void Finish(const Scored& s, int fu, const MjHandView& v, const MjWinContext& ctx, MjEvaluation& best)
{
    MjEvaluation ev{};
    for (int n = 1; n < Y_COUNT; ++n) ev.yakuHan += s.han[n];
    ev.yakuman = s.yakuman;
    // A yakuman reading reports no dora at all, so its payment depends on its yakuman alone.
    ev.dora = s.yakuman ? 0 : DoraCount(v, ctx);
    int doraHan = ev.dora <= 0 ? 0 : std::min(ev.dora, 13);
    ev.totalHan = ev.yakuHan + (s.yakuman ? 0 : doraHan);
    ev.scores = ev.yakuHan > 0;
    if (ev.yakuHan == 1 && fu == 20) fu = 30;
    ev.fu = fu;
    MjPoints(ev.totalHan, fu, ctx.dealer, ev.ron, ev.tsumoKo, ev.tsumoOya);
    Entries(s, ev.dora, ev);
    // The counter has to travel with the candidate, because keeping it overwrites the whole best
    // record. Readings without yaku are counted too, although they are never kept.
    ev.decompositions = best.decompositions + 1;
    if (!ev.scores) { best.decompositions = ev.decompositions; return; }
    // A tie in both points and han goes to the later reading, so the order in which MjEvaluate
    // tries the shapes decides which yaku list is shown.
    if (!best.scores || (ev.ron >= best.ron && ev.totalHan >= best.totalHan)) best = ev;
    else best.decompositions = ev.decompositions;
}

static bool IsValueKind(int k, const MjWinContext& ctx)
{
    return k >= kMjWhite || k == ctx.seatWind || k == ctx.roundWind;
}

// Rounds up to the next ten: 32 becomes 40, and 40 stays 40.
static int RoundUp10(int fu) { return fu == 25 ? 25 : (fu + 9) / 10 * 10; }

// Hand-wide facts that do not depend on the reading.
struct HandFacts {
    int8_t all[kMjKinds];
    bool closed;
    bool honours, terminalsOnly, simplesOnly, allHonours, green, characters;
    bool orphansOnly;    // terminals and honours only
    int suits;           // how many suits appear
    int rankSum;         // sum of character ranks, a kan's fourth tile included
    bool churen;
};

static void Facts(const MjHandView& v, HandFacts& f)
{
    std::memset(&f, 0, sizeof f);
    MjAllCounts(v, f.all);
    f.closed = !MjViewOpen(v);
    // These start true and are knocked down by the first kind that breaks them, so they mean
    // something only for a hand that holds tiles.
    f.terminalsOnly = f.simplesOnly = f.allHonours = f.green = f.characters = f.orphansOnly = true;
    bool suit[3] = {false, false, false};
    for (int k = 1; k <= 37; ++k) {
        if (!f.all[k]) continue;
        bool h = MjIsHonour(k), t = MjIsTerminal(k);
        f.honours = f.honours || h;
        if (!t) f.terminalsOnly = false;
        if (h || t) f.simplesOnly = false;
        else f.orphansOnly = false;
        // Honours must be kept away from suit[], since 31 / 10 = 3 lies past its end. Kind 30
        // would do the same, which is one reason MjEvaluate turns junk views away first.
        if (!h) { f.allHonours = false; suit[k / 10] = true; }
        if (!(k == 22 || k == 23 || k == 24 || k == 26 || k == 28 || k == kMjGreen)) f.green = false;
        // The sum covers characters alone. For example 999 888 777 666 55 gives 27 + 24 + 21 + 18
        // + 10 = 100, just enough for the test in ScoreStandard.
        if (k >= 10) f.characters = false;
        else f.rankSum += k * f.all[k];
    }
    f.suits = suit[0] + suit[1] + suit[2];
    // Any called set rules this out, a concealed kan included. The minimum counts add up to 13, so
    // the fourteenth tile may be any rank of the suit.
    if (v.nmelds == 0 && f.suits == 1 && !f.honours) {
        int s = 0;
        while (!suit[s]) ++s;
        static const int need[9] = {3, 1, 1, 1, 1, 1, 1, 1, 3};
        f.churen = true;
        for (int r = 0; r < 9; ++r) f.churen = f.churen && f.all[s * 10 + 1 + r] >= need[r];
    }
}

// A dealer winning on a discard gets nothing here even with the flag set. The others get one
// number by draw and another on a discard.
static void Tenho(Scored& s, const MjWinContext& ctx)
{
    if (!ctx.tenho) return;
    if (ctx.dealer && ctx.tsumo) Add(s, Y_TENHO, 100);
    else if (!ctx.dealer) Add(s, ctx.tsumo ? Y_CHIHO : Y_RENHO, 100);
}

// Yaku every shape shares: riichi, one-shot, last tile, by draw.
static void CommonYaku(Scored& s, const HandFacts& f, const MjWinContext& ctx)
{
    if (f.closed && ctx.riichi == 2) Add(s, Y_DOUBLE_RIICHI, 2);
    else if (f.closed && ctx.riichi == 1) Add(s, Y_RIICHI, 1);
    if (ctx.ippatsu && ctx.riichi && f.closed) Add(s, Y_IPPATSU, 1);
    if (ctx.haitei) Add(s, Y_HAITEI, 1);
    if (f.closed && ctx.tsumo) Add(s, Y_TSUMO, 1);
}

static void Flushes(Scored& s, const HandFacts& f)
{
    // With honours alone the suit count is 0, so neither branch applies.
    if (f.suits == 1 && !f.honours) Add(s, Y_CHINITSU, f.closed ? 6 : 5);
    else if (f.suits == 1 && f.honours) Add(s, Y_HONITSU, f.closed ? 3 : 2);
}

static void ScoreStandard(const Reading& r, const MjHandView& v, const HandFacts& f, const MjWinContext& ctx,
                          MjEvaluation& best)
{
    Scored s{};
    int triplets = 0, kans = 0, concealedTriplets = 0, seqs = 0;
    int8_t trip[kMjKinds] = {}, seq[kMjKinds] = {};
    bool allHaveTerminal = MjIsTerminal(r.pair), allHaveOrphan = MjIsTerminalOrHonour(r.pair);
    for (int i = 0; i < r.nsets; ++i) {
        const MjMeld& m = r.set[i];
        if (m.type == MJ_SEQ) {
            ++seqs;
            ++seq[m.kind];
            // A sequence touches a terminal when it starts at 1 (1-2-3) or at 7 (7-8-9).
            bool t = m.kind % 10 == 1 || m.kind % 10 == 7;
            allHaveTerminal = allHaveTerminal && t;
            allHaveOrphan = allHaveOrphan && t;
            continue;
        }
        ++triplets;
        ++trip[m.kind];
        kans += m.type == MJ_KAN;
        // A triplet completed by a discard counts as open, while a concealed kan still counts as
        // concealed. This is why winSet must be set before scoring.
        if (!m.open && !(i == r.winSet && !ctx.tsumo)) ++concealedTriplets;
        allHaveTerminal = allHaveTerminal && MjIsTerminal(m.kind);
        allHaveOrphan = allHaveOrphan && MjIsTerminalOrHonour(m.kind);
    }
    // the wait: 0 two-sided or triplet, 1 edge, closed or pair
    bool twoSided = false;
    int waitFu = 0;
    if (r.winSet < 0) waitFu = 2;
    else if (r.set[r.winSet].type == MJ_SEQ) {
        // Offset 1 fills the middle. A 7 completing 7-8-9 or a 3 completing 1-2-3 is an edge wait.
        // All other places are two-sided, which pinfu needs.
        int first = r.set[r.winSet].kind % 10;
        if (r.winOffset == 1) waitFu = 2;
        else if (r.winOffset == 0 && first == 7) waitFu = 2;
        else if (r.winOffset == 2 && first == 1) waitFu = 2;
        else twoSided = true;
    }
    int windTrip = trip[31] + trip[32] + trip[33] + trip[34];
    int dragonTrip = trip[35] + trip[36] + trip[37];

    // ---- yakuman
    Tenho(s, ctx);
    if (f.churen) Add(s, Y_CHUREN, 100);
    if (f.green) Add(s, Y_RYUISO, 100);
    // 22 33 44 55 66 77 88 can also be cut with 5 or 8 as the pair. Testing one cut is enough,
    // because MjEvaluate tries every possible pair.
    if (r.pair == 12 && seq[13] == 2 && seq[16] == 2) Add(s, Y_DAISHARIN, 100);
    if (f.allHonours) Add(s, Y_TSUISO, 100);
    if (dragonTrip == 3) Add(s, Y_DAISANGEN, 100);
    if (f.characters && f.rankSum >= 100) Add(s, Y_HYAKUMAN, 100);
    if (kans == 4) Add(s, Y_SUKANTSU, 100);
    // The start rank stops at 6 so that the run of four ends at 9 and does not cross into the next
    // suit.
    for (int k = 1; k <= 26; ++k)
        if (MjIsSuited(k) && k % 10 <= 6 && trip[k] && trip[k + 1] && trip[k + 2] && trip[k + 3]) Add(s, Y_SURENKO, 100);
    if (f.terminalsOnly) Add(s, Y_CHINROTO, 100);
    if (windTrip == 4) Add(s, Y_DAISUSHI, 200);
    else if (windTrip == 3 && r.pair >= kMjEast && r.pair <= kMjNorth) Add(s, Y_SHOSUSHI, 100);
    // With a triplet finished on a discard the count is 3, so this needs a draw or a win on the
    // pair. The pair win is worth two yakuman.
    if (concealedTriplets == 4) {
        if (r.winSet < 0) Add(s, Y_SUANKO_TANKI, 200);
        else Add(s, Y_SUANKO, 100);
    }
    // Relies on the enum order: all yakuman numbers lie from 1 to Y_KOKUSHI. A yakuman added
    // outside that range would be scored as ordinary han.
    for (int n = 1; n <= Y_KOKUSHI; ++n) s.yakuman = s.yakuman || s.han[n];

    if (!s.yakuman) {
        Flushes(s, f);
        bool honroto = f.orphansOnly;
        if (honroto) Add(s, Y_HONROTO, 2);
        int sameSeqPairs = 0;
        // Halving counts pairs of equal sequences, and four equal ones make two pairs. Two pairs
        // give the higher yaku, exactly one the lower, so they never add up.
        for (int k = 1; k <= 27; ++k) sameSeqPairs += seq[k] / 2;
        if (f.closed && sameSeqPairs >= 2) Add(s, Y_RYANPEKO, 3);
        if (seqs > 0 && allHaveTerminal && !f.honours) Add(s, Y_JUNCHAN, f.closed ? 3 : 2);
        if (kans == 3) Add(s, Y_SANKANTSU, 2);
        if (dragonTrip == 2 && r.pair >= kMjWhite) Add(s, Y_SHOSANGEN, 2);
        if (concealedTriplets == 3) Add(s, Y_SANANKO, 2);
        for (int k = 1; k <= 27; ++k)
            if (MjIsSuited(k) && k % 10 <= 7 && trip[k] && trip[k + 1] && trip[k + 2]) { Add(s, Y_SANRENKO, 2); break; }
        if (triplets == 4) Add(s, Y_TOITOI, 2);
        for (int b = 0; b <= 20; b += 10)
            if (seq[b + 1] && seq[b + 4] && seq[b + 7]) Add(s, Y_ITTSU, f.closed ? 2 : 1);
        for (int rank = 1; rank <= 9; ++rank)
            if (trip[rank] && trip[10 + rank] && trip[20 + rank]) Add(s, Y_SANSHOKU_DOKO, 2);
        for (int rank = 1; rank <= 7; ++rank)
            if (seq[rank] && seq[10 + rank] && seq[20 + rank]) { Add(s, Y_SANSHOKU, f.closed ? 2 : 1); break; }
        if (seqs > 0 && allHaveOrphan && f.honours && !honroto) Add(s, Y_CHANTA, f.closed ? 2 : 1);
        CommonYaku(s, f, ctx);
        if (ctx.rinshan && ctx.tsumo) Add(s, Y_RINSHAN, 1);
        if (f.simplesOnly && (f.closed || ctx.openTanyao)) Add(s, Y_TANYAO, 1);
        bool pinfu = f.closed && seqs == 4 && twoSided && !IsValueKind(r.pair, ctx) && (!ctx.tsumo || ctx.pinfuByDraw);
        if (pinfu) Add(s, Y_PINFU, 1);
        if (f.closed && sameSeqPairs == 1) Add(s, Y_IPEKO, 1);
        // The offset from the kind to the yaku number works because both wind groups in the enum
        // follow the order of kinds 31 to 34.
        for (int k = kMjEast; k <= kMjNorth; ++k) {
            if (!trip[k]) continue;
            if (k == ctx.seatWind && k == ctx.roundWind) Add(s, Y_DOUBLE_EAST + k - kMjEast, 2);
            else if (k == ctx.seatWind || k == ctx.roundWind) Add(s, Y_EAST + k - kMjEast, 1);
        }
        for (int k = kMjWhite; k <= kMjRed; ++k)
            if (trip[k]) Add(s, Y_WHITE + k - kMjWhite, 1);

        // Pinfu has fixed fu and leaves before the count below, which would turn a draw's 22 into
        // 30.
        if (pinfu) { Finish(s, ctx.tsumo ? 20 : 30, v, ctx, best); return; }
    }

    // ---- fu
    int fu = ctx.tsumo ? 22 : f.closed ? 30 : 20;
    if (r.pair == ctx.seatWind) fu += 2;
    // A pair of a wind that is both seat and round gets 2 fu, not 4.
    if (r.pair == ctx.roundWind && ctx.roundWind != ctx.seatWind) fu += 2;
    if (r.pair >= kMjWhite) fu += 2;
    fu += waitFu;
    for (int i = 0; i < r.nsets; ++i) {
        const MjMeld& m = r.set[i];
        if (m.type == MJ_SEQ) continue;
        // The base is 2, or 4 for terminals and honours; concealment doubles it, an open kan takes
        // it four times and a concealed kan eight. An honour triplet is thus worth 8 when drawn
        // and 4 when finished by a discard, and a concealed honour kan 32.
        int t = MjIsTerminalOrHonour(m.kind) ? 4 : 2;
        bool openTriplet = m.open || (i == r.winSet && !ctx.tsumo);
        if (m.type == MJ_KAN) t *= m.open ? 4 : 8;
        else if (!openTriplet) t *= 2;
        fu += t;
    }
    Finish(s, RoundUp10(fu), v, ctx, best);
}

// A hand such as 22 33 44 55 66 77 88 also splits into sets, so it is scored here and again
// through Splitter, and Finish chooses between the results.
static void ScoreSevenPairs(const MjHandView& v, const HandFacts& f, const MjWinContext& ctx, MjEvaluation& best)
{
    Scored s{};
    Tenho(s, ctx);
    if (f.allHonours) Add(s, Y_TSUISO, 100);
    for (int n = 1; n <= Y_KOKUSHI; ++n) s.yakuman = s.yakuman || s.han[n];
    if (!s.yakuman) {
        Add(s, Y_CHITOI, 2);
        Flushes(s, f);
        if (f.orphansOnly) Add(s, Y_HONROTO, 2);
        if (f.simplesOnly) Add(s, Y_TANYAO, 1);
        CommonYaku(s, f, ctx);
    }
    Finish(s, 25, v, ctx, best);
}

static void ScoreOrphans(const MjHandView& v, const MjWinContext& ctx, MjEvaluation& best)
{
    Scored s{};
    Tenho(s, ctx);
    Add(s, Y_KOKUSHI, 100);
    s.yakuman = true;
    // The 30 fu are for display; at 100 han or more MjPoints does not use them.
    Finish(s, 30, v, ctx, best);
}

// Every way of cutting the concealed counts into sets: at the lowest kind left, zero or one
// triplet and the rest as sequences starting there (each multiset of sets comes once).
struct Splitter {
    Reading r;
    int winKind;
    const MjHandView* v;
    const HandFacts* f;
    const MjWinContext* ctx;
    MjEvaluation* best;

    void Emit()
    {
        // Winning on the pair is a reading of its own, beside those where the same kind completes
        // a set.
        if (r.pair == winKind) { r.winSet = -1; r.winOffset = 0; ScoreStandard(r, *v, *f, *ctx, *best); }
        for (int i = v->nmelds; i < r.nsets; ++i) {
            const MjMeld& m = r.set[i];
            bool seen = false;
            // Equal concealed sets would give the same score, so the winning tile is placed in the
            // first of them alone. Called sets are left out because the winning tile is a
            // concealed one.
            for (int j = v->nmelds; j < i; ++j) seen = seen || (r.set[j].type == m.type && r.set[j].kind == m.kind);
            if (seen) continue;
            r.winSet = i;
            if (m.type == MJ_TRIPLET && m.kind == winKind) { r.winOffset = 0; ScoreStandard(r, *v, *f, *ctx, *best); }
            if (m.type == MJ_SEQ && winKind >= m.kind && winKind <= m.kind + 2) {
                r.winOffset = winKind - m.kind;
                ScoreStandard(r, *v, *f, *ctx, *best);
            }
        }
    }

    void Split(int8_t* c, int k)
    {
        while (k < kMjKinds && c[k] == 0) ++k;
        // MjEvaluate has checked for 14 tiles, so once the pair is removed and nothing is left,
        // there are exactly four sets.
        if (k >= kMjKinds) { Emit(); return; }
        if (!MjIsRealKind(k) || r.nsets >= 4) return;
        // Counts are at most 4, so one triplet at most fits. With 111 222 333 the first pass
        // yields three triplets, and the second takes all three 1s as starts of 1-2-3.
        for (int t = c[k] >= 3 ? 1 : 0; t >= 0; --t) {
            int runs = c[k] - 3 * t;
            // Tiles left over at the lowest kind must all start sequences, so each needs a partner
            // at the next two kinds. Honours and ranks 8 and 9 cannot start one.
            if (runs > 0 && (!MjIsSuited(k) || k % 10 > 7 || c[k + 1] < runs || c[k + 2] < runs)) continue;
            if (r.nsets + t + runs > 4) continue;
            int saved = r.nsets, had = c[k];
            if (t) r.set[r.nsets++] = {MJ_TRIPLET, static_cast<int8_t>(k), false};
            for (int i = 0; i < runs; ++i) r.set[r.nsets++] = {MJ_SEQ, static_cast<int8_t>(k), false};
            c[k] = 0;
            c[k + 1] = static_cast<int8_t>(c[k + 1] - runs);
            c[k + 2] = static_cast<int8_t>(c[k + 2] - runs);
            Split(c, k + 1);
            // Counts and set number are put back exactly, since the next pass, the callers further
            // up and the next pair in MjEvaluate all work on the same array.
            c[k] = static_cast<int8_t>(had);
            c[k + 1] = static_cast<int8_t>(c[k + 1] + runs);
            c[k + 2] = static_cast<int8_t>(c[k + 2] + runs);
            r.nsets = saved;
        }
    }
};

// The result is cleared first, so every early return leaves scores false. Special shapes are
// scored before the standard ones, all into the same record.
void MjEvaluate(const MjHandView& v, int winItem, const MjWinContext& ctx, MjEvaluation& out)
{
    out = MjEvaluation{};
    if (v.bad || v.junk || MjViewTileCount(v) != 14 || !MjIsItem(winItem)) return;
    int winKind = MjKind(winItem);
    if (winKind >= kMjKinds || v.count[winKind] == 0) return;
    // Splitter depends on this limit, as it tries no more than one triplet per kind.
    for (int k = 0; k < kMjKinds; ++k)
        if (v.count[k] > 4) return;
    HandFacts f;
    Facts(v, f);
    if (MjIsThirteenOrphans(v.count, v.nmelds)) ScoreOrphans(v, ctx, out);
    if (MjIsSevenPairs(v.count, v.nmelds)) ScoreSevenPairs(v, f, ctx, out);
    Splitter sp{};
    sp.winKind = winKind;
    sp.v = &v;
    sp.f = &f;
    sp.ctx = &ctx;
    sp.best = &out;
    // Called sets fill the front of the set array once; resetting nsets for each pair then drops
    // just the concealed sets.
    for (int i = 0; i < v.nmelds; ++i) sp.r.set[i] = v.meld[i];
    int8_t c[kMjKinds + 2] = {};
    std::memcpy(c, v.count, kMjKinds);
    for (int p = 1; p <= 37; ++p) {
        if (c[p] < 2 || !MjIsRealKind(p)) continue;
        c[p] = static_cast<int8_t>(c[p] - 2);
        sp.r.pair = p;
        sp.r.nsets = v.nmelds;
        sp.Split(c, 1);
        c[p] = static_cast<int8_t>(c[p] + 2);
    }
}
