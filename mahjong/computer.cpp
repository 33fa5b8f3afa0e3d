// computer.cpp -- the computer players: the target hands they follow, building a hand
// towards its target, draws rated against it, discards, and the pon and chi decisions.
//
// A target is a complete 14-tile hand (a pair and four sets) drawn at random from tile
// classes that depend on the player's level; its call plan marks the sets that may be
// called (4 for a triplet, 1-3 the place within a sequence, 0 kept concealed). Discards keep
// the hand as close to waiting as it can be, preferring tiles the target does not need.
#include "mahjong/game.h"
#include <algorithm>
#include <cstring>

// ---- targets -----------------------------------------------------------------------------
enum TargetStyle { STYLE_CLOSED, STYLE_SIMPLES, STYLE_VALUE, STYLE_FLUSH, STYLE_TRIPLETS };

// Scratch state while one target is composed. kinds and calls run in parallel and n is the next
// free place in both; the pair fills places 0 and 1 and each set adds three, so four sets end
// exactly at 14. used counts the copies taken of each kind, which may not pass 4.
struct TargetBuilder {
    int mode;
    int style;
    int suit;              // the flush's suit (0, 10, 20)
    int8_t used[kMjKinds];
    int kinds[14];         // target kinds in order: the pair, then the sets
    int calls[14];
    int n;
};

// The kinds a style may draw from. A flush in suit 10 takes kinds 11 to 19 and the honours;
// closed, value and triplet hands take every kind of the mode, as their character comes from how
// the sets are added.
static bool ClassHas(const TargetBuilder& b, int k)
{
    if (!MjKindInMode(k, b.mode)) return false;
    switch (b.style) {
    case STYLE_SIMPLES: return MjIsSuited(k) && !MjIsTerminal(k);
    case STYLE_FLUSH: return MjIsHonour(k) || (k > b.suit && k < b.suit + 10);
    default: return true;
    }
}

// Draws until a kind fits, which gives the allowed kinds equal chances. After 64 misses it settles
// for the lowest allowed kind, and 0 means that the class is empty.
static int RandomKind(const TargetBuilder& b)
{
    for (int tries = 0; tries < 64; ++tries) {
        int k = 1 + MjRandom(37);
        if (ClassHas(b, k)) return k;
    }
    for (int k = 1; k <= 37; ++k)
        if (ClassHas(b, k)) return k;
    return 0;
}

// Adds a triplet of k or the sequence starting at k. All tests come before the first write, so a
// refused set leaves the builder unchanged and the caller can simply try another.
static bool AddSet(TargetBuilder& b, int k, bool seq, bool callable)
{
    if (seq) {
        // A sequence may start at 7 at the latest (7-8-9); from 8 it would run out of its suit.
        if (!MjIsSuited(k) || k % 10 > 7) return false;
        for (int j = 0; j < 3; ++j)
            if (!ClassHas(b, k + j) || b.used[k + j] >= 4) return false;
        for (int j = 0; j < 3; ++j) {
            ++b.used[k + j];
            b.kinds[b.n] = k + j;
            b.calls[b.n++] = callable ? j + 1 : 0;
        }
        return true;
    }
    // Three more copies fit only while at most one is used: 1 + 3 = 4. The kind of the pair, with
    // 2 used, can therefore never become a triplet as well.
    if (!ClassHas(b, k) || b.used[k] > 1) return false;
    for (int j = 0; j < 3; ++j) {
        ++b.used[k];
        b.kinds[b.n] = k;
        b.calls[b.n++] = callable ? MJ_PON : 0;
    }
    return true;
}

static bool AddPair(TargetBuilder& b, int k)
{
    // Two more copies fit while at most two are used. The pair gets call state 0, since only sets
    // are called.
    if (!ClassHas(b, k) || b.used[k] > 2) return false;
    b.used[k] += 2;
    b.kinds[b.n] = b.kinds[b.n + 1] = k;
    b.calls[b.n] = b.calls[b.n + 1] = 0;
    b.n += 2;
    return true;
}

// Any set the class still allows, scanning from a random start (a target always completes).
static void AddAnySet(TargetBuilder& b, bool triplets, bool callable)
{
    for (int tries = 0; tries < 64; ++tries) {
        int k = RandomKind(b);
        // Outside triplet hands a suited kind is tried as a sequence six times in ten, otherwise
        // as a triplet.
        bool seq = !triplets && MjIsSuited(k) && MjRandom(10) < 6;
        if (AddSet(b, k, seq, callable)) return;
    }
    // The fallback goes through the kinds in order, triplet first. Only here can a triplet hand
    // receive a sequence, which is better than a target that stays short of 14 tiles.
    for (int k = 1; k <= 37; ++k)
        if (AddSet(b, k, false, callable) || AddSet(b, k, true, callable)) return;
}

// Draws a style by level. Up to level 1 half the hands are closed and none are flushes; levels 2
// to 6 spread over four styles; above that, triplets replace closed hands. Level 62 is named
// because its number would otherwise put it in the last group.
static int StyleFor(int level, bool openSimples)
{
    int r = MjRandom(100);
    int style;
    if (level <= 1) style = r < 50 ? STYLE_CLOSED : r < 80 ? STYLE_VALUE : STYLE_SIMPLES;
    else if (level <= 6 || level == 62) style = r < 20 ? STYLE_CLOSED : r < 50 ? STYLE_SIMPLES : r < 80 ? STYLE_VALUE : STYLE_FLUSH;
    else style = r < 25 ? STYLE_SIMPLES : r < 50 ? STYLE_VALUE : r < 80 ? STYLE_FLUSH : STYLE_TRIPLETS;
    // When open simples do not count, a called simples hand could end up without a yaku, so it is
    // played closed instead.
    if (style == STYLE_SIMPLES && !openSimples) style = STYLE_CLOSED;
    return style;
}

static void ComposeTarget(MjGame& g, int p)
{
    bool rules = g.conEn != 0;
    TargetBuilder b{};
    b.mode = g.mode;
    b.style = StyleFor(g.comLvl[p], !rules || g.kuitan);
    // Mode 3 picks suit 10 or 20 only; the other modes pick any of the three.
    b.suit = g.mode == 3 ? 10 + 10 * MjRandom(2) : 10 * MjRandom(3);
    bool callable = b.style != STYLE_CLOSED;
    // the pair leads the target; a value hand follows it with a dragon triplet
    int pairKind = 0;
    // A value hand keeps its pair below the dragons, so that all three dragon triplets remain
    // possible for the next step.
    for (int tries = 0; tries < 64 && !pairKind; ++tries) {
        int k = RandomKind(b);
        if (b.style != STYLE_VALUE || k < kMjWhite) pairKind = k;
    }
    AddPair(b, pairKind);
    // Starts at a random dragon and moves to the next one only if the set is refused; the loop
    // ends with the first triplet added.
    if (b.style == STYLE_VALUE)
        for (int i = 0, d = MjRandom(3); i < 3 && !AddSet(b, kMjWhite + (d + i) % 3, false, true); ++i) {}
    while (b.n < 14) AddAnySet(b, b.style == STYLE_TRIPLETS, callable);
    int8_t copy[kMjKinds] = {};
    for (int i = 0; i < 14; ++i) {
        int k = b.kinds[i];
        // An item is kind * 10 plus a copy number, so equal kinds stay distinct: a pair of kind 5
        // gives 50 and 51, and a 5 in a later sequence gives 52.
        g.comEnd[p * kMjSlots + i] = k * 10 + std::min<int>(copy[k]++, 3);
        g.comEndNaki[p * kMjSlots + i] = b.calls[i];
    }
    g.comDoNaki[p] = callable ? 1 : 0;
    g.comDoReach[p] = b.style == STYLE_CLOSED ? 1 : MjRandom(2);
    int level = g.comLvl[p];
    // The starting progress is the number of target tiles MjComPlan tries to place. It is 0 to 3
    // by chance, plus 2 at level 3, 2 more at level 7 and 2 when inSuv is set, so 9 at most; level
    // 59 gets 12 outright.
    int start = MjRandom(4) + (level >= 3 ? 2 : 0) + (level >= 7 ? 2 : 0) + (g.inSuv ? 2 : 0);
    g.comTeSusunda[p] = level == 59 ? 12 : std::min(start, 11);
}

int MjComTargets(MjGame& g, MjWall& w)
{
    if (!MjModeOk(g) || !MjWallOk(w)) return 0;
    int n = MjSeatCount(g.mode) - 1;
    int order[kMjComs], key[kMjComs];
    for (int p = 0; p < n; ++p) {
        order[p] = p;
        key[p] = MjRandom(MjOdds(g.comTuyosa[p]) + 4);
    }
    // Highest key first; the stable sort leaves equal keys in player order. The keys are random,
    // so a larger MjOdds value improves a player's chance of priority without promising it.
    std::stable_sort(order, order + n, [&](int a, int b) { return key[a] > key[b]; });
    g.comYuusen = order[0];
    for (int i = 0; i < n; ++i) {
        int p = order[i];
        ComposeTarget(g, p);
        // Keeps a second copy of the fresh target and its call plan, from which MjComRestore can
        // bring both back.
        std::memcpy(g.comEnd2 + p * kMjSlots, g.comEnd + p * kMjSlots, kMjSlots * sizeof(int32_t));
        std::memcpy(g.comEndNaki2 + p * kMjSlots, g.comEndNaki + p * kMjSlots, kMjSlots * sizeof(int32_t));
        g.comIsTenpai[p] = 0;
        MjHand h;
        MjEmptyHand(h);
        MjPutHand(g, p, h);
        std::fill(g.comSute + p * kMjComDiscards, g.comSute + (p + 1) * kMjComDiscards, kMjEnd);
        g.comIsReach[p] = g.comReachCyokugo[p] = 0;
        // Just the priority player's target is reserved in the wall. The others are measured
        // against countFree, so they do not plan on those tiles.
        if (i == 0)
            for (int j = 0; j < kMjSlots; ++j) MjReserveKind(w, MjKind(g.comEnd[p * kMjSlots + j]));
    }
    return 0;
}

// ---- the target against the hand ------------------------------------------------------------
static void TargetCounts(const MjGame& g, int p, int8_t t[kMjKinds])
{
    std::memset(t, 0, kMjKinds);
    for (int i = 0; i < kMjSlots; ++i) {
        int item = g.comEnd[p * kMjSlots + i];
        if (MjIsItem(item) && MjIsRealKind(MjKind(item))) ++t[MjKind(item)];
    }
}

static int TargetSize(const int8_t t[kMjKinds])
{
    int n = 0;
    for (int k = 0; k < kMjKinds; ++k) n += t[k];
    return n;
}

// Whether the wall can still supply what the hand lacks. Called sets count as held: with three of
// a kind in the target and one in the hand, the wall must have two. An incomplete target or an
// empty wall gives false.
bool MjComTargetReachable(const MjGame& g, const MjWall& w, int p)
{
    if (p < 0 || p >= kMjComs || !w.size) return false;
    int8_t t[kMjKinds], have[kMjKinds];
    TargetCounts(g, p, t);
    if (TargetSize(t) != 14) return false;
    MjHandView v;
    MjViewHand(MjGetHand(g, p), false, kMjEnd, v);
    MjAllCounts(v, have);
    const int8_t* wall = g.comYuusen == p ? w.countAll : w.countFree;
    for (int k = 1; k <= 37; ++k)
        if (t[k] > have[k] && t[k] - have[k] > wall[k]) return false;
    return true;
}

// Rates one tile from 0 to 15: 10 if the target still lacks it, plus up to 5 for how well it joins
// the hand. A needed suited tile with one equal and one neighbour on each side in the hand gets 10
// + 3 = 13.
int MjComRateDraw(const MjGame& g, int p, const MjHand& h, int item)
{
    int8_t t[kMjKinds], have[kMjKinds];
    TargetCounts(g, p, t);
    MjHandView v;
    MjViewHand(h, true, kMjEnd, v);
    MjAllCounts(v, have);
    int k = MjKind(item);
    if (k <= 0 || k >= kMjKinds) return 0;
    int r = t[k] > have[k] ? 10 : 0;
    if (MjIsSuited(k)) {
        int near = v.count[k];
        // The digit tests keep the neighbours inside the suit: a 1 has none below and a 9 none
        // above.
        if (k % 10 > 1) near += v.count[k - 1];
        if (k % 10 < 9) near += v.count[k + 1];
        r += std::min(near, 5);
    } else r += std::min<int>(2 * v.count[k], 5);
    return r;
}

// Tiles each kind the player can see: its own hand, every discard, every called set.
static void Visible(const MjGame& g, int p, int8_t seen[kMjKinds])
{
    std::memset(seen, 0, kMjKinds);
    for (int q = 0; q < 4; ++q) {
        if (MjSeatOf(g.mode, q) < 0) continue;
        MjHandView v;
        MjViewHand(MjGetHand(g, q), false, kMjEnd, v);
        int8_t all[kMjKinds];
        MjAllCounts(v, all);
        for (int k = 0; k < kMjKinds; ++k) {
            // All tiles less the concealed ones leaves the called sets. For other players only
            // these are added, so the computer does not look into their hands.
            int open = all[k] - v.count[k];
            seen[k] = static_cast<int8_t>(seen[k] + (q == p ? all[k] : open));
        }
        int d[kMjMyDiscards];
        int n = MjDiscards(g, q, d);
        for (int i = 0; i < n; ++i) ++seen[MjKind(d[i])];
    }
}

// How good a 13-tile hand is to hold: waiting, the unseen winning tiles (a wait on its own
// discards counts against); otherwise the unseen tiles that bring it closer.
static int HoldValue(const MjGame& g, int p, const int8_t count[kMjKinds], int nmelds, const int8_t seen[kMjKinds])
{
    // Works on a copy, because each kind is added in turn and taken out again. A shanten of 0
    // means the hand is already waiting.
    int8_t c[kMjKinds];
    std::memcpy(c, count, kMjKinds);
    int now = MjShanten(c, nmelds);
    int value = 0;
    for (int k = 1; k <= 37; ++k) {
        if (!MjKindInMode(k, g.mode)) continue;
        int unseen = std::max(0, 4 - seen[k]);
        ++c[k];
        if (now == 0) {
            // Example: waits on two kinds with 2 and 3 tiles unseen are worth 5. If the first kind
            // is among the player's own discards it counts -4, and the hand is worth -1.
            if (MjIsComplete(c, nmelds)) value += MjDiscarded(g, p, k) ? -4 : unseen;
        } else if (MjShanten(c, nmelds) < now) value += unseen;
        --c[k];
    }
    return value;
}

// Reports the lowest-numbered other player in riichi; a second one is not looked at. who is
// written only when the result is true.
static bool SomeoneElseInRiichi(const MjGame& g, int p, int* who)
{
    for (int q = 0; q < 4; ++q) {
        if (q == p || MjSeatOf(g.mode, q) < 0) continue;
        if (q == kMjHuman ? g.myIsReach : g.comIsReach[q]) { *who = q; return true; }
    }
    return false;
}

// Whether some winning tile of a waiting 13-tile hand scores on a discard.
static bool RonHasYaku(const MjGame& g, int p, const MjHand& waiting)
{
    MjHandView v;
    MjViewHand(waiting, false, kMjEnd, v);
    int waits[35];
    int n = MjWaits(v, g.mode, waits);
    MjWinContext c = MjContextFor(g, p);
    // Riichi and ippatsu are taken out of the context, so the answer is whether the hand scores
    // without them. MjComDiscard declares riichi when it would not.
    c.tsumo = false;
    c.riichi = 0;
    c.ippatsu = false;
    for (int i = 0; i < n; ++i) {
        MjHandView wv;
        MjViewHand(waiting, false, waits[i] * 10, wv);
        MjEvaluation ev;
        MjEvaluate(wv, waits[i] * 10, c, ev);
        if (ev.scores) return true;
    }
    return false;
}

// Chooses the slot to discard and returns it, or -1 on an error. The hand in the record is not
// changed, so removing the tile is left to the caller; only the tenpai and riichi fields are
// updated.
int MjComDiscard(MjGame& g, MjWall& w, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return -1; }
    if (!MjPlayerOk(g, p)) return -1;
    MjHand h = MjGetHand(g, p);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    if (v.bad || MjViewTileCount(v) != 14) { MjReport("捨てる牌がありません"); return -1; }
    int from = MjCalledSlots(h);
    // The last filled slot. A hand in riichi may not change, so the drawn tile has to stand there
    // when this is called.
    int last = kMjSlots - 1;
    while (last > from && !MjIsItem(h.tile[last])) --last;
    int choice = -1;
    bool riichi = g.comIsReach[p] != 0;
    bool reachable = MjComTargetReachable(g, w, p);
    int level = g.comLvl[p];
    int8_t t[kMjKinds];
    TargetCounts(g, p, t);
    // surplus[s]: the tile of slot s is not needed by the target
    bool surplus[kMjSlots] = {};
    {
        int8_t need[kMjKinds];
        int8_t all[kMjKinds];
        MjAllCounts(v, all);
        // What the target wants beyond the called sets. Slots then use it up from the left: if it
        // wants two of a kind and the hand has three, the third is surplus.
        for (int k = 0; k < kMjKinds; ++k) need[k] = static_cast<int8_t>(t[k] - (all[k] - v.count[k]));
        for (int s = from; s < kMjSlots; ++s) {
            if (!MjIsItem(h.tile[s])) continue;
            int k = MjKind(h.tile[s]);
            if (need[k] > 0) --need[k];
            else surplus[s] = true;
        }
    }
    if (riichi) choice = last;
    else if (reachable && level == 6) choice = last;
    else if (reachable && level == 62) {
        for (int s = from; s < kMjSlots && choice < 0; ++s)
            if (MjIsItem(h.tile[s]) && surplus[s]) choice = s;
        if (choice < 0) choice = last;
    } else {
        int shanten[kMjSlots];
        int best = 99;
        for (int s = from; s < kMjSlots; ++s) {
            // Empty slots keep 99, so they never tie with the best discard.
            shanten[s] = 99;
            if (!MjIsItem(h.tile[s])) continue;
            int k = MjKind(h.tile[s]);
            --v.count[k];
            shanten[s] = MjShanten(v.count, v.nmelds);
            ++v.count[k];
            best = std::min(best, shanten[s]);
        }
        int cand[kMjSlots], nc = 0;
        // Applies a preference only if some candidate meets it. The list therefore never becomes
        // empty, and MjRandom(nc) below always has something to choose from.
        auto narrow = [&](auto keep) {
            int kept[kMjSlots], nk = 0;
            for (int i = 0; i < nc; ++i)
                if (keep(cand[i])) kept[nk++] = cand[i];
            if (nk) { std::copy(kept, kept + nk, cand); nc = nk; }
        };
        // The order of the filters is their rank: staying closest to waiting comes first, then the
        // target, then safety. A later filter can only choose among what the earlier ones left.
        for (int s = from; s < kMjSlots; ++s)
            if (shanten[s] == best) cand[nc++] = s;
        if (reachable) narrow([&](int s) { return surplus[s]; });
        int other;
        // A player in riichi cannot win by ron on a kind he has discarded himself, so those tiles
        // are preferred. A hand that can already be waiting after the discard skips this.
        if (best > 0 && level >= 3 && SomeoneElseInRiichi(g, p, &other))
            narrow([&](int s) { return MjDiscarded(g, other, MjKind(h.tile[s])); });
        // Only two random candidates are compared, and a tie keeps the first, so the play is good
        // but not perfect. If both draws hit the same slot, the costly rating is skipped.
        int a = cand[MjRandom(nc)], b = cand[MjRandom(nc)];
        choice = a;
        if (a != b) {
            int8_t seen[kMjKinds];
            Visible(g, p, seen);
            auto value = [&](int s) {
                int k = MjKind(h.tile[s]);
                --v.count[k];
                int val = HoldValue(g, p, v.count, v.nmelds, seen);
                ++v.count[k];
                return val;
            };
            if (value(b) > value(a)) choice = b;
        }
    }
    // the hand after the discard: waiting, and riichi when it pays
    MjHand after = h;
    after.tile[choice] = kMjEmpty;
    MjSortHand(after);
    MjHandView av;
    MjViewHand(after, false, kMjEnd, av);
    int waits[35];
    bool tenpai = MjWaits(av, g.mode, waits) > 0;
    g.comIsTenpai[p] = tenpai ? 1 : 0;
    // The declaration mark lasts for one discard; the next discard in riichi clears it.
    if (riichi) g.comReachCyokugo[p] = 0;
    else if (tenpai && !MjViewOpen(av) && g.tumoNokori >= 4 && (g.comDoReach[p] || !RonHasYaku(g, p, after))) {
        // Riichi needs a closed waiting hand and at least 4 tiles to draw. It is declared if the
        // plan wants it or if no ron would score otherwise. The value is 2 when the player has no
        // discards yet, so this must run before the present one is recorded.
        int d[kMjMyDiscards];
        g.comIsReach[p] = MjDiscards(g, p, d) == 0 ? 2 : 1;
        g.comReachCyokugo[p] = 1;
    }
    return choice;
}

// ---- building a hand towards the target -------------------------------------------------------
int MjComPlan(MjGame& g, MjWall& w, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return 0; }
    if (!MjPlayerOk(g, p) || !MjWallOk(w)) return 0;
    MjHand h = MjGetHand(g, p);
    int from = MjCalledSlots(h);
    int held[kMjSlots], nheld = 0;
    for (int s = from; s < kMjSlots; ++s)
        if (MjIsItem(h.tile[s])) held[nheld++] = h.tile[s];
    // A hand with tiles keeps its size; an empty one is filled to one slot short of full.
    int want = nheld ? nheld : kMjSlots - 1 - from;
    // the target's tiles not yet in called sets, in target order, as many as the progress says
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    int8_t all[kMjKinds];
    MjAllCounts(v, all);
    int8_t called[kMjKinds];
    for (int k = 0; k < kMjKinds; ++k) called[k] = static_cast<int8_t>(all[k] - v.count[k]);
    int pick[kMjSlots], npick = 0;
    int count = std::clamp(g.comTeSusunda[p], 0, want);
    for (int i = 0; i < kMjSlots && npick < count; ++i) {
        int item = g.comEnd[p * kMjSlots + i];
        if (!MjIsItem(item) || !MjKindInMode(MjKind(item), g.mode)) continue;
        int k = MjKind(item);
        // Each called tile cancels one equal tile of the target, so a set already laid down is not
        // drawn again.
        if (called[k] > 0) { --called[k]; continue; }
        pick[npick++] = k;
    }
    // the wall (with the tiles now held, which go back) must still hold them
    bool priority = g.comYuusen == p;
    int8_t avail[kMjKinds];
    std::memcpy(avail, priority ? w.countAll : w.countFree, kMjKinds);
    // The tiles held go back before the draw, so they count as available. The loop below takes one
    // off per pick: two picks of a kind with one tile left fail at the second.
    for (int i = 0; i < nheld; ++i) ++avail[MjKind(held[i])];
    bool reachable = true;
    for (int i = 0; i < npick; ++i)
        if (avail[pick[i]]-- <= 0) reachable = false;
    // An existing hand is left alone when the plan cannot be met. An empty hand goes on and is
    // filled with plain draws, though the result is 0 in both cases.
    if (!reachable && nheld) return 0;
    // The last test before the wall is touched, so a refusal here changes nothing.
    if (MjLiveLeft(w) + nheld < want) { MjReport("山の牌が足りません"); return 0; }
    for (int i = 0; i < nheld; ++i) MjReturnTile(w, held[i]);
    int got = 0;
    if (reachable)
        for (int i = 0; i < npick; ++i) {
            int item = MjDrawKind(w, pick[i], priority);
            if (item != kMjEnd) h.tile[from + got++] = item;
        }
    // Fills what the plan did not cover, including any kind draw that failed.
    while (got < want) {
        int item = MjDrawPlain(w);
        if (item == kMjEnd) break;
        h.tile[from + got++] = item;
    }
    for (int s = from + got; s < kMjSlots; ++s) h.tile[s] = kMjEmpty;
    MjSortHand(h);
    MjPutHand(g, p, h);
    return reachable ? 1 : 0;
}

// Brings back the target and call plan that MjComTargets stored. The hand, the progress and the
// riichi fields stay as they are.
int MjComRestore(MjGame& g, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return 0; }
    std::memcpy(g.comEnd + p * kMjSlots, g.comEnd2 + p * kMjSlots, kMjSlots * sizeof(int32_t));
    std::memcpy(g.comEndNaki + p * kMjSlots, g.comEndNaki2 + p * kMjSlots, kMjSlots * sizeof(int32_t));
    return 1;
}

// ---- calls ---------------------------------------------------------------------------------
// Whether the last discard may be called by p at all, and the kind it is.
static int CallableKind(const MjGame& g, const MjWall& w, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return 0; }
    if (!MjPlayerOk(g, p) || !w.size) return 0;
    if (!MjIsItem(g.lastSute) || g.lastSutePl == p || MjSeatOf(g.mode, g.lastSutePl) < 0) return 0;
    // A closed plan, a waiting hand and a hand in riichi never call, nor does anyone once no draws
    // are left.
    if (!g.comDoNaki[p] || g.comIsTenpai[p] || g.comIsReach[p] || g.tumoNokori <= 0) return 0;
    int k = MjKind(g.lastSute);
    if (!MjIsRealKind(k) || MjDiscarded(g, p, k)) return 0;
    return k;
}

// The plan marks kind k (within a set the target calls) with a state the test accepts.
template <class Accept>
static bool PlanHas(const MjGame& g, int p, int k, Accept accept)
{
    // A kind can stand in several sets with different states, so the search goes on past a slot
    // that the test rejects.
    for (int i = 0; i < kMjSlots; ++i) {
        int item = g.comEnd[p * kMjSlots + i];
        if (MjIsItem(item) && MjKind(item) == k && accept(g.comEndNaki[p * kMjSlots + i], i)) return true;
    }
    return false;
}

// After the call the rest of the target must still be in the wall; one call in eight is let go.
static bool WorthCalling(const MjWall& w, int p, const MjGame& after)
{
    return MjComTargetReachable(after, w, p) && MjRandom(8) != 0;
}

int MjComPon(MjGame& g, MjWall& w, int p)
{
    int k = CallableKind(g, w, p);
    if (!k || !PlanHas(g, p, k, [](int state, int) { return state == MJ_PON; })) return 0;
    MjHand h = MjGetHand(g, p);
    int n = 0;
    for (int s = MjCalledSlots(h); s < kMjSlots; ++s) n += MjIsItem(h.tile[s]) && MjKind(h.tile[s]) == k;
    if (n < 2) return 0;
    // The call is tried on a copy of the record, which replaces the real one only if the call
    // succeeds and is worth it. Otherwise g is untouched.
    MjGame after = g;
    if (!MjPon(after, p, g.lastSute) || !WorthCalling(w, p, after)) return 0;
    g = after;
    return 1;
}

int MjComChi(MjGame& g, MjWall& w, int p)
{
    int k = CallableKind(g, w, p);
    if (!k || !MjIsSuited(k)) return 0;
    int n = MjSeatCount(g.mode);
    // Adding n keeps the seat from going negative: in a game of four, seat 0 looks at 0 - 1 + 4 =
    // 3.
    if (MjPlayerAt(g.mode, MjSeatOf(g.mode, p) - 1 + n) != g.lastSutePl) return 0;   // only from the left
    // the first kind of a planned sequence that holds k
    int first = 0;
    for (int i = 0; i + 2 < kMjSlots && !first; ++i) {
        int st = g.comEndNaki[p * kMjSlots + i];
        if (st != 1) continue;
        int f = MjKind(g.comEnd[p * kMjSlots + i]);
        // The three states must stand side by side as 1, 2, 3. The first such sequence that holds
        // k is taken, and no other is tried if its tiles are missing.
        if (k >= f && k <= f + 2 && g.comEndNaki[p * kMjSlots + i + 1] == 2 && g.comEndNaki[p * kMjSlots + i + 2] == 3) first = f;
    }
    if (!first) return 0;
    // a missing tile in the hand is no error here: the plan just cannot be called yet
    MjHand h = MjGetHand(g, p);
    // Only the other two tiles must be concealed in the hand: for a sequence from 4 and a
    // discarded 5, these are 4 and 6.
    for (int j = 0; j < 3; ++j) {
        if (first + j == k) continue;
        bool have = false;
        for (int s = MjCalledSlots(h); s < kMjSlots; ++s) have = have || (MjIsItem(h.tile[s]) && MjKind(h.tile[s]) == first + j);
        if (!have) return 0;
    }
    MjGame after = g;
    if (!MjChi(after, p, g.lastSute, first) || !WorthCalling(w, p, after)) return 0;
    g = after;
    return 1;
}

int MjComDiscardPick(MjGame& g, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return 13; }
    int d[kMjMyDiscards];
    int n = MjDiscards(g, p, d);
    // The chance of a random position from 0 to 12 falls as the discards grow: certain up to 3, 55
    // % at 10, 30 % from 18. Otherwise the answer is 13, as it is for a wrong player number.
    int percent = n <= 3 ? 100 : n <= 6 ? 70 : n <= 13 ? 55 : n <= 17 ? 40 : 30;
    return MjRandom(100) < percent ? MjRandom(13) : 13;
}
