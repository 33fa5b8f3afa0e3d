// builtins_test.cpp -- the page, image and drawing built-ins as scripts call them: arguments
// off the stack (the first on top), optional arguments, script arrays as tables, and
// pictures found through the resource search in a game folder.
#include "helpers.h"
#include "storage/storage.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"
#include "tests/support/files.h"
#include <cstdlib>
#include <fstream>
#include <png.h>
#include <unistd.h>
#include <variant>

using Arg = BuiltinArg;

class GfxBuiltins : public GfxTest {
protected:
    ScriptThread* thread_ = nullptr;
    WorkingFolder folder_;
    void SetUp() override
    {
        GfxTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(folder_.Enter("gfx"));
        StorageResetForTests();
        image_set_source(nullptr);   // the built-ins go through the resource search
        thread_ = NewScriptThread(0);
        MakeCurrent(thread_);
    }
    void TearDown() override
    {
        ReleaseThread(thread_);
        MakeCurrent(nullptr);
        StorageResetForTests();
        ASSERT_TRUE(folder_.Leave());
        GfxTest::TearDown();
    }
    // Pushes the arguments last first, so that the first ends on top, and calls.
    int32_t Call(const char* builtin, std::vector<Arg> args) { return CallBuiltinForTest(builtin, args).value; }
    void WriteFile(const char* name, const std::vector<uint8_t>& d)
    {
        std::ofstream o(name, std::ios::binary);
        o.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    }
};

TEST_F(GfxBuiltins, PagesThroughTheCallingConvention)
{
    int32_t p = Call("page_create", {5, 3});
    EXPECT_NE(p, 0);
    EXPECT_EQ(Call("page_len_x", {p}), 5);
    EXPECT_EQ(Call("page_len_y", {p}), 3);
    EXPECT_EQ(Call("page_exists", {p}), 1);
    int32_t q = Call("page_create", {5, 5, 0});
    EXPECT_TRUE(page_find(uint32_t(q))->indexed);
    EXPECT_EQ(Call("grp_point_set", {q, 1, 2, 0x123456}), 0);
    EXPECT_EQ(Call("grp_point_get", {q, 1, 2}), 0x565656);
    EXPECT_EQ(Call("grp_point_get", {q, 5, 0}), -1);
    EXPECT_EQ(Call("grp_rgb", {1, 2, 3}), 0x030201);
    EXPECT_EQ(Call("grp_rgba", {1, 2, 3, 4}), 0x04030201);
    EXPECT_EQ(Call("page_release", {p}), 0);
    EXPECT_EQ(Call("page_exists", {p}), 0);
    EXPECT_EQ(Call("page_len_x", {p}), 0);
    EXPECT_EQ(LastError(), "page_len_x : ページが存在しません");
}

TEST_F(GfxBuiltins, CopiesWithOptionalArgumentsAndTables)
{
    int32_t s = Call("page_create", {4, 4});
    int32_t d = Call("page_create", {4, 4});
    Call("grp_boxfill", {s, 0, 0, 4, 4, 0x0000FF});
    Call("grp_copy", {s, 1, 1, 2, 2, d});   // to the same position
    EXPECT_EQ(Call("grp_point_get", {d, 1, 1}), 0x0000FF);
    EXPECT_EQ(Call("grp_point_get", {d, 0, 0}), 0);
    Call("grp_copy", {s, 0, 0, 1, 1, d, 3});   // only dx given: dy = sy
    EXPECT_EQ(Call("grp_point_get", {d, 3, 0}), 0x0000FF);
    Call("grp_boxfill", {d, 0, 0, 4, 4, 0});
    Call("grp_extcopy", {s, 0, 0, 4, 4, d, 0, 0, 128});
    EXPECT_EQ(Call("grp_point_get", {d, 2, 2}) & 0xFF, kernel_level(0, 255, 128));

    int32_t a = Call("page_create", {2, 1, 0});
    int32_t b = Call("page_create", {2, 1, 0});
    uint32_t arr = NewArray(VT_INT_ARRAY, 1, 1, 256);
    ASSERT_NE(arr, 0u);
    for (int i = 0; i < 256; ++i) ArrBlock(arr)->elem[i] = uint32_t(255 - i);
    Call("make_alfa_table", {a, b, ValueArg(VT_INT_ARRAY, arr)});
    EXPECT_EQ(page_row(page_find(uint32_t(b)), 0)[0], 255);
    uint32_t small = NewArray(VT_INT_ARRAY, 1, 1, 255);
    Call("make_alfa_table", {a, b, ValueArg(VT_INT_ARRAY, small)});
    EXPECT_EQ(LastError(), "make_alfa_table : 配列の要素が不足しています。");
    Call("make_alfa_table", {a, b, 7});   // not an array
    EXPECT_EQ(LastError(), "make_alfa_table : 配列の要素が不足しています。");
    ValueRelease({0, VT_INT_ARRAY, SC_LOCAL, arr});
    ValueRelease({0, VT_INT_ARRAY, SC_LOCAL, small});
}

TEST_F(GfxBuiltins, PicturesFromTheGameFolder)
{
    std::vector<uint8_t> rgba(4 * 3 * 2, 0);
    for (int i = 0; i < 6; ++i) { rgba[4 * i] = 200; rgba[4 * i + 3] = i == 1 ? 0 : 255; }
    WriteFile("room.png", EncodePng(3, 2, PNG_COLOR_TYPE_RGB_ALPHA, rgba));
    EXPECT_EQ(Call("pic_exists", {std::string("bg\\room.jpg")}), 1);
    EXPECT_EQ(Call("pic_exists", {std::string("ghost")}), 0);
    EXPECT_EQ(Call("pic_len_x", {std::string("room")}), 3);
    EXPECT_EQ(Call("pic_len_y", {std::string("room")}), 2);
    int32_t p = Call("page_create_file", {std::string("room")});
    Page* pg = page_find(uint32_t(p));
    ASSERT_NE(pg, nullptr);
    EXPECT_EQ(pg->width, 3);
    int32_t alpha = Call("get_alfapage", {p});
    ASSERT_NE(alpha, 0);
    EXPECT_EQ(page_row(page_find(uint32_t(alpha)), 0)[1], 255);
    int32_t plain = Call("page_create_file_plain", {std::string("room")});
    EXPECT_EQ(Call("get_alfapage", {plain}), 0);
    int32_t dst = Call("page_create", {4, 4});
    Call("pic_unpack", {dst, std::string("room"), 1});
    EXPECT_EQ(Call("grp_point_get", {dst, 1, 0}), 200);
    EXPECT_EQ(Call("grp_point_get", {dst, 2, 0}), 0);   // the transparent pixel left the page alone
    // A missing picture: the report with the name as given and a cleared 1 x 1 page, 8-bit
    // when the name is a mask's (its base ends in "_"); the plain form reports the same text.
    struct Missing { const char* builtin; const char* name; int indexed; };
    const Missing missing[] = {
        {"page_create_file", "ghost", 0},
        {"page_create_file", "ghost_", 1},
        {"page_create_file", "bg\\ghost_.png", 1},
        {"page_create_file", "ghost_x", 0},
        {"page_create_file_plain", "ghost", 0},
        {"page_create_file_plain", "ghost_", 1},
    };
    for (const Missing& m : missing) {
        int32_t miss = Call(m.builtin, {std::string(m.name)});
        Page* mp = page_find(uint32_t(miss));
        ASSERT_NE(mp, nullptr) << m.name;
        EXPECT_EQ(mp->width, 1) << m.name;
        EXPECT_EQ(mp->height, 1) << m.name;
        EXPECT_EQ(mp->indexed, m.indexed) << m.name;
        EXPECT_EQ(page_row(mp, 0)[0], 0) << m.name;
        EXPECT_EQ(LastError(), std::string("page_create_file : ファイル[") + m.name + "]が存在しません") << m.builtin;
    }
}

TEST_F(GfxBuiltins, ScrambledPictureWithThePassword)
{
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> block = rct_compress(px.data(), 2, 1);
    block.push_back(kScrambleMarker[0]);
    block.push_back(kScrambleMarker[1]);
    uint8_t key[1024];
    pic_key_from_password("letmein", key);
    pic_scramble(block.data(), block.size(), key);
    WriteFile("s.rct", RctFile(RCT_TS00, 2, 1, block));
    int32_t blank = Call("page_create_file", {std::string("s")});
    EXPECT_EQ(Call("grp_point_get", {blank, 0, 0}), 0);
    EXPECT_EQ(Call("pic_set_password", {std::string("letmein")}), 0);
    // The blank page of the wrong key was not kept in the cache.
    int32_t p = Call("page_create_file", {std::string("s")});
    EXPECT_EQ(Call("grp_point_get", {p, 1, 0}), 0x040506);
}
