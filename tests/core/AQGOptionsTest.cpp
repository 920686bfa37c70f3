/*
 * Checks the default fields of the monitor and model-relative option records, and the text
 * ScalingMethodToText gives for each code from 0 to 4.
 */
#include "core/dAQGOptions.h"

#include <gtest/gtest.h>

namespace kestro {
namespace {

TEST(AQGOptions, DefaultsAreThoseOfAGridMadeWithoutOptions) {
    TMonitorDirectInfo monitor;
    EXPECT_EQ(monitor.InterpolationMethod, imClosestMonitor);
    EXPECT_FALSE(monitor.LibraryMonitors);
    EXPECT_EQ(monitor.MaxDistance, -1.0);
    EXPECT_EQ(monitor.MaxRelativeDistance, -1.0);
    EXPECT_EQ(monitor.FixedRadius, -1.0);
    EXPECT_EQ(monitor.NeighborScalingType, 0);
    EXPECT_TRUE(monitor.RollbackInfo.SimpleRollbackOptions.empty());
    EXPECT_EQ(TMonitorModelRelativeInfo{}.ScalingMethod, smModelAdjustment);
}

TEST(AQGOptions, ScalingMethodTexts) {
    const char* texts[] = {"Temporal", "Spatial", "Both", "Model Adjustment", ""};
    // Code 4 comes after the four named methods and gives an empty text, so the loop also checks
    // the value just past them.
    for (uint8_t code = 0; code < 5; ++code) EXPECT_EQ(ScalingMethodToText(code), texts[code]);
}

}  // namespace
}  // namespace kestro
