// game.h -- games for the tests that run the velkin program: a small game compiled from source
// at run time, or a copy of the sample game as the build made it. (Tests that compile link the
// script compiler.)
#pragma once
#include "tests/support/compile.h"
#include "tests/support/files.h"
#include "platform/platform.h"
#include <gtest/gtest.h>
#include <string>

// A game folder (made with its parents) with the settings file and, unless the source is empty,
// start.vko compiled from it. With debug a folder "update" makes every run a debug run
// (debug_print reaches the log).
inline void MakeGame(const std::string& game, const std::string& env, const std::string& source, bool debug = false)
{
    ASSERT_TRUE(plat_make_dirs(game)) << game;
    ASSERT_NO_FATAL_FAILURE(WriteFile(game + "/velkin.env", env));
    if (!source.empty()) {
        std::string object = CompiledObject(source);
        ASSERT_FALSE(object.empty());
        ASSERT_NO_FATAL_FAILURE(WriteFile(game + "/start.vko", object));
    }
    if (debug) {
        ASSERT_NO_FATAL_FAILURE(WriteFile(game + "/update/note.txt", "debug run\n"));
    }
}

// A copy of the sample game as built (settings file, picture, compiled script) in a folder of
// the test's, so that its save folder lives there too.
inline void CopySampleGame(const std::string& game)
{
    ASSERT_TRUE(plat_make_dirs(game)) << game;
    for (const char* f : {"velkin.env", "logo.png", "start.vko"}) {
        std::string data;
        ASSERT_TRUE(plat_read_file(std::string(VELKIN_BINARY_DIR "/hello/") + f, data, 1 << 24)) << f;
        ASSERT_NO_FATAL_FAILURE(WriteFile(game + "/" + f, data));
    }
}
