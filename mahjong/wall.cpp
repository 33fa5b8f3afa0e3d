// wall.cpp -- the wall: building and shuffling, draws, tiles put back, reservations and the
// per-kind counters of the live wall.
#include "mahjong/engine.h"
#include <cstring>
#include <utility>

// The wall is one shuffled array: drawn tiles lie before drawPos, the live wall runs from there to
// liveEnd, and the dead wall with the indicators follows. A draw swaps the chosen tile to drawPos
// and steps past it, so nothing is shifted. countAll holds the live tiles of each kind and
// countFree those not reserved, and both must follow every draw, return and reservation. Size 0
// marks a wall that was not built.
int MjWallSize(int mode) { return mode == 3 ? 108 : (mode == 2 || mode == 4) ? 136 : 0; }
int MjDrawLimit(int mode) { return mode == 2 ? 40 : mode == 3 ? 55 : mode == 4 ? 70 : 0; }
int MjLiveLeft(const MjWall& w) { return w.size ? w.liveEnd - w.drawPos : 0; }

bool MjBuildWall(MjWall& w, int mode)
{
    std::memset(&w, 0, sizeof w);
    int n = 0;
    for (int k = 1; k <= 37; ++k)
        if (MjKindInMode(k, mode))
            for (int c = 0; c < 4; ++c) w.item[n++] = k * 10 + c;
    // An unknown mode fills 136 tiles but has size 0, so it is refused here.
    if (n != MjWallSize(mode)) { w.size = 0; return false; }
    for (int i = n - 1; i > 0; --i) std::swap(w.item[i], w.item[MjRandom(i + 1)]);
    w.size = n;
    w.mode = mode;
    w.liveEnd = n - kMjDeadWall;
    for (int i = 0; i < w.liveEnd; ++i) {
        ++w.countAll[MjKind(w.item[i])];
        ++w.countFree[MjKind(w.item[i])];
    }
    return true;
}

static void Swap(MjWall& w, int a, int b)
{
    std::swap(w.item[a], w.item[b]);
    std::swap(w.reserved[a], w.reserved[b]);
}

// Takes the tile at live position p: it moves to the draw position, which advances.
static int Take(MjWall& w, int p)
{
    Swap(w, p, w.drawPos);
    int item = w.item[w.drawPos];
    int k = MjKind(item);
    --w.countAll[k];
    // The reservation flag must be read before it is cleared: a reserved tile already left
    // countFree in MjReserveKind.
    if (!w.reserved[w.drawPos]) --w.countFree[k];
    w.reserved[w.drawPos] = false;
    ++w.drawPos;
    return item;
}

int MjDrawPlain(MjWall& w)
{
    if (MjLiveLeft(w) <= 0) return kMjEnd;
    for (int p = w.drawPos; p < w.liveEnd; ++p)
        if (!w.reserved[p]) return Take(w, p);
    // Reached only when all live tiles are reserved; a reserved one is then drawn rather than
    // none.
    return Take(w, w.drawPos);
}

int MjDrawKind(MjWall& w, int kind, bool takeReserved)
{
    if (MjLiveLeft(w) <= 0) return kMjEnd;
    int any = -1;
    for (int p = w.drawPos; p < w.liveEnd; ++p) {
        if (MjKind(w.item[p]) != kind) continue;
        if (w.reserved[p] == takeReserved) return Take(w, p);
        // Remembers a tile of the right kind but the other reservation state, used if no better
        // match turns up.
        if (any < 0) any = p;
    }
    return any < 0 ? kMjEnd : Take(w, any);
}

bool MjReturnTile(MjWall& w, int item)
{
    if (w.size == 0 || w.drawPos == 0 || !MjIsItem(item) || item % 10 > 3 || !MjKindInMode(MjKind(item), w.mode))
        return false;
    // A tile still in the live or dead wall cannot be returned, which keeps each copy unique.
    for (int p = w.drawPos; p < w.size; ++p)
        if (w.item[p] == item) return false;
    --w.drawPos;
    w.item[w.drawPos] = item;
    w.reserved[w.drawPos] = false;
    // The returned tile lands at a random live place, so it is not simply the next draw.
    Swap(w, w.drawPos, w.drawPos + MjRandom(w.liveEnd - w.drawPos));
    ++w.countAll[MjKind(item)];
    ++w.countFree[MjKind(item)];
    return true;
}

bool MjReserveKind(MjWall& w, int kind)
{
    for (int p = w.liveEnd - 1; p >= w.drawPos; --p)
        if (!w.reserved[p] && MjKind(w.item[p]) == kind) {
            w.reserved[p] = true;
            --w.countFree[kind];
            return true;
        }
    return false;
}

int MjIndicator(const MjWall& w, int index, bool ura)
{
    if (w.size == 0 || index < 0 || index >= 6) return kMjEnd;
    return w.item[w.liveEnd + (ura ? 7 : 0) + index];
}
