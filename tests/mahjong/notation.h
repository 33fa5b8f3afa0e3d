// notation.h -- hands written as text for the tests: "123m456p789s11z" (m characters, p
// circles, s bamboo, z honours 1-7 = East South West North White Green Red; 0p is a red
// five). Called sets are written before the concealed tiles as "c234m" (chi, the first tile
// the taken one), "p111z" (pon), "k2222z" (open kan), "K5555p" (concealed kan).
#pragma once
#include "mahjong/engine.h"
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

struct TileMaker {
    bool used[400] = {};

    int Make(int kind, bool red)
    {
        if (red) {
            for (int c = 0; c < 2; ++c)
                if (!used[150 + c]) { used[150 + c] = true; return 150 + c; }
        }
        // plain fives of circles take copies 2 and 3 first, the red ones last
        static const int order5[4] = {2, 3, 0, 1}, order[4] = {0, 1, 2, 3};
        const int* o = kind == 15 ? order5 : order;
        for (int i = 0; i < 4; ++i)
            if (!used[kind * 10 + o[i]]) { used[kind * 10 + o[i]] = true; return kind * 10 + o[i]; }
        return kind * 10;   // a fifth copy: the tests of bad hands want it anyway
    }

    std::vector<int> Parse(const std::string& s)
    {
        std::vector<int> items;
        std::vector<char> digits;
        for (char ch : s) {
            if (ch >= '0' && ch <= '9') { digits.push_back(ch); continue; }
            int base = ch == 'm' ? 0 : ch == 'p' ? 10 : ch == 's' ? 20 : 30;
            for (char d : digits) {
                bool red = d == '0';
                int rank = red ? 5 : d - '0';
                items.push_back(Make(base + rank, red));
            }
            digits.clear();
        }
        return items;
    }
};

inline int KindOf(const std::string& tile)
{
    int rank = tile[0] == '0' ? 5 : tile[0] - '0';
    char s = tile[1];
    return (s == 'm' ? 0 : s == 'p' ? 10 : s == 's' ? 20 : 30) + rank;
}

// A hand of slots: called sets first, then the concealed tiles (sorted), 600 after them.
inline MjHand MakeHand(const std::string& melds, const std::string& concealed, TileMaker& tm)
{
    MjHand h;
    MjEmptyHand(h);
    int at = 0;
    std::istringstream in(melds);
    std::string m;
    while (in >> m) {
        char type = m[0];
        std::vector<int> t = tm.Parse(m.substr(1));
        int first = 99;
        for (int i = 0; i < 3; ++i) first = std::min(first, MjKind(t[i]));
        for (int i = 0; i < 3; ++i) {
            h.tile[at + i] = t[i];
            h.call[at + i] = type == 'c' ? MjKind(t[i]) - first + 1 : type == 'p' ? MJ_PON : type == 'k' ? MJ_KAN_OPEN : MJ_KAN_CLOSED;
            h.mark[at + i] = (type != 'K' && i == 0) ? 1 : 0;
        }
        at += 3;
    }
    std::vector<int> c = tm.Parse(concealed);
    for (size_t i = 0; i < c.size() && at < kMjSlots; ++i) h.tile[at++] = c[i];
    MjSortHand(h);
    return h;
}

// The concealed item of a kind (the last one in slot order).
inline int ItemOfKind(const MjHand& h, int kind)
{
    int item = -1;
    for (int s = MjCalledSlots(h); s < kMjSlots; ++s)
        if (MjIsItem(h.tile[s]) && MjKind(h.tile[s]) == kind) item = h.tile[s];
    return item;
}

// Yaku entries as "name han, name han" (Shift-JIS names, as the test literals are).
inline std::string EntriesText(const MjEvaluation& ev)
{
    std::string out;
    for (int i = 0; i < ev.nentries; ++i) {
        if (i) out += ", ";
        out += MjYakuName(ev.entry[i].number);
        out += ' ';
        out += std::to_string(ev.entry[i].han);
    }
    return out;
}
