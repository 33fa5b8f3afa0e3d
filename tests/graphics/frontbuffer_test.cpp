// frontbuffer_test.cpp -- the main screen page and the front buffer: the built-ins that pick
// the shown page, a released or reset page never left as the shown one, and the graphics reset.
#include "helpers.h"
#include "vm/thread.h"
#include "tests/support/builtin_call.h"

namespace {

class FrontBuffer : public GfxTest {
protected:
    ScriptThread* thread_ = nullptr;
    Page* main_ = nullptr;
    void SetUp() override
    {
        GfxTest::SetUp();
        thread_ = NewScriptThread(0);
        MakeCurrent(thread_);
        main_ = page_create(64, 48, PAGE_24, true, true);   // as the host makes it
        gfx_set_main_screen(main_);
    }
    void TearDown() override
    {
        gfx_detach_front_buffer();
        ReleaseThread(thread_);
        MakeCurrent(nullptr);
        GfxTest::TearDown();
    }
    int32_t Call(const char* builtin, std::vector<BuiltinArg> args) { return CallBuiltinForTest(builtin, args).value; }
    static int32_t H(const Page* p) { return int32_t(p->handle); }
};

TEST_F(FrontBuffer, MainScreenUntilAScriptPicksAnotherPage)
{
    EXPECT_EQ(gfx_front_buffer(), main_);
    EXPECT_EQ(Call("get_frontbuffer", {}), H(main_));
    int32_t other = Call("page_create", {32, 16});
    gfx_clear_change_log();
    EXPECT_EQ(Call("set_frontbuffer", {other}), H(main_));    // the previous one
    EXPECT_EQ(Call("get_frontbuffer", {}), other);
    EXPECT_EQ(gfx_front_buffer(), page_find(uint32_t(other)));
    // the whole new page is reported as changed
    bool whole = false;
    for (const ChangeRecord& c : gfx_change_log())
        whole = whole || (c.handle == uint32_t(other) && c.rect.x == 0 && c.rect.y == 0 && c.rect.w == 32 && c.rect.h == 16);
    EXPECT_TRUE(whole);
    EXPECT_EQ(Call("set_frontbuffer", {H(main_)}), other);
    EXPECT_EQ(gfx_front_buffer(), main_);
    Call("set_frontbuffer", {other});
    gfx_restore_front_buffer();                               // after a run of the main script
    EXPECT_EQ(gfx_front_buffer(), main_);
}

TEST_F(FrontBuffer, MissingPageIsReportedAndChangesNothing)
{
    int32_t shown = Call("page_create", {8, 8});
    Call("set_frontbuffer", {shown});
    int32_t gone = Call("page_create", {8, 8});
    Call("page_release", {gone});
    for (int32_t bad : {0, gone, -1, 0x7FFFFFF0}) {
        SCOPED_TRACE(bad);
        g_lastScriptError.clear();
        EXPECT_EQ(Call("set_frontbuffer", {bad}), shown);     // the current one, unchanged
        EXPECT_EQ(LastError(), "set_frontbuffer : ページが存在しません");
        EXPECT_EQ(Call("get_frontbuffer", {}), shown);
    }
}

TEST_F(FrontBuffer, ReleasedOrResetPagesFallBackToTheMainScreen)
{
    // a page the script releases while it is shown
    int32_t temp = Call("page_create", {8, 8});
    Call("set_frontbuffer", {temp});
    Call("page_release", {temp});
    EXPECT_EQ(gfx_front_buffer(), main_);
    EXPECT_EQ(Call("get_frontbuffer", {}), H(main_));

    // the graphics reset: pages that are not resident go, the front buffer with them
    Page* resident = page_create(8, 8, PAGE_24, true, true);
    int32_t shown = Call("page_create", {8, 8});
    Call("set_frontbuffer", {shown});
    graphics_reset();
    EXPECT_EQ(page_find(uint32_t(shown)), nullptr);
    EXPECT_EQ(page_find(resident->handle), resident);
    EXPECT_EQ(page_find(main_->handle), main_);
    EXPECT_EQ(gfx_front_buffer(), main_);

    // a resident page that is shown stays shown over a reset
    gfx_set_front_buffer(resident);
    graphics_reset();
    EXPECT_EQ(gfx_front_buffer(), resident);

    // at exit nothing is shown any more
    gfx_detach_front_buffer();
    EXPECT_EQ(gfx_front_buffer(), nullptr);
    EXPECT_EQ(Call("get_frontbuffer", {}), 0);
}

} // namespace
