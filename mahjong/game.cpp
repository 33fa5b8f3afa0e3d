// game.cpp -- the work of the mahjong built-ins over the game record: seats, deals, draws
// with the luck rules, calls, riichi and kan checks, win checks, publishing the result and
// the payments of an exhaustive draw.
#include "mahjong/game.h"
#include "vm/vm.h"   // Required for: ScriptError
#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Runs each mahjong built-in as a function over the MjGame record and, where tiles move, an MjWall
// passed by the caller. The player checks come first, because the hand and seat helpers index by
// player number without checking it. The calls then edit a copy from MjGetHand and store it with
// MjPutHand only on success, so a refused call leaves the hand as it was. MjBuildWallFor has to
// run before deals and draws, and MjSetupSeats writes the winds that the dealer tests and scoring
// read. Win checks, publishing and draw ratings share MjContextFor and the engine's evaluation.
MjWall g_mjWall;

// ---- reports -----------------------------------------------------------------------------
static const char* g_builtinName = "mj";
// Keeps the pointer and not a copy, so the string must stay valid for as long as reports can be
// made. Null falls back to "mj".
void MjSetBuiltinName(const char* name) { g_builtinName = name ? name : "mj"; }

void MjReport(const char* fmt, ...)
{
    // Longer messages are cut to 511 bytes plus the terminator by vsnprintf.
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes through %s, so a percent sign in it is not read as a format again.
    ScriptError("%s : %s", g_builtinName, text);
}

// ---- the record ----------------------------------------------------------------------------
static void Fill(int32_t* a, int n, int32_t v) { std::fill(a, a + n, v); }

void MjClearGame(MjGame& g)
{
    // Zeroing comes first; the fills below then overwrite the fields whose empty value is not 0.
    std::memset(&g, 0, sizeof g);
    Fill(g.myTile, kMjSlots, kMjEmpty);
    Fill(g.comTile, kMjComs * kMjSlots, kMjEmpty);
    Fill(g.comEnd, kMjComs * kMjSlots, kMjEmpty);
    Fill(g.comEnd2, kMjComs * kMjSlots, kMjEmpty);
    Fill(g.mySute, kMjMyDiscards, kMjEnd);
    Fill(g.comSute, kMjComs * kMjComDiscards, kMjEnd);
    Fill(g.dora, kMjDoraList, kMjEnd);
    Fill(g.doraUra, kMjDoraList, kMjEnd);
    Fill(g.yakuNo, 8, kMjEnd);
    g.lastSute = kMjEnd;
    g.lastSutePl = kMjEnd;
    Fill(g.found, V_COUNT, -1);
}

// Clamping before multiplying keeps the result within 0 to 4000, so no script value can overflow
// it. A value of 50 gives 200, and -3 gives 0.
int MjOdds(int32_t v) { return 4 * std::clamp<int32_t>(v, 0, 1000); }

void MjAddScore(int32_t& score, int change)
{
    // The sum is made in 64 bits because a score near the int limit would overflow before it could
    // be clamped.
    int64_t s = int64_t(score) + change;
    score = static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// ---- players -----------------------------------------------------------------------------
int MjSeatCount(int mode) { return mode >= 2 && mode <= 4 ? mode : 4; }

// The human takes seat 0 and player p seat p + 1. In mode 3 players 0 and 1 get seats 1 and 2,
// while player 2 gives -1.
int MjSeatOf(int mode, int player)
{
    if (player == kMjHuman) return 0;
    return player >= 0 && player < MjSeatCount(mode) - 1 ? player + 1 : -1;
}

int MjPlayerAt(int mode, int seat)
{
    int n = MjSeatCount(mode);
    // Wraps in both directions, as % keeps the sign in C++: with four seats, -1 becomes 3, which
    // is player 2.
    seat = ((seat % n) + n) % n;
    return seat == 0 ? kMjHuman : seat - 1;
}

bool MjModeOk(const MjGame& g)
{
    if (g.mode >= 2 && g.mode <= 4) return true;
    MjReport("対局モードが正しくありません(%d)", g.mode);
    return false;
}

bool MjWallOk(const MjWall& w)
{
    if (w.size) return true;
    MjReport("山が作られていません");
    return false;
}

static bool Fits(const MjGame& g, int var, int need)
{
    // A missing variable (-1) passes, because the built-in goes on without it; only an array that
    // is present but too short is refused.
    if (g.found[var] < 0 || g.found[var] >= need) return true;
    MjReport("item[%s]の大きさが足りません", MjVarName(var));
    return false;
}

bool MjPlayerOk(const MjGame& g, int p)
{
    if (p < 0 || p > kMjHuman) { MjReport("プレイヤーの番号が正しくありません(%d)", p); return false; }
    if (p == kMjHuman)
        return Fits(g, V_MY_PRE_TE, kMjSlots) && Fits(g, V_MY_NAKI_FLAG, kMjSlots) && Fits(g, V_MY_NAKI_FLAG2, kMjSlots);
    // The computer hands lie one after another in a single array, so player 1 needs 28 elements:
    // 14 for player 0 and 14 of its own.
    int need = (p + 1) * kMjSlots;
    return Fits(g, V_COM_PRE_TE, need) && Fits(g, V_COM_NAKI_FLAG, need) && Fits(g, V_COM_NAKI_FLAG2, need);
}

static bool ComOk(const MjGame& g, int p)
{
    if (p < 0 || p >= kMjComs) { MjReport("コンピュータの番号が正しくありません(%d)", p); return false; }
    return MjPlayerOk(g, p);
}

// Returns a detached copy, so changes to it reach the record only through MjPutHand. The player
// number must already have passed MjPlayerOk, since it is used directly as an array offset.
MjHand MjGetHand(const MjGame& g, int p)
{
    MjHand h;
    const int32_t* t = p == kMjHuman ? g.myTile : g.comTile + p * kMjSlots;
    const int32_t* c = p == kMjHuman ? g.myCall : g.comCall + p * kMjSlots;
    const int32_t* m = p == kMjHuman ? g.myMark : g.comMark + p * kMjSlots;
    std::memcpy(h.tile, t, sizeof h.tile);
    std::memcpy(h.call, c, sizeof h.call);
    std::memcpy(h.mark, m, sizeof h.mark);
    return h;
}

void MjPutHand(MjGame& g, int p, const MjHand& h)
{
    std::memcpy(p == kMjHuman ? g.myTile : g.comTile + p * kMjSlots, h.tile, sizeof h.tile);
    std::memcpy(p == kMjHuman ? g.myCall : g.comCall + p * kMjSlots, h.call, sizeof h.call);
    std::memcpy(p == kMjHuman ? g.myMark : g.comMark + p * kMjSlots, h.mark, sizeof h.mark);
}

// Accepts both forms a script may hold: 0 to 3 become 31 to 34, and 31 to 34 stay as they are.
// Anything else gives 0, which matches no wind.
static int WindKind(int w)
{
    if (w >= 0 && w <= 3) return kMjEast + w;
    return w >= kMjEast && w <= kMjNorth ? w : 0;
}

int MjSeatWind(const MjGame& g, int p) { return WindKind(p == kMjHuman ? g.myKaze : g.comKaze[p]); }
int MjRoundWind(const MjGame& g) { return WindKind(g.baKaze); }
bool MjIsDealer(const MjGame& g, int p) { return MjSeatWind(g, p) == kMjEast; }

static int Riichi(const MjGame& g, int p)
{
    int r = p == kMjHuman ? g.myIsReach : g.comIsReach[p];
    // 2 is kept as a separate level; other non-zero values count as 1.
    return r == 2 ? 2 : r ? 1 : 0;
}

static bool OneShot(const MjGame& g, int p) { return (p == kMjHuman ? g.myReachCyokugo : g.comReachCyokugo[p]) != 0; }

int MjDiscards(const MjGame& g, int p, int out[kMjMyDiscards])
{
    const int32_t* s = p == kMjHuman ? g.mySute : g.comSute + p * kMjComDiscards;
    int len = p == kMjHuman ? kMjMyDiscards : kMjComDiscards;
    int var = p == kMjHuman ? V_MY_SUTE : V_COM_SUTE;
    // The number of elements that belong to this player: with 60 found in the shared list, player
    // 0 has 60 (cut to 40 below), player 1 has 20 and player 2 has -20, which the clamp turns into
    // 0.
    int have = g.found[var] < 0 ? 0 : p == kMjHuman ? g.found[var] : g.found[var] - p * kMjComDiscards;
    len = std::clamp(have, 0, len);
    int n = 0;
    // The list ends at the first kMjEnd. Entries that are not tiles are skipped without ending it,
    // so positions in out can differ from positions in the list.
    for (int i = 0; i < len && s[i] != kMjEnd; ++i)
        if (MjIsItem(s[i])) out[n++] = s[i];
    return n;
}

bool MjDiscarded(const MjGame& g, int p, int kind)
{
    int d[kMjMyDiscards];
    int n = MjDiscards(g, p, d);
    for (int i = 0; i < n; ++i)
        if (MjKind(d[i]) == kind) return true;
    return false;
}

// Ippatsu ends for everybody at any call.
static void CallMade(MjGame& g)
{
    g.myReachCyokugo = 0;
    Fill(g.comReachCyokugo, kMjComs, 0);
}

// ---- context -----------------------------------------------------------------------------
static int Indicators(const int32_t* list, int len, bool firstOnly, int* out)
{
    int n = 0;
    // Six per list is the limit, so the visible and hidden indicators together put at most 12
    // entries into the context.
    len = std::min(len, 6);
    for (int i = 0; i < len && list[i] != kMjEnd; ++i) {
        if (MjIsItem(list[i])) out[n++] = list[i];
        // Stops after the first entry even if that entry was not a tile.
        if (firstOnly) break;
    }
    return n;
}

// A missing variable, found as -1, counts as length 0 here, so its list reads as empty.
static int FoundLen(const MjGame& g, int var, int cap) { return std::clamp(g.found[var], 0, cap); }

MjWinContext MjContextFor(const MjGame& g, int p)
{
    MjWinContext c{};
    // With conEn at 0 the rule variables are ignored and defaults apply: pinfu by draw, open
    // tanyao, kan indicators and hidden indicators are on, and red fives count only in mode 2.
    bool rules = g.conEn != 0;
    c.tsumo = g.oTumo != 0;
    c.dealer = MjIsDealer(g, p);
    c.seatWind = MjSeatWind(g, p);
    c.roundWind = MjRoundWind(g);
    c.riichi = Riichi(g, p);
    c.ippatsu = c.riichi && OneShot(g, p);
    c.tenho = g.oTenho != 0;
    c.haitei = g.oHaitei != 0;
    c.rinshan = g.oKanCyokugo != 0;
    c.pinfuByDraw = !rules || g.tumopin;
    c.openTanyao = !rules || g.kuitan;
    c.redFives = g.mode == 2 || (rules && g.akau);
    bool firstOnly = rules && !g.kandora;
    c.ndora = Indicators(g.dora, FoundLen(g, V_DORA, kMjDoraList), firstOnly, c.dora);
    // Hidden indicators count only for a riichi hand. They are appended after the visible ones, so
    // c.ndora must already hold the visible count when this runs.
    if (c.riichi && !(rules && !g.uradora))
        c.ndora += Indicators(g.doraUra, FoundLen(g, V_DORA_URA, kMjDoraList), firstOnly, c.dora + c.ndora);
    return c;
}

// ---- seats and hands -----------------------------------------------------------------------
int MjSetupSeats(MjGame& g)
{
    if (!MjModeOk(g)) return 0;
    int n = MjSeatCount(g.mode);
    int start = MjSeatOf(g.mode, g.tatioya);
    // A bad first dealer is reported, but the seats are still set up, with the human's seat as the
    // start.
    if (start < 0) { MjReport("起親の番号が正しくありません(%d)", g.tatioya); start = 0; }
    // The start seat moved on by baMawari, in 64 bits against overflow and wrapped to 0..n-1. In
    // mode 4 with the human as first dealer and baMawari 1, the dealer is seat 1, player 0, who
    // gets 31 (East), while the human gets 34 (North).
    int dealerSeat = static_cast<int>(((int64_t(start) + g.baMawari) % n + n) % n);
    for (int p = 0; p < kMjComs; ++p) g.comKaze[p] = 0;
    for (int s = 0; s < n; ++s) {
        int p = MjPlayerAt(g.mode, s);
        int wind = kMjEast + ((s - dealerSeat) % n + n) % n;
        if (p == kMjHuman) g.myKaze = wind;
        else g.comKaze[p] = wind;
    }
    return MjPlayerAt(g.mode, dealerSeat);
}

int MjSortPlayerHand(MjGame& g, int p)
{
    if (!MjPlayerOk(g, p)) return 0;
    MjHand h = MjGetHand(g, p);
    MjSortHand(h);
    MjPutHand(g, p, h);
    return 1;
}

int MjDeal(MjGame& g, MjWall& w)
{
    if (!MjWallOk(w) || !MjPlayerOk(g, kMjHuman)) return 0;
    // Checked before the first draw, so a wall that is too short loses no tiles to a partial deal.
    if (MjLiveLeft(w) < 13) { MjReport("山の牌が足りません"); return 0; }
    MjHand h;
    MjEmptyHand(h);
    // Fills slots 0 to 12; the last slot stays empty for the first drawn tile, which ReadyToDraw
    // insists on.
    for (int i = 0; i < 13; ++i) h.tile[i] = MjDrawPlain(w);
    MjSortHand(h);
    MjPutHand(g, kMjHuman, h);
    Fill(g.mySute, kMjMyDiscards, kMjEnd);
    g.myIsReach = g.myReachCyokugo = 0;
    return 1;
}

// The 13-tile view of a hand: without its drawn tile when it holds 14.
static void WaitingView(const MjHand& h, MjHandView& v)
{
    MjViewHand(h, false, kMjEnd, v);
    if (MjViewTileCount(v) == 14 && MjIsItem(h.tile[kMjSlots - 1])) MjViewHand(h, true, kMjEnd, v);
}

int MjPlayerWaits(const MjGame& g, int p, int out[35])
{
    // Ends the list up front, so out starts with an end mark before the search fills it.
    out[0] = kMjEnd;
    MjHandView v;
    WaitingView(MjGetHand(g, p), v);
    return MjWaits(v, g.mode, out);
}

// One own discard among the waits is enough to make the whole hand furiten, whichever wait would
// win.
int MjFuriten(const MjGame& g, int p)
{
    int waits[35];
    int n = MjPlayerWaits(g, p, waits);
    for (int i = 0; i < n; ++i)
        if (MjDiscarded(g, p, waits[i])) return 1;
    return 0;
}

int MjReachCheck(MjGame& g)
{
    // Cleared before the first early return, so marks from an earlier check do not survive a
    // refusal.
    Fill(g.reachSel, kMjSlots, 0);
    if (!MjPlayerOk(g, kMjHuman) || g.myIsReach) return 0;
    MjHand h = MjGetHand(g, kMjHuman);
    MjHandView v;
    MjViewHand(h, false, kMjEnd, v);
    // Riichi needs a closed hand of 14 tiles, as the player must still have one to discard.
    if (v.bad || MjViewOpen(v) || MjViewTileCount(v) != 14) return 0;
    int any = 0;
    // Tries each concealed tile as the discard, on a fresh copy of the hand. A slot is marked in
    // reachSel when the 13 tiles left wait on something, so the script can offer exactly those
    // discards.
    for (int s = MjCalledSlots(h); s < kMjSlots; ++s) {
        if (!MjIsItem(h.tile[s])) continue;
        MjHand t = h;
        t.tile[s] = kMjEmpty;
        MjHandView tv;
        MjViewHand(t, false, kMjEnd, tv);
        int waits[35];
        if (MjWaits(tv, g.mode, waits) > 0) { g.reachSel[s] = 1; any = 1; }
    }
    return any;
}

// ---- calls -------------------------------------------------------------------------------
// Where the taken tile lies within a called set: from the left 0, across 1, from the right 2.
static int MarkPosition(int mode, int caller, int from)
{
    int n = MjSeatCount(mode);
    int a = MjSeatOf(mode, caller), b = MjSeatOf(mode, from);
    if (a < 0 || b < 0 || a == b) return 0;
    // How many seats after the caller the discarder sits. With four players 3 is the left
    // neighbour, 2 the one across and 1 the right: the human (seat 0) calling from player 2 (seat
    // 3) gives 3, hence position 0.
    int r = ((b - a) % n + n) % n;
    // With two players r is 1, which is also n - 1; the n > 2 test leaves that case to the next
    // line, which places the opponent across.
    if (r == n - 1 && n > 2) return 0;
    if (n == 2 || (n == 4 && r == 2)) return 1;
    return 2;
}

// Concealed slots of the hand holding kind (at most max), in slot order.
static int FindKind(const MjHand& h, int kind, int* slots, int max)
{
    int n = 0;
    // Starts behind the called sets, whose tiles can no longer be used for another call.
    for (int s = MjCalledSlots(h); s < kMjSlots && n < max; ++s)
        if (MjIsItem(h.tile[s]) && MjKind(h.tile[s]) == kind) slots[n++] = s;
    return n;
}

static bool HasPon(const MjHand& h, int kind)
{
    // Called sets take three slots each from the left, so the first slot of each step identifies
    // the set.
    for (int s = 0; s < MjCalledSlots(h); s += 3)
        if (h.call[s] == MJ_PON && MjKind(h.tile[s]) == kind) return true;
    return false;
}

static int ConcealedCount(const MjHand& h)
{
    int n = 0;
    for (int s = MjCalledSlots(h); s < kMjSlots; ++s) n += MjIsItem(h.tile[s]);
    return n;
}

// Rebuilds a hand with a new called set after the existing ones, the given concealed slots
// taken out, the rest sorted behind it.
static bool PlaceSet(MjHand& h, const int items[3], const int states[3], int markAt, const int* used, int nused)
{
    int at = MjCalledSlots(h);
    // Twelve called slots are four sets already, and a hand has no place for a fifth.
    if (at >= 12) return false;
    // The tiles that stay are gathered before anything is written, because the new set overwrites
    // slots they may occupy. Both refusals also come before the first write.
    int rest[kMjSlots], n = 0;
    for (int s = at; s < kMjSlots; ++s) {
        bool take = false;
        for (int i = 0; i < nused; ++i) take = take || used[i] == s;
        if (!take && MjIsItem(h.tile[s])) rest[n++] = h.tile[s];
    }
    // A pon from 13 tiles leaves 11, and 3 + 11 fills the 14 slots. From a hand still holding a
    // drawn tile 12 would remain, and the call is refused.
    if (at + 3 + n > kMjSlots) return false;
    for (int j = 0; j < 3; ++j) {
        h.tile[at + j] = items[j];
        h.call[at + j] = states[j];
        h.mark[at + j] = j == markAt ? 1 : 0;
    }
    for (int s = at + 3; s < kMjSlots; ++s) {
        h.tile[s] = s - at - 3 < n ? rest[s - at - 3] : kMjEmpty;
        h.call[s] = 0;
        h.mark[s] = 0;
    }
    MjSortHand(h);
    return true;
}

// The taken tile at markAt, the two others in the remaining places in order.
static void Arrange(int taken, int a, int b, int markAt, int out[3])
{
    int others[2] = {std::min(a, b), std::max(a, b)};
    // With taken 15, others 14 and 13, and markAt 0, the set reads 15, 13, 14.
    for (int j = 0, o = 0; j < 3; ++j) out[j] = j == markAt ? taken : others[o++];
}

static bool TileOk(int tile)
{
    if (MjIsItem(tile) && MjIsRealKind(MjKind(tile))) return true;
    MjReport("牌の番号が正しくありません(%d)", tile);
    return false;
}

int MjPon(MjGame& g, int p, int tile)
{
    if (!MjPlayerOk(g, p) || !TileOk(tile)) return 0;
    MjHand h = MjGetHand(g, p);
    int slots[2];
    if (FindKind(h, MjKind(tile), slots, 2) < 2) { MjReport("ポンできる牌がありません"); return 0; }
    // The marked place comes from the player in lastSutePl, so that must still name the discarder
    // when the call is made.
    int m = MarkPosition(g.mode, p, g.lastSutePl);
    int items[3], states[3] = {MJ_PON, MJ_PON, MJ_PON};
    Arrange(tile, h.tile[slots[0]], h.tile[slots[1]], m, items);
    if (!PlaceSet(h, items, states, m, slots, 2)) { MjReport("手牌に鳴く余地がありません"); return 0; }
    MjPutHand(g, p, h);
    CallMade(g);
    return 1;
}

int MjChi(MjGame& g, int p, int tile, int first)
{
    if (!MjPlayerOk(g, p) || !TileOk(tile)) return 0;
    int k = MjKind(tile);
    MjHand h = MjGetHand(g, p);
    int a[1], b[1];
    // Tests whether the run f, f+1, f+2 contains k and the hand holds the other two, leaving their
    // slots in a and b. The start may be at most 7 within its suit, so a run cannot cross into the
    // next one.
    auto fits = [&](int f) {
        if (!MjIsSuited(f) || f % 10 > 7 || f / 10 != k / 10 || k < f || k > f + 2) return false;
        // The two kinds needed from the hand: for k 14, a run from 12 needs 12 and 13, from 13
        // needs 13 and 15, and from 14 needs 15 and 16.
        int o1 = f == k ? f + 1 : f, o2 = f + 2 == k ? f + 1 : f + 2;
        return FindKind(h, o1, a, 1) == 1 && FindKind(h, o2, b, 1) == 1;
    };
    int f = 0;
    // A non-zero first demands that very run; otherwise the lowest start that fits is chosen, from
    // k - 2 up to k.
    if (first) f = fits(first) ? first : 0;
    else
        for (int c = k - 2; c <= k && !f; ++c) f = fits(c) ? c : 0;
    if (!MjIsSuited(k) || !f) { MjReport("チーできる牌がありません"); return 0; }
    fits(f);   // leaves the two slots in a and b
    int m = MarkPosition(g.mode, p, g.lastSutePl);
    int items[3], states[3];
    Arrange(tile, h.tile[a[0]], h.tile[b[0]], m, items);
    // Each state is the tile's place in the run, 1 to 3, not its slot: taking 14 from the left
    // into 13-14-15 lays out 14, 13, 15 with states 2, 1, 3.
    for (int j = 0; j < 3; ++j) states[j] = MjKind(items[j]) - f + 1;
    int used[2] = {a[0], b[0]};
    if (!PlaceSet(h, items, states, m, used, 2)) { MjReport("手牌に鳴く余地がありません"); return 0; }
    MjPutHand(g, p, h);
    CallMade(g);
    return 1;
}

// The kan of tile in hand h: 1 concealed, 0 open or added, -1 when none can be made.
static int MakeKan(MjHand& h, int mode, int p, int from, int tile)
{
    int k = MjKind(tile);
    int at = MjCalledSlots(h);
    // A pon of the same kind is handled first: the fourth tile leaves the concealed part and the
    // set's three slots merely change state, so a kan still takes three slots.
    for (int s = 0; s < at; s += 3) {
        if (h.call[s] != MJ_PON || MjKind(h.tile[s]) != k) continue;
        int slot[1];
        if (FindKind(h, k, slot, 1) != 1) return -1;
        for (int j = 0; j < 3; ++j) h.call[s + j] = MJ_KAN_OPEN;
        h.tile[slot[0]] = kMjEmpty;
        MjSortHand(h);
        return 0;
    }
    int slots[4];
    int n = FindKind(h, k, slots, 4);
    if (n == 4) {
        int items[3] = {h.tile[slots[0]], h.tile[slots[1]], h.tile[slots[2]]};
        int states[3] = {MJ_KAN_CLOSED, MJ_KAN_CLOSED, MJ_KAN_CLOSED};
        // -1 marks no tile, as none was taken from another player.
        return PlaceSet(h, items, states, -1, slots, 4) ? 1 : -1;
    }
    bool inHand = false;
    // Compares the item itself, not its kind, to tell a tile taken from another player from one
    // already held. Three of a kind with tile among them make no kan.
    for (int i = 0; i < n; ++i) inHand = inHand || h.tile[slots[i]] == tile;
    if (n == 3 && !inHand) {
        int m = MarkPosition(mode, p, from);
        int items[3], states[3] = {MJ_KAN_OPEN, MJ_KAN_OPEN, MJ_KAN_OPEN};
        Arrange(tile, h.tile[slots[0]], h.tile[slots[1]], m, items);
        return PlaceSet(h, items, states, m, slots, 3) ? 0 : -1;
    }
    return -1;
}

int MjKan(MjGame& g, int p, int tile)
{
    if (!MjPlayerOk(g, p) || !TileOk(tile)) return -1;
    MjHand h = MjGetHand(g, p);
    int r = MakeKan(h, g.mode, p, g.lastSutePl, tile);
    if (r < 0) { MjReport("カンできる牌がありません"); return -1; }
    MjPutHand(g, p, h);
    // The guard leaves a negative count alone and stops the increment from overflowing.
    if (g.kanKazu >= 0 && g.kanKazu < INT32_MAX) ++g.kanKazu;
    g.oKanCyokugo = 1;
    // The flag is raised when the rules are off or kandora is on; the indicator itself is opened
    // separately by MjDoraOpen.
    g.oKandoraAkero = (!g.conEn || g.kandora) ? 1 : 0;
    // A concealed kan ends ippatsu too.
    CallMade(g);
    return r;
}

static bool SameWaits(const MjHandView& a, const MjHandView& b, int mode)
{
    int wa[35], wb[35];
    int na = MjWaits(a, mode, wa), nb = MjWaits(b, mode, wb);
    // Compares the lists position by position, and a hand without waits never matches, not even
    // another such hand.
    return na > 0 && na == nb && std::equal(wa, wa + na, wb);
}

// Mode 0 looks for a kan on the human's own turn, mode 1 for one on the last discard. Returns the
// tile to pass to MjKan, or 0, and changes nothing in the record.
int MjKanCheck(MjGame& g, int mode)
{
    if (!MjPlayerOk(g, kMjHuman)) return 0;
    if (mode != 0 && mode != 1) { MjReport("モードが正しくありません(%d)", mode); return 0; }
    // No kan without a draw left to replace the tile, nor after four kans.
    if (g.tumoNokori <= 0 || g.kanKazu < 0 || g.kanKazu >= 4) return 0;
    MjHand h = MjGetHand(g, kMjHuman);
    bool riichi = g.myIsReach != 0;
    if (mode == 1) {
        // The last slot must be empty: a tile there means the human has already drawn and can no
        // longer claim the discard.
        if (riichi || !MjIsItem(g.lastSute) || g.lastSutePl == kMjHuman || MjIsItem(h.tile[kMjSlots - 1])) return 0;
        int slots[4];
        return FindKind(h, MjKind(g.lastSute), slots, 4) == 3 ? g.lastSute : 0;
    }
    // All 14 slots must be filled, which means a tile has been drawn and not yet discarded.
    if (ConcealedCount(h) + MjCalledSlots(h) != kMjSlots) return 0;
    MjHandView before;
    // Taken without the drawn tile, so these are the waits riichi was declared on.
    if (riichi) MjViewHand(h, true, kMjEnd, before);
    for (int k = 1; k <= 37; ++k) {
        int slots[4];
        int n = FindKind(h, k, slots, 4);
        bool added = n >= 1 && n < 4 && HasPon(h, k);
        // Four concealed tiles qualify, and so does a fourth tile for an existing pon, the latter
        // only outside riichi.
        if (n < 4 && !(added && !riichi)) continue;
        int tile = h.tile[slots[0]];
        // Prefers the drawn tile among the matching ones as the tile to report.
        for (int i = 0; i < n; ++i)
            if (slots[i] == kMjSlots - 1) tile = h.tile[slots[i]];
        MjHand t = h;
        if (MakeKan(t, g.mode, kMjHuman, kMjHuman, tile) < 0) continue;
        if (riichi) {
            MjHandView after;
            MjViewHand(t, false, kMjEnd, after);
            // In riichi a kan is offered only if the waits stay exactly the same.
            if (!SameWaits(before, after, g.mode)) continue;
        }
        return tile;
    }
    return 0;
}

// ---- evaluation --------------------------------------------------------------------------
void MjEvaluatePlayer(const MjGame& g, int p, MjEvaluation& ev)
{
    MjHand h = MjGetHand(g, p);
    MjHandView v;
    int win = h.tile[kMjSlots - 1];
    // A tile in the last slot is already part of the hand; otherwise the last discard is added as
    // the winning tile. Whether the win counts as a draw comes from oTumo through the context, not
    // from this choice.
    if (MjIsItem(win)) MjViewHand(h, false, kMjEnd, v);
    else {
        win = g.lastSute;
        MjViewHand(h, true, MjIsItem(win) ? win : kMjEnd, v);
    }
    MjEvaluate(v, win, MjContextFor(g, p), ev);
}

int MjWinCheck(MjGame& g)
{
    if (!MjPlayerOk(g, kMjHuman)) return 0;
    MjEvaluation ev;
    MjEvaluatePlayer(g, kMjHuman, ev);
    return ev.scores ? 1 : 0;
}

int MjComWinCheck(MjGame& g, int p)
{
    if (!ComOk(g, p)) return 0;
    MjEvaluation ev;
    MjEvaluatePlayer(g, p, ev);
    // Gives the ron value and not just 1, so the caller learns what the win is worth; 0 means no
    // win.
    return ev.scores ? ev.ron : 0;
}

int MjPublishResult(MjGame& g)
{
    int p = g.oWinner;
    if (!MjPlayerOk(g, p)) return 0;
    MjEvaluation ev;
    MjEvaluatePlayer(g, p, ev);
    for (int i = 0; i < 8; ++i) {
        // At most eight entries are published. Unused places, and the totals of a hand that does
        // not score, are overwritten so that no earlier result shows through.
        bool used = ev.scores && i < ev.nentries;
        g.yakuNo[i] = used ? ev.entry[i].number : kMjEnd;
        g.yakuHan[i] = used ? ev.entry[i].han : 0;
    }
    bool dealer = MjIsDealer(g, p);
    g.yakuFuTotal = ev.scores ? ev.fu : 0;
    g.yakuHanTotal = ev.scores ? ev.totalHan : 0;
    g.yakuManTotal = ev.scores ? MjLimitClass(ev.ron, dealer) : 0;
    g.yakuScore = ev.scores ? ev.ron : 0;
    g.yakuScoreKo = ev.scores ? ev.tsumoKo : 0;
    g.yakuScoreOya = ev.scores ? ev.tsumoOya : 0;
    g.yakuIsTumo = g.oTumo ? 1 : 0;
    g.yakuIsReach = Riichi(g, p) ? 1 : 0;
    g.yakuMyKaze = MjSeatWind(g, p);
    return ev.scores ? 1 : 0;
}

// ---- exhaustive draw -----------------------------------------------------------------------
int MjExhaustiveDraw(MjGame& g)
{
    if (!MjModeOk(g)) return 0;
    int n = MjSeatCount(g.mode);
    bool tenpai[4];
    int t = 0;
    for (int s = 0; s < n; ++s) {
        int p = MjPlayerAt(g.mode, s);
        int waits[35];
        tenpai[s] = MjPlayerOk(g, p) && MjPlayerWaits(g, p, waits) > 0;
        // Stored for the script and also read by MjComDraw, which draws differently for a waiting
        // player.
        if (p != kMjHuman) g.comIsTenpai[p] = tenpai[s];
        t += tenpai[s];
    }
    // Indexed by players and then by how many are waiting, in units of 100. With four players and
    // one waiting, three pay 10 and one gets 30; with three waiting, one pays 30 and each of the
    // others gets 10.
    static const int kPay[5][4] = {{0}, {0}, {0, 15}, {0, 15, 30}, {0, 10, 15, 30}};
    static const int kGet[5][4] = {{0}, {0}, {0, 15}, {0, 30, 15}, {0, 30, 15, 10}};
    int dealerTenpai = 0;
    for (int s = 0; s < n; ++s) {
        int p = MjPlayerAt(g.mode, s);
        int32_t& score = p == kMjHuman ? g.myScore : g.comScore[p];
        // Nothing is paid when nobody or everybody is waiting.
        if (t > 0 && t < n) {
            // With inSuv set the others still pay, but the waiting players receive nothing.
            if (!tenpai[s]) MjAddScore(score, -kPay[n][t]);
            else if (!g.inSuv) MjAddScore(score, kGet[n][t]);
        }
        if (tenpai[s] && MjIsDealer(g, p)) dealerTenpai = 1;
    }
    return dealerTenpai;
}

// ---- the wall and draws --------------------------------------------------------------------
int MjBuildWallFor(MjGame& g, MjWall& w)
{
    if (!MjModeOk(g)) return 0;
    MjBuildWall(w, g.mode);
    g.tumoNokori = MjDrawLimit(g.mode);
    // The lists are only emptied here; MjDoraOpen has to be called to show the first indicator.
    Fill(g.dora, kMjDoraList, kMjEnd);
    Fill(g.doraUra, kMjDoraList, kMjEnd);
    return 1;
}

int MjDrawPlainOp(MjGame&, MjWall& w)
{
    if (!MjWallOk(w)) return kMjEnd;
    return MjDrawPlain(w);
}

int MjDrawKindOp(MjGame&, MjWall& w, int kind)
{
    if (!MjWallOk(w)) return kMjEnd;
    // Checks against the mode the wall was built for, not the record's current mode.
    if (!MjKindInMode(kind, w.mode)) { MjReport("牌の種類が正しくありません(%d)", kind); return kMjEnd; }
    return MjDrawKind(w, kind, false);
}

int MjReturnTileOp(MjGame&, MjWall& w, int tile)
{
    if (!MjWallOk(w)) return 0;
    if (MjReturnTile(w, tile)) return 1;
    MjReport("山に戻せない牌です(%d)", tile);
    return 0;
}

int MjDoraOpen(MjGame& g, MjWall& w)
{
    if (!MjWallOk(w)) return 0;
    // Both lists grow in step, so the shorter one sets the limit. If either variable is missing
    // the length is 0 and nothing is opened.
    int len = std::min(FoundLen(g, V_DORA, kMjDoraList), FoundLen(g, V_DORA_URA, kMjDoraList));
    int n = 0;
    while (n < len && n < 6 && g.dora[n] != kMjEnd) ++n;
    if (n >= len || n >= 6) return 0;
    // The count of open indicators is also the index of the next: with two open, n is 2, entry 2
    // is written and the end mark moves to entry 3.
    g.dora[n] = MjIndicator(w, n, false);
    g.doraUra[n] = MjIndicator(w, n, true);
    if (n + 1 < kMjDoraList) { g.dora[n + 1] = kMjEnd; g.doraUra[n + 1] = kMjEnd; }
    return g.dora[n];
}

// How a drawn tile fits a 13-tile hand: a tile that completes it rates 1000 + its score,
// otherwise the tiles of its kind and its neighbours held (honours by matching tiles).
static int RateForHand(const MjGame& g, int p, const MjHand& h, int item)
{
    MjHandView v;
    MjViewHand(h, true, item, v);
    int k = MjKind(item);
    if (MjIsComplete(v.count, v.nmelds)) {
        MjWinContext c = MjContextFor(g, p);
        // The tile being rated would be drawn, so this is forced whatever oTumo holds at the
        // moment.
        c.tsumo = true;
        MjEvaluation ev;
        MjEvaluate(v, item, c, ev);
        return 1000 + (ev.scores ? ev.ron : 0);
    }
    // The view already includes the new tile, so one is taken off. Rating a 15 beside a held 14
    // and 16 gives 0 + 2 + 2 = 4; an honour matching a held pair gives 8.
    int have = v.count[k] - 1;
    if (MjIsHonour(k)) return 4 * have;
    int r = 3 * have;
    // The digit tests keep neighbours within the suit, so a 1 looks only upwards and a 9 only
    // downwards.
    if (k % 10 > 1) r += 2 * v.count[k - 1];
    if (k % 10 < 9) r += 2 * v.count[k + 1];
    if (k % 10 > 2) r += v.count[k - 2];
    if (k % 10 < 8) r += v.count[k + 2];
    return r;
}

// Draws up to n candidates; keeps the best (or the worst) by rate, puts the others back.
template <class Rate>
static int PickOfCandidates(MjWall& w, int n, bool worst, Rate rate)
{
    int cand[5], score[5], got = 0;
    for (; got < n && got < 5; ++got) {
        cand[got] = MjDrawPlain(w);
        // The wall can run out before n tiles are drawn; the choice is then made among those
        // already taken.
        if (cand[got] == kMjEnd) break;
        score[got] = rate(cand[got]);
    }
    if (got == 0) return kMjEnd;
    int keep = 0;
    // Strict comparisons keep the earliest drawn candidate on a tie.
    for (int i = 1; i < got; ++i)
        if (worst ? score[i] < score[keep] : score[i] > score[keep]) keep = i;
    for (int i = 0; i < got; ++i)
        if (i != keep) MjReturnTile(w, cand[i]);
    return cand[keep];
}

static bool ReadyToDraw(const MjGame& g, const MjWall& w, const MjHand& h)
{
    if (!MjWallOk(w)) return false;
    if (MjIsItem(h.tile[kMjSlots - 1])) { MjReport("手牌に空きがありません"); return false; }
    // No draws left is a normal end of the hand and goes unreported, unlike the two cases above.
    return g.tumoNokori > 0 && MjLiveLeft(w) > 0;
}

int MjDrawHuman(MjGame& g, MjWall& w)
{
    if (!MjPlayerOk(g, kMjHuman)) return kMjEnd;
    MjHand h = MjGetHand(g, kMjHuman);
    if (!ReadyToDraw(g, w, h)) return kMjEnd;
    auto rate = [&](int item) { return RateForHand(g, kMjHuman, h, item); };
    int item;
    // myLuck is rolled first and myUnluck only if that fails, so high luck hides unluck: a myLuck
    // of 115 already gives a threshold of 460. The ratings use h before the new tile is stored in
    // it.
    if (MjRandom(460) < MjOdds(g.myLuck)) item = PickOfCandidates(w, 5, false, rate);
    else if (MjRandom(460) < MjOdds(g.myUnluck)) item = PickOfCandidates(w, 5, true, rate);
    else item = MjDrawPlain(w);
    h.tile[kMjSlots - 1] = item;
    MjPutHand(g, kMjHuman, h);
    --g.tumoNokori;
    return item;
}

int MjComRateDraw(const MjGame& g, int p, const MjHand& h, int item);   // computer.cpp

int MjComDraw(MjGame& g, MjWall& w, int p)
{
    if (!ComOk(g, p)) return kMjEnd;
    MjHand h = MjGetHand(g, p);
    if (!ReadyToDraw(g, w, h)) return kMjEnd;
    int item = kMjEnd;
    if (g.comIsTenpai[p]) {
        // Both rolls must go the player's way: comUnluck can spoil the search and comLuck has to
        // grant it. The thresholds are four times the values, so 100 corresponds to the full 400.
        bool fishes = MjRandom(400) >= MjOdds(g.comUnluck[p]) && MjRandom(400) < MjOdds(g.comLuck[p]);
        if (fishes)
            item = PickOfCandidates(w, 4, false, [&](int it) {
                // Tiles that do not win all rate 0, so without a winning tile the first candidate
                // is kept, as in a plain draw.
                int r = RateForHand(g, p, h, it);
                return r >= 1000 ? r : 0;
            });
        else item = MjDrawPlain(w);
    } else {
        bool priority = g.comYuusen == p;
        if (priority) {
            // the priority player's reserved tiles are its own: one that its target still needs
            for (int pos = w.drawPos; pos < w.liveEnd && item == kMjEnd; ++pos)
                if (w.reserved[pos] && MjComRateDraw(g, p, h, w.item[pos]) >= 10 && MjRandom(2) == 0)
                    item = MjDrawKind(w, MjKind(w.item[pos]), true);
        }
        // Reached also by the priority player when no reserved tile was taken. The random 0 to 3
        // lets candidates with close ratings change places; each is rated once, so the comparison
        // stays consistent.
        if (item == kMjEnd)
            item = PickOfCandidates(w, 4, false, [&](int it) { return MjComRateDraw(g, p, h, it) + MjRandom(4); });
    }
    h.tile[kMjSlots - 1] = item;
    MjPutHand(g, p, h);
    --g.tumoNokori;
    return item;
}
