// input_fuzz.cpp -- libFuzzer target: any bytes as the scripted-input file (--input). The
// reader accepts it or names the line it refuses; an accepted script hands every part of
// every action to the event queue exactly once, at its pass or once its time has come, and
// only events the window understands.
//
// Input: the file's bytes. Seeds: scripts written here (one of each action, timed and by
// pass, comments, odd spacing).
#include "fuzz_common.h"
#include "host/hostmain.h"
#include <cstring>

static void WriteSeeds(const char* dir)
{
    int n = 0;
    const char* const seeds[] = {
        ("# every action\n10 key down RETURN\n11 key up return\n12 move 100 200\n13 click left 5 5\n"
         "14 down right 1 2\n15 up right 1 2\n16 drag middle 0 0 639 479\n500ms key down F12\n17 close\n"),
        "1 key down 65\n1 key down a\n1 key down F24\n2 key up ESC\n\t3\tclick\tleft  -100000   100000 # far\n",
        "0 click left 320 240\n30 click left 320 240\n60 key down SPACE\n61 key up SPACE\n2147483647ms close\n",
        "10 key down NOSUCHKEY\n",
        "5 drag left 1 2 3\n",
    };
    for (const char* s : seeds) FuzzSeed(dir, n, s, std::strlen(s));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FUZZ_SEEDS(WriteSeeds);
    FuzzSetUp(argc, argv, "inputfuzz");
    return 0;
}

static bool Known(const PlatEvent& e)
{
    switch (e.type) {
    case PE_KEY_DOWN: case PE_KEY_UP: return e.vk >= 1 && e.vk <= 255;
    case PE_MOUSE_MOVE: return true;
    case PE_BUTTON_DOWN: case PE_BUTTON_UP:
        return e.button == PLAT_BUTTON_LEFT || e.button == PLAT_BUTTON_MIDDLE || e.button == PLAT_BUTTON_RIGHT;
    case PE_CLOSE: return true;
    default: return false;
    }
}

static size_t Drain()
{
    size_t n = 0;
    PlatEvent e;
    while (plat_poll_event(&e)) {
        FUZZ_CHECK(Known(e));
        ++n;
    }
    return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    plat_set_clock_step(10);
    Drain();
    std::string err;
    if (!LoadInputScript(text, err)) {
        FUZZ_CHECK(err.compare(0, 11, "input line ") == 0);
        FUZZ_CHECK(InputScriptLength() >= 0);
        return 0;
    }
    FUZZ_CHECK(err.empty());
    size_t total = size_t(InputScriptLength());
    size_t delivered = 0;
    // A few passes as the main loop runs them, then far enough on that everything is due.
    for (long pass = 0; pass < 20; ++pass) {
        plat_clock_tick();
        FeedInputScript(pass);
        delivered += Drain();
    }
    plat_set_clock_step(0x40000000u);
    plat_clock_tick();
    plat_clock_tick();
    plat_clock_tick();
    FeedInputScript(long(1) << 40);
    FeedInputScript((long(1) << 40) + 2);
    delivered += Drain();
    FUZZ_CHECK(delivered == total);
    return 0;
}
