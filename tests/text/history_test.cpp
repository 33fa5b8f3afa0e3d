// history_test.cpp -- the history buffer: entry encoding, the shift at the 40000-byte edge,
// walking back and forth to page and paragraph starts, the counts, dropping the last pages, and
// damaged buffers (restored from saves) that every walk must survive.
#include "text_fixture.h"
#include <cstring>
#include <random>

using History = TextTest;

static constexpr int kEnd = int(kTextHistoryBytes);

// Appends entries: "\\x" is the command x, anything else a text.
static void Record(std::initializer_list<const char*> entries)
{
    for (const char* e : entries) {
        if (e[0] == '\\') history_append_command(e + 1);
        else history_append_text(e);
    }
}

// The entries from the start of the recorded part, oldest first.
static std::vector<std::string> Entries()
{
    std::vector<std::string> out;
    int pos = kEnd;
    while (pos > 2) {
        int size = g_history[pos - 2] | g_history[pos - 1] << 8;
        if (size == 0 || size > pos) break;
        pos -= size;
        out.insert(out.begin(), std::string(reinterpret_cast<const char*>(g_history + pos)));
    }
    return out;
}

TEST_F(History, EntryEncoding)
{
    Record({"ab", "\\w"});
    const uint8_t* end = g_history + kEnd;
    // "ab", 0, size 5; then "\w", 0, size 5 (command length + 4).
    const uint8_t text[] = {'a', 'b', 0, 5, 0};
    const uint8_t cmd[] = {'\\', 'w', 0, 5, 0};
    EXPECT_EQ(std::memcmp(end - 10, text, 5), 0);
    EXPECT_EQ(std::memcmp(end - 5, cmd, 5), 0);
    EXPECT_EQ(g_history[kEnd - 11], 0);   // zeros before: the start of what was recorded
    EXPECT_EQ(Entries(), (std::vector<std::string>{"ab", "\\w"}));
}

TEST_F(History, KeepsTheNewestBytesAtTheEdge)
{
    // 1000-byte texts: 40 of them fill 40120 bytes, so the oldest falls off the front.
    std::string t(997, 'x');
    for (int i = 0; i < 40; ++i) {
        t[0] = char('A' + i % 26);
        history_append_text(t.c_str());
    }
    // The newest 39 entries are whole (39 x 1000 = 39000 bytes); the oldest survives only as
    // a cut-off tail, which the walk back does not reach past (its size lies before byte 1000).
    std::vector<std::string> e = Entries();
    ASSERT_GE(e.size(), 39u);
    EXPECT_EQ(e.back()[0], char('A' + 39 % 26));
    EXPECT_EQ(e[e.size() - 39][0], char('A' + 1));
    // Exactly at the edge: ten entries of 4000 bytes fill the buffer; five more bytes push the
    // first one's head off, and the walk back stops at its cut size.
    text_history_clear();
    std::string k(3997, 'k');
    for (int i = 0; i < 10; ++i) {
        k[0] = char('0' + i);
        history_append_text(k.c_str());
    }
    EXPECT_EQ(g_history[0], '0');
    EXPECT_EQ(Entries().size(), 10u);
    history_append_command("w");
    EXPECT_EQ(g_history[0], 'k');
    e = Entries();
    ASSERT_EQ(e.size(), 10u);
    EXPECT_EQ(e[0][0], '1');
    EXPECT_EQ(e.back(), "\\w");
    // Longer texts are cut (at a character) so that an entry always fits.
    std::string huge(100000, 'z');
    history_append_text(huge.c_str());
    EXPECT_LE(g_history[kEnd - 2] | g_history[kEnd - 1] << 8, kEnd);
}

// A history of three pages: each "w", text, "p"; the second has two paragraphs (p then n).
static void ThreePages()
{
    Record({"\\w", "one", "\\p", "\\w", "two", "\\p", "\\n", "two-b", "\\p", "\\w", "three", "\\p"});
}

static int Pos(int fromEnd)   // position of the entry fromEnd entries before the end (1 = last)
{
    int pos = kEnd;
    for (int i = 0; i < fromEnd; ++i) pos -= g_history[pos - 2] | g_history[pos - 1] << 8;
    return pos;
}

TEST_F(History, NavigationAndCounts)
{
    ThreePages();
    const int w3 = Pos(3), n2 = Pos(6), w2 = Pos(9), w1 = Pos(12);
    struct Case { const char* name; int (*fn)(int); int arg; int mode; int expect; };
    const Case cases[] = {
        {"prev(-1): the last page start", history_prev, -1, -1, w3},
        {"prev(-2): the last paragraph start", history_prev, -2, -1, w3},
        {"prev page from the last page", history_prev, w3, 1, w2},
        {"prev paragraph from the last page", history_prev, w3, 0, n2},
        {"prev paragraph from the paragraph", history_prev, n2, 0, w2},
        {"prev from the first page: itself", history_prev, w1, 1, w1},
        {"next page from the first", history_next, w1, 1, w2},
        {"next paragraph from the second page", history_next, w2, 0, n2},
        {"next page from the second page", history_next, w2, 1, w3},
        {"next from the last: itself", history_next, w3, 1, w3},
        {"next from the end", history_next, -1, 1, kEnd},
    };
    for (const Case& k : cases) {
        if (k.mode >= 0) g_pageStartMode = k.mode;
        EXPECT_EQ(k.fn(k.arg), k.expect) << k.name;
    }
    EXPECT_EQ(history_count(1), 2);   // pages before the last
    EXPECT_EQ(history_count(0), 3);   // paragraph starts before the last page
    EXPECT_EQ(history_back(1), w3);
    EXPECT_EQ(history_back(2), n2);
    EXPECT_EQ(history_back(3), w2);
    EXPECT_EQ(history_back(50), w1);
    EXPECT_EQ(history_back(0), kEnd);
}

TEST_F(History, WalkingBackStopsAtTheStartOfTheRecord)
{
    EXPECT_EQ(history_prev(-1), -1);   // nothing recorded: the start itself
    EXPECT_EQ(history_count(1), 0);
    Record({"lonely text"});
    EXPECT_EQ(history_prev(-1), -1);
    EXPECT_EQ(history_next(-1), kEnd);
}

TEST_F(History, DropLastKeepsTheClearOfThePageBefore)
{
    ThreePages();
    history_drop_last();
    // The bytes before the second page's "w", and that "w", now end the buffer.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"\\w", "one", "\\p", "\\w"}));
    // One page: its content goes, its clear stays.
    text_history_clear();
    Record({"\\w", "only"});
    history_drop_last();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"\\w"}));
    // No page start at all: nothing changes.
    text_history_clear();
    Record({"text", "\\p"});
    std::vector<uint8_t> before(g_history, g_history + kEnd);
    history_drop_last();
    EXPECT_EQ(std::memcmp(before.data(), g_history, kEnd), 0);
}

// Damaged histories (as a save could bring them): walks end, stay inside, never loop.
TEST_F(History, DamagedBuffersAreWalkedSafely)
{
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(kTextHistoryBytes);
        int kind = round % 3;
        for (auto& b : bytes) {
            uint32_t r = rng();
            b = kind == 0 ? uint8_t(r) : kind == 1 ? uint8_t(r % 4 == 0 ? 0 : r % 4 == 1 ? '\\' : r % 4 == 2 ? 'w' : 5)
                                                   : uint8_t(r % 7 == 0 ? 0 : r % 7 == 1 ? '\\' : r % 7 == 2 ? 'n' : r % 7 == 3 ? 'p' : r % 7 == 4 ? 3 : r % 7 == 5 ? 4 : 'w');
        }
        text_history_restore(bytes.data());
        for (int start : {-1, -2, 0, 1, 2, 3, 39999, 40000, 40001, -5, 12345}) {
            g_pageStartMode = round & 1;
            int p = history_prev(start);
            EXPECT_TRUE(p == start || (p >= 0 && p < kEnd)) << round;
            int n = history_next(start);
            EXPECT_TRUE(n == start || (n >= 0 && n <= kEnd)) << round;
        }
        history_count(0);
        history_count(1);
        history_back(100);
        history_drop_last();
    }
}
