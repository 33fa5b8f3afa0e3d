// tiles.cpp -- tiles, hand slots, the shape test, waits and the distance to a waiting hand.
#include "mahjong/engine.h"
#include "vm/general_text.h"   // Required for: NextRandom (the engine's generator)
#include <algorithm>
#include <cstring>

// Hands are reduced to counts per kind, and the tests for a complete hand, its waits and its
// distance from waiting work on those counts. MjViewHand splits slots into called sets and
// concealed counts; MjWaits takes that view and tries kinds through MjIsComplete, while MjShanten
// takes counts and the number of called sets directly. Called sets must fill the front slots in
// threes, since reading stops at the first group with no call state.
int MjRandom(int n) { return n > 0 ? NextRandom() % n : 0; }

// The indicated kind follows in a closed cycle: 14 gives 15, 19 wraps to 11, and winds and dragons
// wrap within their own group. Kinds outside these give 0.
int MjDoraKind(int k)
{
    if (MjIsSuited(k)) return k % 10 == 9 ? k - 8 : k + 1;
    if (k >= kMjEast && k <= kMjNorth) return k == kMjNorth ? kMjEast : k + 1;
    if (k >= kMjWhite && k <= kMjRed) return k == kMjRed ? kMjWhite : k + 1;
    return 0;
}

bool MjKindInMode(int k, int mode)
{
    if (!MjIsRealKind(k)) return false;
    // Mode 3 drops kinds 2 to 8, which leaves 27 kinds; four copies of each make the 108 tiles of
    // MjWallSize.
    if (mode == 3 && k < 10) return k == 1 || k == 9;
    return true;
}

// ---- hands -----------------------------------------------------------------------------
void MjEmptyHand(MjHand& h)
{
    for (int i = 0; i < kMjSlots; ++i) { h.tile[i] = kMjEmpty; h.call[i] = 0; h.mark[i] = 0; }
}

// One called set from three slots, or a reason why the slots hold none.
static const char* ReadMeld(const MjHand& h, int at, MjMeld& m)
{
    // m is written only on success, so a rejected set leaves it as it was.
    int k[3], s[3];
    for (int j = 0; j < 3; ++j) {
        if (!MjIsItem(h.tile[at + j])) return "called set with an empty slot";
        k[j] = MjKind(h.tile[at + j]);
        s[j] = h.call[at + j];
    }
    if (!MjIsRealKind(k[0]) || !MjIsRealKind(k[1]) || !MjIsRealKind(k[2])) return "called set of unused kinds";
    bool same = k[0] == k[1] && k[1] == k[2];
    if (s[0] == s[1] && s[1] == s[2] && (s[0] == MJ_PON || s[0] == MJ_KAN_OPEN || s[0] == MJ_KAN_CLOSED)) {
        if (!same) return "triplet of different kinds";
        m.kind = static_cast<int8_t>(k[0]);
        m.type = s[0] == MJ_PON ? MJ_TRIPLET : MJ_KAN;
        m.open = s[0] != MJ_KAN_CLOSED;
        return nullptr;
    }
    for (int j = 0; j < 3; ++j)
        if (s[j] < 1 || s[j] > 3) return "mixed call states in one set";
    int lo = std::min({k[0], k[1], k[2]});
    int sorted[3] = {k[0], k[1], k[2]};
    std::sort(sorted, sorted + 3);
    // The slots may come in any order: 14, 12, 13 gives the sequence 12. A lowest number above 7
    // would run past the end of its suit.
    if (!MjIsSuited(lo) || lo % 10 > 7 || sorted[1] != lo + 1 || sorted[2] != lo + 2) return "chi that is no sequence";
    m.kind = static_cast<int8_t>(lo);
    m.type = MJ_SEQ;
    m.open = true;
    return nullptr;
}

// A called set that ReadMeld rejects ends the count, so MjSortHand treats its slots as concealed
// and clears their call states.
int MjCalledSlots(const MjHand& h)
{
    int n = 0;
    MjMeld m;
    while (n < 4 && h.call[n * 3] != 0 && !ReadMeld(h, n * 3, m)) ++n;
    return n * 3;
}

void MjViewHand(const MjHand& h, bool skipDrawn, int extra, MjHandView& v)
{
    std::memset(&v, 0, sizeof v);
    int at = 0;
    while (v.nmelds < 4 && at + 2 < kMjSlots && h.call[at] != 0) {
        const char* why = ReadMeld(h, at, v.meld[v.nmelds]);
        // The rejected set's slots are not skipped: they are counted as concealed below, and v.bad
        // tells callers such as MjWaits to refuse the view.
        if (why) { v.bad = why; break; }
        const MjMeld& m = v.meld[v.nmelds];
        if (m.type == MJ_KAN && m.kind == 15) v.red += 2;   // all four 5-circles, both red ones
        else for (int j = 0; j < 3; ++j) v.red += MjIsRedFive(h.tile[at + j]);
        ++v.nmelds;
        at += 3;
    }
    auto add = [&](int item) {
        if (!MjIsItem(item) || v.nconcealed >= kMjSlots) return;
        int k = MjKind(item);
        // An unused kind is still counted, so the tile total stays right; the flag is what makes
        // MjWaits refuse the hand.
        if (!MjIsRealKind(k)) v.junk = true;
        v.items[v.nconcealed++] = item;
        if (v.count[k] < 100) ++v.count[k];
        v.red += MjIsRedFive(item);
    };
    for (int i = at; i < kMjSlots; ++i) {
        // The last slot is the drawn tile's; leaving it out gives the hand as it stood before the
        // draw.
        if (i == kMjSlots - 1 && skipDrawn) break;
        add(h.tile[i]);
    }
    add(extra);
}

// A kan adds four here although it fills three slots, so MjWaits can see that its kind is used up.
void MjAllCounts(const MjHandView& v, int8_t out[kMjKinds])
{
    std::memcpy(out, v.count, kMjKinds);
    for (int i = 0; i < v.nmelds; ++i) {
        const MjMeld& m = v.meld[i];
        if (m.type == MJ_SEQ) for (int j = 0; j < 3; ++j) ++out[m.kind + j];
        else out[m.kind] = static_cast<int8_t>(out[m.kind] + (m.type == MJ_KAN ? 4 : 3));
    }
}

bool MjViewOpen(const MjHandView& v)
{
    for (int i = 0; i < v.nmelds; ++i) if (v.meld[i].open) return true;
    return false;
}

// A kan counts as three, so a waiting hand is 13 with or without kans: one kan and ten concealed
// tiles make 3 + 10.
int MjViewTileCount(const MjHandView& v) { return v.nmelds * 3 + v.nconcealed; }

void MjSortHand(MjHand& h)
{
    int from = MjCalledSlots(h);
    int32_t t[kMjSlots];
    int n = 0;
    for (int i = from; i < kMjSlots; ++i) t[n++] = MjIsItem(h.tile[i]) ? h.tile[i] : kMjEmpty;
    std::sort(t, t + n);
    for (int i = 0; i < n; ++i) {
        h.tile[from + i] = t[i];
        h.call[from + i] = 0;
        h.mark[from + i] = 0;
    }
}

// ---- shape test --------------------------------------------------------------------------
static const int kOrphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};

static int Total(const int8_t c[kMjKinds])
{
    int n = 0;
    for (int k = 0; k < kMjKinds; ++k) n += c[k];
    return n;
}

bool MjIsThirteenOrphans(const int8_t c[kMjKinds], int nmelds)
{
    if (nmelds != 0 || Total(c) != 14) return false;
    int present = 0, tiles = 0;
    for (int k : kOrphans) {
        present += c[k] > 0;
        tiles += c[k];
    }
    // All 13 kinds present and 14 tiles among them means exactly one is doubled and nothing else
    // is in the hand.
    return present == 13 && tiles == 14;
}

bool MjIsSevenPairs(const int8_t c[kMjKinds], int nmelds)
{
    if (nmelds != 0 || Total(c) != 14) return false;
    int pairs = 0;
    for (int k = 0; k < kMjKinds; ++k) {
        // Four of a kind is not taken as two pairs; a count other than 0 or 2 fails.
        if (c[k] == 2 && MjIsRealKind(k)) ++pairs;
        else if (c[k] != 0) return false;
    }
    return pairs == 7;
}

// Sets out of the counts left after the pair: suits in order, then honours of 0 or 3.
static bool ScanSets(int8_t c[kMjKinds])
{
    if (c[0] || c[10] || c[20] || c[30] || c[38] || c[39]) return false;
    for (int k = 1; k <= 29; ++k) {
        int n = c[k];
        if (n == 0) continue;
        if (n > 4) return false;
        // The lowest kind left can only be a triplet or start sequences, so no search is needed: 1
        // or 2 start that many sequences, 3 is a triplet, 4 is a triplet and one sequence. Three
        // equal sequences, as in 111222333, also pass as three triplets.
        int seqs = n == 3 ? 0 : n == 4 ? 1 : n;
        c[k] = 0;
        if (seqs) {
            if (k % 10 > 7 || c[k + 1] < seqs || c[k + 2] < seqs) return false;
            c[k + 1] = static_cast<int8_t>(c[k + 1] - seqs);
            c[k + 2] = static_cast<int8_t>(c[k + 2] - seqs);
        }
    }
    for (int k = 31; k <= 37; ++k)
        if (c[k] != 0 && c[k] != 3) return false;
    return true;
}

bool MjIsComplete(const int8_t count[kMjKinds], int nmelds)
{
    if (nmelds < 0 || nmelds > 4 || Total(count) + nmelds * 3 != 14) return false;
    if (MjIsThirteenOrphans(count, nmelds) || MjIsSevenPairs(count, nmelds)) return true;
    for (int p = 1; p <= 37; ++p) {
        if (count[p] < 2 || !MjIsRealKind(p)) continue;
        // ScanSets uses up the counts it is given, so each candidate pair starts from a fresh
        // copy.
        int8_t c[kMjKinds];
        std::memcpy(c, count, kMjKinds);
        c[p] = static_cast<int8_t>(c[p] - 2);
        if (ScanSets(c)) return true;
    }
    return false;
}

// Lists the kinds that complete a 13-tile hand, ended by kMjEnd, and returns how many; 34 kinds
// and the end mark fit the 35 places.
int MjWaits(const MjHandView& v, int mode, int out[35])
{
    int n = 0;
    out[0] = kMjEnd;
    if (v.bad || v.junk || MjViewTileCount(v) != 13) return 0;
    int8_t all[kMjKinds];
    MjAllCounts(v, all);
    int8_t c[kMjKinds];
    std::memcpy(c, v.count, kMjKinds);
    for (int k = 1; k <= 37; ++k) {
        // A kind whose four copies are already in the hand, called sets included, cannot be waited
        // for.
        if (!MjKindInMode(k, mode) || all[k] >= 4) continue;
        ++c[k];
        if (MjIsComplete(c, v.nmelds)) out[n++] = k;
        --c[k];
    }
    out[n] = kMjEnd;
    return n;
}

// ---- distance to a waiting hand ----------------------------------------------------------
// Per group of kinds (a suit, or the honours without sequences) the most partial sets t for
// each (pair used p, sets m); the groups are then combined. Standard shape:
// 8 - 2 x sets - min(partials, 4 - sets) - pair.
struct GroupBest { int8_t t[2][5]; };

// Each branch takes tiles out of c, recurses and puts them back, so c is unchanged on return. The
// index stays put after a removal because the same kind may serve again.
static void GroupSearch(int8_t* c, int n, bool seq, int i, int m, int t, int p, GroupBest& b)
{
    while (i < n && c[i] == 0) ++i;
    if (i == n) {
        if (m > 4) m = 4;
        if (t > 8) t = 8;
        if (t > b.t[p][m]) b.t[p][m] = static_cast<int8_t>(t);
        return;
    }
    if (c[i] >= 3) { c[i] -= 3; GroupSearch(c, n, seq, i, m + 1, t, p, b); c[i] += 3; }
    if (seq && i + 2 < n && c[i + 1] && c[i + 2]) {
        --c[i]; --c[i + 1]; --c[i + 2];
        GroupSearch(c, n, seq, i, m + 1, t, p, b);
        ++c[i]; ++c[i + 1]; ++c[i + 2];
    }
    if (c[i] >= 2) {
        c[i] -= 2;
        // Two equal tiles are tried both as the hand's one pair and as a partial triplet.
        if (!p) GroupSearch(c, n, seq, i, m, t, 1, b);
        GroupSearch(c, n, seq, i, m, t + 1, p, b);
        c[i] += 2;
    }
    if (seq && i + 1 < n && c[i + 1]) { --c[i]; --c[i + 1]; GroupSearch(c, n, seq, i, m, t + 1, p, b); ++c[i]; ++c[i + 1]; }
    if (seq && i + 2 < n && c[i + 2]) { --c[i]; --c[i + 2]; GroupSearch(c, n, seq, i, m, t + 1, p, b); ++c[i]; ++c[i + 2]; }
    // One tile is left over as isolated; without this branch a lone tile would never let the
    // search reach the end.
    --c[i];
    GroupSearch(c, n, seq, i, m, t, p, b);
    ++c[i];
}

static GroupBest Group(const int8_t* counts, int n, bool seq)
{
    GroupBest b;
    // -1 marks a combination of pair and sets that was not reached; Combine and MjShanten skip it.
    std::memset(b.t, -1, sizeof b.t);
    int8_t c[9];
    for (int i = 0; i < n; ++i) c[i] = std::min<int8_t>(counts[i], 4);
    GroupSearch(c, n, seq, 0, 0, 0, 0, b);
    return b;
}

static GroupBest Combine(const GroupBest& a, const GroupBest& b)
{
    GroupBest r;
    std::memset(r.t, -1, sizeof r.t);
    for (int pa = 0; pa < 2; ++pa)
        for (int ma = 0; ma < 5; ++ma) {
            if (a.t[pa][ma] < 0) continue;
            for (int pb = 0; pa + pb < 2; ++pb)
                for (int mb = 0; ma + mb < 5; ++mb) {
                    if (b.t[pb][mb] < 0) continue;
                    int t = std::min(a.t[pa][ma] + b.t[pb][mb], 8);
                    if (t > r.t[pa + pb][ma + mb]) r.t[pa + pb][ma + mb] = static_cast<int8_t>(t);
                }
        }
    return r;
}

// Gives 0 for a waiting hand and -1 for a complete one: four sets and a pair are 8 - 8 - 0 - 1.
int MjShanten(const int8_t count[kMjKinds], int nmelds)
{
    GroupBest all = Group(count + 1, 9, true);
    all = Combine(all, Group(count + 11, 9, true));
    all = Combine(all, Group(count + 21, 9, true));
    all = Combine(all, Group(count + 31, 7, false));
    int best = 8;
    for (int p = 0; p < 2; ++p)
        for (int m = 0; m < 5; ++m) {
            if (all.t[p][m] < 0) continue;
            int sets = std::min(m + nmelds, 4);
            // Partials beyond the sets still needed do not help: three sets and two partials
            // without a pair give 8 - 6 - 1 = 1.
            int s = 8 - 2 * sets - std::min<int>(all.t[p][m], 4 - sets) - p;
            best = std::min(best, s);
        }
    if (nmelds == 0) {
        int pairs = 0, kinds = 0, orphans = 0;
        bool orphanPair = false;
        for (int k = 1; k <= 37; ++k) {
            if (count[k] <= 0) continue;
            ++kinds;
            pairs += count[k] >= 2;
        }
        for (int k : kOrphans) {
            orphans += count[k] > 0;
            orphanPair = orphanPair || count[k] >= 2;
        }
        // The last term asks for seven different kinds: five pairs and a triplet have 6 pairs but
        // 6 kinds, so 6 - 6 + 1 = 1.
        best = std::min(best, 6 - pairs + std::max(0, 7 - kinds));
        best = std::min(best, 13 - orphans - (orphanPair ? 1 : 0));
    }
    return best;
}
