#include "Kordwell/math/KWRandom.h"

#include <gtest/gtest.h>

namespace {

// The shared generator's state before any test ran: read while the program's statics are
// initialised (the generator itself is initialised at compile time), since tests that run
// earlier in the process draw from it.
const uint32_t s_SharedStateAtStart = g_Random.GetState();

TEST(KWRandomTest, TwoStepsPerDrawFromTheSharedSeed)
{
    KWRandom r(2389);
    uint32_t s = 2389;
    for (int i = 0; i < 5; ++i) {
        const uint32_t s1 = s * 214013u + 2531011u;
        const uint32_t s2 = s1 * 214013u + 2531011u;
        s = s2;
        EXPECT_EQ(r.Next(), (s1 & 0xFFFF0000u) | (s2 >> 16));
    }
    // The shared generator starts at 2389.
    EXPECT_EQ(s_SharedStateAtStart, 2389u);
    KWRandom a(2389), b(2389);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.Next(), b.Next());
    a.Seed(7);
    EXPECT_EQ(a.GetState(), 7u);
}

TEST(KWRandomTest, FloatsStayBelowOne)
{
    KWRandom r(0);
    for (int i = 0; i < 10000; ++i) {
        const float f = r.NextFloat();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
    }
    // The top draws would round to 1.0f; they give the largest float below 1.
    EXPECT_EQ(KWRandom::ToUnitFloat(0xFFFFFFFFu), 0x1.fffffep-1f);
    EXPECT_EQ(KWRandom::ToUnitFloat(0xFFFFFF00u), 0x1.fffffep-1f);
    EXPECT_FLOAT_EQ(KWRandom::ToUnitFloat(0x80000000u), 0.5f);
    EXPECT_EQ(KWRandom::ToUnitFloat(0), 0.0f);
}

}  // namespace
