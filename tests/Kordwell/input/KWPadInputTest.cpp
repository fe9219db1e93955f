#include "Kordwell/input/KWPadInput.h"

#include <gtest/gtest.h>

TEST(KWPadInputTest, GetAxisReadsTheTableAndAnswersZeroOutsideIt)
{
    auto* pads = new KWPadInput;
    for (int p = 0; p < kPadCount; ++p)
        for (int a = 0; a < kPadAnalogCount; ++a) pads->m_Analog[p][a] = float(p * 100 + a + 1);
    struct {
        int pad, axis;
        float value;
    } cases[] = {
        {7, 15, 716.0f},   // the last entry
        {7, 0, 701.0f},
        {0x107, 3, 704.0f},  // only the low 8 bits of the pad count
        {8, 0, 0.0f},      // past the pads
        {0x1FF, 0, 0.0f},
        {7, 16, 0.0f},     // past the axes
        {0, -1, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(pads->GetAxis(c.pad, c.axis), c.value) << c.pad << " " << c.axis;
    delete pads;
}
