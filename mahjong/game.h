// game.h -- the game state the scripts keep in their variables, as one plain record, and the
// work of every mahjong built-in as a function over it and the wall.
//
// A built-in reads the variables into an MjGame (MjReadGame), runs its function, and writes
// the record back (MjWriteGame); the rule settings are read only. Players 0-2 are the
// computer players, 3 is the human. Points are in units of 100.
#pragma once
#include "mahjong/engine.h"

constexpr int kMjHuman = 3;
constexpr int kMjComs = 3;
constexpr int kMjComDiscards = 40;      // discards per computer player
constexpr int kMjMyDiscards = 64;       // the human's discard list (read up to this many)
constexpr int kMjDoraList = 8;          // indicator lists (6 used, then -1)

// The variables, in the order of the name table in variables.cpp.
enum MjVar {
    V_MY_SCORE, V_MY_PRE_TE, V_MY_NAKI_FLAG, V_MY_NAKI_FLAG2, V_MY_SUTE, V_MY_IS_REACH, V_MY_REACH_CYOKUGO,
    V_MY_KAZE, V_MY_LUCK, V_MY_UNLUCK,
    V_TATIOYA, V_BA_KAZE, V_BA_MAWARI, V_KAN_KAZU, V_BA_100TEN, V_BA_1000TEN, V_DORA, V_DORA_URA, V_MAJ_MODE,
    V_PI_TUMO_NOKORI, V_REACH_SEL_STAT, V_LAST_SUTE, V_LAST_SUTE_PL,
    V_COM_END, V_COM_END2, V_COM_ENDNAKI, V_COM_ENDNAKI2, V_COM_DO_REACH, V_COM_DO_NAKI, V_COM_TE_SUSUNDA,
    V_COM_IS_TENPAI, V_COM_YUUSEN, V_COM_SUTE, V_COM_SCORE, V_COM_KAZE, V_COM_PRE_TE, V_COM_NAKI_FLAG,
    V_COM_NAKI_FLAG2, V_COM_IS_REACH, V_COM_REACH_CYOKUGO, V_COM_ID, V_COM_LVL, V_COM_TUYOSA, V_COM_LUCK,
    V_COM_UNLUCK, V_PLY_LUCK_SEED, V_PLY_UNLUCK_SEED,
    V_O_TUMO_NOT_WAIT, V_O_QUIT, V_O_WINNER, V_O_TENHO, V_O_HAITEI, V_O_TUMO, V_O_KAN_CYOKUGO, V_O_KANDORA_AKERO,
    V_KUITAN, V_TUMOPIN, V_URADORA, V_KANDORA, V_AKAU, V_DOBON, V_TONNAN, V_SYAIRI, V_OYANAGARE, V_CON_EN,
    V_IN_SUV,
    V_YAKU_NO, V_YAKU_HAN, V_YAKU_FU_TOTAL, V_YAKU_HAN_TOTAL, V_YAKU_MAN_TOTAL, V_YAKU_SCORE, V_YAKU_SCORE_KO,
    V_YAKU_SCORE_OYA, V_YAKU_IS_TUMO, V_YAKU_IS_REACH, V_YAKU_MY_KAZE,
    V_COUNT
};

struct MjGame {
    // the human player
    int32_t myScore;
    int32_t myTile[kMjSlots], myCall[kMjSlots], myMark[kMjSlots];
    int32_t mySute[kMjMyDiscards];
    int32_t myIsReach, myReachCyokugo, myKaze, myLuck, myUnluck;
    // the table
    int32_t tatioya, baKaze, baMawari, kanKazu, ba100, ba1000;
    int32_t dora[kMjDoraList], doraUra[kMjDoraList];
    int32_t mode, tumoNokori;
    int32_t reachSel[kMjSlots];
    int32_t lastSute, lastSutePl;
    // the computer players, by player (hands and targets 14 each, discards 40 each)
    int32_t comEnd[kMjComs * kMjSlots], comEnd2[kMjComs * kMjSlots];
    int32_t comEndNaki[kMjComs * kMjSlots], comEndNaki2[kMjComs * kMjSlots];
    int32_t comDoReach[kMjComs], comDoNaki[kMjComs], comTeSusunda[kMjComs], comIsTenpai[kMjComs];
    int32_t comYuusen;
    int32_t comSute[kMjComs * kMjComDiscards];
    int32_t comScore[kMjComs], comKaze[kMjComs];
    int32_t comTile[kMjComs * kMjSlots], comCall[kMjComs * kMjSlots], comMark[kMjComs * kMjSlots];
    int32_t comIsReach[kMjComs], comReachCyokugo[kMjComs];
    int32_t comId[kMjComs], comLvl[kMjComs], comTuyosa[kMjComs], comLuck[kMjComs], comUnluck[kMjComs];
    int32_t plyLuckSeed[4], plyUnluckSeed[4];
    // win conditions
    int32_t oTumoNotWait, oQuit, oWinner, oTenho, oHaitei, oTumo, oKanCyokugo, oKandoraAkero;
    // rules (read only; they apply only while conEn is non-zero)
    int32_t kuitan, tumopin, uradora, kandora, akau, dobon, tonnan, syairi, oyanagare, conEn, inSuv;
    // the published result
    int32_t yakuNo[8], yakuHan[8];
    int32_t yakuFuTotal, yakuHanTotal, yakuManTotal, yakuScore, yakuScoreKo, yakuScoreOya;
    int32_t yakuIsTumo, yakuIsReach, yakuMyKaze;

    // elements found per variable: -1 when the variable is missing (it is then neither read
    // nor written), else how many elements were read (1 for a plain int)
    int32_t found[V_COUNT];
};

// Every field at its empty value: hands 600, lists -1, numbers 0; every variable missing.
void MjClearGame(MjGame& g);

// ---- reading and writing the script variables (variables.cpp) ------------------------------
// A missing variable shows the fatal box "item[NAME]が発見できませんでした" and the built-in
// goes on without it; a variable of the wrong type is reported and left alone. Hand slots
// outside the tile range are reported and read as empty.
void MjReadGame(MjGame& g);
void MjWriteGame(const MjGame& g);
const char* MjVarName(int var);
int MjVarRoom(int var);     // elements the record keeps of an array variable; 0 for an int
// How a missing variable is reported (the fatal box of the host's boxes; tests count them).
extern void (*g_mjMissingVariable)(const char* name);

// ---- the built-ins' work (game.cpp, computer.cpp) -------------------------------------------
// Each reports misuse through MjReport (as "name : message" of the running built-in) and
// returns the built-in's result.
void MjSetBuiltinName(const char* name);
void MjReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Script numbers in arithmetic: a luck or strength value as the 4 x value of the rolls
// (negative as 0, at most 1000), and a score change that stops at the int range.
int MjOdds(int32_t value);
void MjAddScore(int32_t& score, int change);

// Players and their hands.
bool MjPlayerOk(const MjGame& g, int player);           // reports a number outside 0-3 or a hand that does not fit
MjHand MjGetHand(const MjGame& g, int player);
void MjPutHand(MjGame& g, int player, const MjHand& h);
int MjSeatCount(int mode);                              // 2, 3 or 4 players
int MjSeatOf(int mode, int player);                     // turn order: human, then 0, 1, 2; -1 when not seated
int MjPlayerAt(int mode, int seat);
int MjSeatWind(const MjGame& g, int player);            // kind 31-34 (0-3 are read as East-North)
int MjRoundWind(const MjGame& g);
bool MjIsDealer(const MjGame& g, int player);
int MjDiscards(const MjGame& g, int player, int out[kMjMyDiscards]);   // the player's discard items
bool MjDiscarded(const MjGame& g, int player, int kind);  // a tile of the kind is among them
bool MjModeOk(const MjGame& g);                         // reports a mode other than 2, 3, 4

int MjSetupSeats(MjGame& g);
int MjSortPlayerHand(MjGame& g, int player);
int MjDeal(MjGame& g, MjWall& w);
int MjReachCheck(MjGame& g);
int MjKanCheck(MjGame& g, int mode);
// Evaluates a player's hand as it stands (slot 13 the winning tile; 600 there means the last
// discard is the winning tile).
void MjEvaluatePlayer(const MjGame& g, int player, MjEvaluation& ev);
int MjWinCheck(MjGame& g);
int MjComWinCheck(MjGame& g, int player);
int MjKan(MjGame& g, int player, int tile);
int MjPon(MjGame& g, int player, int tile);
int MjChi(MjGame& g, int player, int tile, int firstKind);
int MjPlayerWaits(const MjGame& g, int player, int out[35]);
int MjFuriten(const MjGame& g, int player);
int MjPublishResult(MjGame& g);
int MjExhaustiveDraw(MjGame& g);
int MjBuildWallFor(MjGame& g, MjWall& w);
int MjDrawHuman(MjGame& g, MjWall& w);
int MjDrawPlainOp(MjGame& g, MjWall& w);
int MjDrawKindOp(MjGame& g, MjWall& w, int kind);
int MjReturnTileOp(MjGame& g, MjWall& w, int tile);
int MjDoraOpen(MjGame& g, MjWall& w);
int MjComDraw(MjGame& g, MjWall& w, int player);
// The evaluation context of a player (rules, winds, riichi, flags, dora indicators).
MjWinContext MjContextFor(const MjGame& g, int player);
// The wall must have been built for this hand.
bool MjWallOk(const MjWall& w);

// Computer players (computer.cpp).
int MjComTargets(MjGame& g, MjWall& w);
int MjComPlan(MjGame& g, MjWall& w, int player);
int MjComRestore(MjGame& g, int player);
int MjComDiscard(MjGame& g, MjWall& w, int player);
int MjComPon(MjGame& g, MjWall& w, int player);
int MjComChi(MjGame& g, MjWall& w, int player);
int MjComDiscardPick(MjGame& g, int player);
bool MjComTargetReachable(const MjGame& g, const MjWall& w, int player);

// The wall every built-in shares (rebuilt by mj_build_wall for each hand).
extern MjWall g_mjWall;

// Runs the mahjong built-in called name with int arguments (first argument first) over the
// game's script variables and the shared wall, as a script call would; an unknown name is
// reported and gives 0. The catalogue's implementations and the tests go through it.
int MjRunBuiltin(const char* name, const int* args, int argc);
