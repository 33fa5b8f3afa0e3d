// engine.h -- the mahjong rules as plain functions over plain records: tiles, hands, the
// shape test, waits, evaluation of every decomposition (yakuman, yaku, dora, fu, points) and
// the wall. Nothing here touches script variables; game.h does that over the same records.
//
// A tile is an item = kind x 10 + copy (copy 0..3). Kinds 1-9 characters, 11-19 circles,
// 21-29 bamboo, 31-34 East South West North, 35-37 White Green Red; kinds 0, 10, 20, 30, 38
// and 39 are unused ("junk": they never form a set). Items 150 and 151 are the red fives.
// 600 marks an empty hand slot; -1 ends a list.
#pragma once
#include <cstdint>

constexpr int kMjEmpty = 600;
constexpr int kMjEnd = -1;
constexpr int kMjKinds = 40;         // kind indices 0..39
constexpr int kMjSlots = 14;
constexpr int kMjMaxItem = 399;
constexpr int kMjEast = 31, kMjSouth = 32, kMjWest = 33, kMjNorth = 34;
constexpr int kMjWhite = 35, kMjGreen = 36, kMjRed = 37;

inline bool MjIsItem(int item) { return item >= 0 && item <= kMjMaxItem; }
inline int MjKind(int item) { return item / 10; }
inline bool MjIsRealKind(int k) { return k >= 1 && k <= 37 && k % 10 != 0; }
inline bool MjIsHonour(int k) { return k >= 31 && k <= 37; }
inline bool MjIsSuited(int k) { return k >= 1 && k <= 29 && k % 10 != 0; }
inline int MjRank(int k) { return k % 10; }                  // 1..9 for suited kinds
inline bool MjIsTerminal(int k) { return MjIsSuited(k) && (k % 10 == 1 || k % 10 == 9); }
inline bool MjIsTerminalOrHonour(int k) { return MjIsTerminal(k) || MjIsHonour(k); }
inline bool MjIsRedFive(int item) { return item == 150 || item == 151; }
// The kind an indicator points at: the next kind within its suit (9 -> 1, North -> East,
// Red -> White). 0 for a kind that is no tile.
int MjDoraKind(int indicatorKind);
// Kinds the wall of a game mode holds (mode 3 keeps only 1 and 9 of characters).
bool MjKindInMode(int kind, int mode);

// ---- hands -----------------------------------------------------------------------------
// Call states of a slot: 0 concealed, 1-3 chi (the tile's position within the sequence),
// 4 pon, 5 open or added kan, -1 concealed kan. Called sets take the leading slots three at
// a time (a kan's fourth tile is implied); then the concealed tiles ascending; then 600.
enum MjCall : int32_t { MJ_CONCEALED = 0, MJ_PON = 4, MJ_KAN_OPEN = 5, MJ_KAN_CLOSED = -1 };

struct MjHand {
    int32_t tile[kMjSlots];
    int32_t call[kMjSlots];
    int32_t mark[kMjSlots];   // 1 on the tile taken from another player
};

enum MjSetType : int8_t { MJ_SEQ = 0, MJ_TRIPLET = 1, MJ_KAN = 2 };
struct MjMeld {
    MjSetType type;
    int8_t kind;       // first kind of a sequence, the kind of a triplet or kan
    bool open;         // chi, pon, open kan (a concealed kan is not open)
};

// A hand as the rules see it: the called sets and the per-kind counts of the concealed
// tiles. Built from slots by MjViewHand; `bad` tells why a hand cannot be read.
struct MjHandView {
    int nmelds;
    MjMeld meld[4];
    int8_t count[kMjKinds];   // concealed tiles per kind
    int nconcealed;
    int32_t items[kMjSlots];  // the concealed items
    int red;                  // red fives among concealed and called tiles (a 5-circle kan has both)
    bool junk;                // a concealed tile of an unused kind: no shape passes
    const char* bad;          // null, or why the called sets cannot be read
};

void MjEmptyHand(MjHand& h);
int MjCalledSlots(const MjHand& h);                     // slots taken by called sets (3 per set)
// Reads the hand's slots: called sets from the leading slots, then every other slot that
// holds an item. Slot 13 is left out when skipDrawn is set. extra (an item, or -1) is added
// to the concealed tiles (the discard a player wins on).
void MjViewHand(const MjHand& h, bool skipDrawn, int extra, MjHandView& v);
// Tiles of the view per kind, called sets included (a kan counts 4).
void MjAllCounts(const MjHandView& v, int8_t out[kMjKinds]);
bool MjViewOpen(const MjHandView& v);                   // some called set is open
int MjViewTileCount(const MjHandView& v);               // 3 per called set + concealed tiles
// Sorts the concealed slots ascending with 600 last (the called sets stay in front).
void MjSortHand(MjHand& h);

// ---- shape test and waits ----------------------------------------------------------------
// Thirteen orphans (14 concealed, each terminal and honour present), seven pairs (seven
// kinds of exactly two), or a pair and sets: with each kind of two or more taken as the pair,
// kinds 1-29 are scanned in order (1 or 2 take that many sequences, 3 a triplet, 4 a triplet
// and a sequence) and honours must then hold 0 or 3. Called sets count as sets.
bool MjIsThirteenOrphans(const int8_t count[kMjKinds], int nmelds);
bool MjIsSevenPairs(const int8_t count[kMjKinds], int nmelds);
bool MjIsComplete(const int8_t count[kMjKinds], int nmelds);
// Winning kinds of a 13-tile view: each used kind with fewer than 4 tiles in the hand that
// makes the shape complete. Writes them to out (room for 34) followed by -1; returns how many.
int MjWaits(const MjHandView& v, int mode, int out[35]);
// Distance to a waiting hand (0 = waiting, -1 = complete) over the standard shape, seven
// pairs and thirteen orphans; the computer players use it.
int MjShanten(const int8_t count[kMjKinds], int nmelds);

// ---- evaluation ----------------------------------------------------------------------------
// Yaku numbers as scripts read them; MjYakuName gives the name, MjYakuNumber the reverse
// (0 for a name that is not in the list).
enum MjYaku {
    Y_OTHER = 0, Y_TENHO, Y_CHIHO, Y_RENHO, Y_CHUREN, Y_RYUISO, Y_DAISHARIN, Y_TSUISO, Y_DAISANGEN,
    Y_HYAKUMAN, Y_SUKANTSU, Y_SURENKO, Y_CHINROTO, Y_DAISUSHI, Y_SHOSUSHI, Y_SUANKO_TANKI, Y_SUANKO,
    Y_KOKUSHI, Y_CHINITSU, Y_HONITSU, Y_HONROTO, Y_RYANPEKO, Y_JUNCHAN, Y_SANKANTSU, Y_SHOSANGEN,
    Y_SANANKO, Y_SANRENKO, Y_TOITOI, Y_CHITOI, Y_ITTSU, Y_SANSHOKU_DOKO, Y_SANSHOKU, Y_CHANTA,
    Y_DOUBLE_RIICHI, Y_HAITEI, Y_RINSHAN, Y_TANYAO, Y_PINFU, Y_IPEKO, Y_RIICHI, Y_IPPATSU, Y_TSUMO,
    Y_DOUBLE_EAST, Y_DOUBLE_SOUTH, Y_DOUBLE_WEST, Y_DOUBLE_NORTH, Y_EAST, Y_SOUTH, Y_WEST, Y_NORTH,
    Y_WHITE, Y_GREEN, Y_RED, Y_DORA2, Y_DORA3, Y_DORA4, Y_DORA5, Y_DORA6, Y_DORA7, Y_DORA8,
    Y_DORA_BOMB, Y_DORA, Y_YAKUHAI, Y_COUNT
};
const char* MjYakuName(int number);
int MjYakuNumber(const char* name);

// What a win depends on besides the tiles.
struct MjWinContext {
    bool tsumo;            // won by draw
    bool dealer;
    int seatWind, roundWind;   // kinds 31-34
    int riichi;            // 0 none, 1 riichi, 2 double riichi
    bool ippatsu;          // right after the riichi
    bool tenho;            // the first-draw flag: 天和 / 地和 / 人和
    bool haitei;           // the last tile
    bool rinshan;          // right after a kan (only counts by draw)
    bool pinfuByDraw;      // pinfu may be won by draw
    bool openTanyao;       // all simples counts in an open hand
    bool redFives;         // red fives are dora
    int ndora;             // indicators to count (dora, and ura-dora for a player in riichi)
    int dora[12];
};

struct MjYakuEntry { int number; int han; };
struct MjEvaluation {
    bool scores;           // some yaku han
    int nentries;          // up to 8; the 8th becomes "その他" when more are added
    MjYakuEntry entry[8];
    int yakuHan;           // han from yaku (a yakuman counts 100)
    int totalHan;          // with dora
    int dora;              // dora tiles counted
    int fu;
    bool yakuman;
    int ron;               // points (units of 100) on a discard
    int tsumoKo;           // by draw: what each non-dealer pays
    int tsumoOya;          // by draw: what the dealer pays a non-dealer (0 for the dealer's own win)
    int decompositions;    // how many readings were scored
};

// Evaluates a 14-tile view won on winItem (which must be among the concealed tiles): every
// decomposition and every place of the winning tile is scored, the best kept. out.scores is
// false when the shape does not pass or no reading has a yaku.
void MjEvaluate(const MjHandView& v, int winItem, const MjWinContext& ctx, MjEvaluation& out);
// Points for han and fu (units of 100): ron, and the by-draw payments.
void MjPoints(int han, int fu, bool dealer, int& ron, int& tsumoKo, int& tsumoOya);
// The limit class of a discard value: 0 below mangan ... 5 yakuman, 6 double, 7 triple.
int MjLimitClass(int ron, bool dealer);

// ---- the wall ------------------------------------------------------------------------------
// An array of 136 (108) items with a reserved flag per position. Positions before drawPos
// are drawn; [drawPos, liveEnd) is the live wall; the last 14 positions hold the indicators
// (dora i at liveEnd + i, ura-dora i at liveEnd + 7 + i). Two per-kind counters follow the
// live wall: every tile, and the unreserved ones.
constexpr int kMjWallMax = 136;
constexpr int kMjDeadWall = 14;
struct MjWall {
    int size;                 // 0 until built
    int mode;
    int drawPos, liveEnd;
    int32_t item[kMjWallMax];
    bool reserved[kMjWallMax];
    int8_t countAll[kMjKinds];
    int8_t countFree[kMjKinds];
};

int MjWallSize(int mode);                 // 136, 108 for mode 3; 0 for a mode that is no mode
int MjDrawLimit(int mode);                // draws of a hand: 40, 55, 70
// Builds 4 copies of every kind of the mode and shuffles with the engine's generator.
bool MjBuildWall(MjWall& w, int mode);
int MjLiveLeft(const MjWall& w);
// The next tile of the live wall, skipping reserved positions while unreserved ones remain.
// -1 when the live wall is empty.
int MjDrawPlain(MjWall& w);
// A tile of that kind from the live wall (unreserved first unless takeReserved), or -1.
int MjDrawKind(MjWall& w, int kind, bool takeReserved);
// Puts a drawn tile back at a random place of the live wall; false when nothing was drawn,
// the item is no tile, or it already lies undrawn.
bool MjReturnTile(MjWall& w, int item);
// Reserves the last unreserved live position at or after the draw position that holds kind.
bool MjReserveKind(MjWall& w, int kind);
int MjIndicator(const MjWall& w, int index, bool ura);   // -1 when the wall is not built

// The engine's generator (shared with `rand`): 0 <= result < n, 0 when n <= 0.
int MjRandom(int n);
