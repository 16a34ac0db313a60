// The noise generator: engine seeding, the two-draw uniform, the polar
// method's pairs, and the clock seed.
#include <gtest/gtest.h>

#include <chrono>

#include "noise.h"

namespace {

int64_t now_micros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct SeedCase
{
    const char* name;
    uint32_t seed;
    uint32_t first_draw;
};

class NoiseSeed : public ::testing::TestWithParam<SeedCase>
{
};

TEST_P(NoiseSeed, StartsTheEngineAtSeedModulo)
{
    NoiseGenerator gen(GetParam().seed);
    EXPECT_EQ(gen.next_draw(), GetParam().first_draw);
}

// 16807 is the engine's first value from state 1; 2^31 reduces to 1 as well.
INSTANTIATE_TEST_SUITE_P(Seeds, NoiseSeed,
                         ::testing::Values(SeedCase{"zero", 0u, 16807u}, SeedCase{"modulus", 2147483647u, 16807u},
                                           SeedCase{"twice_modulus", 4294967294u, 16807u},
                                           SeedCase{"two_to_31", 2147483648u, 16807u},
                                           SeedCase{"one", 1u, 16807u}, SeedCase{"five", 5u, 84035u},
                                           SeedCase{"large", 4000000000u, 1024430665u}),
                         [](const ::testing::TestParamInfo<SeedCase>& info) { return info.param.name; });

TEST(NoiseGenerator, UniformsFromStateOne)
{
    NoiseGenerator gen(1);
    EXPECT_EQ(gen.uniform(), 0.13153778773876065);
    EXPECT_EQ(gen.uniform(), 0.4586501320232198);
}

// The first deviate comes from b of the first accepted trial, the second
// is the held a * f of the same trial.
TEST(NoiseGenerator, DeviatesFromStateOne)
{
    NoiseGenerator gen(1);
    const double expected[4] = {-0.1219657841, -1.086818044, 0.6842899438, -1.075189150};
    for (double e : expected)
        EXPECT_NEAR(gen.normal(), e, 5e-10);
}

// Seed 168 discards its first four trials (r > 1): each discarded trial
// uses up its four draws and the next trial starts on the following ones.
TEST(NoiseGenerator, DiscardedTrialsConsumeTheirDraws)
{
    NoiseGenerator gen(168);
    EXPECT_NEAR(gen.normal(), -0.9852306795316509, 1e-12);
    EXPECT_NEAR(gen.normal(), -0.7528604207027692, 1e-12);
}

// The seed is the clock in whole microseconds times 1000, low 32 bits, so
// it is a multiple of 8 and comes from a reading taken during the call.
TEST(ClockSeed, IsMicrosecondsTimesThousandTruncated)
{
    const int64_t before = now_micros();
    const uint32_t seed = clock_seed();
    const int64_t after = now_micros();

    EXPECT_EQ(seed % 8u, 0u);
    bool found = false;
    for (int64_t t = before; t <= after && !found; t++)
        found = (uint32_t)((uint64_t)(t * 1000) & 0xffffffffu) == seed;
    EXPECT_TRUE(found) << "seed " << seed << " from no reading between " << before << " and " << after;
}
