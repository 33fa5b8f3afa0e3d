// environment.cpp -- the rasteriser's faces and fontconfig are released once all tests ran
// (the leak checker looks at what is left).
#include "text/text_internal.h"
#include <gtest/gtest.h>

namespace {
struct TextEnvironment : ::testing::Environment {
    void TearDown() override { raster_shutdown(); }
};
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new TextEnvironment);
}
