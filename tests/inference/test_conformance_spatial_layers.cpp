// The recorded one-layer cases of the window, border and rearranging layers
// (Pooling, Deconvolution, ConvolutionDepthWise, Padding, Crop, PReLU,
// PixelShuffle), run with one and with four threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_run.h"
#include "conformance.h"

namespace {

const char* const covered_types[] = {
    "Pooling", "Deconvolution", "ConvolutionDepthWise", "Padding", "Crop", "PReLU", "PixelShuffle",
};

using conformance::CaseRun;

std::vector<CaseRun> all_runs()
{
    std::vector<CaseRun> runs;
    for (const char* type : covered_types)
    {
        for (const conformance::LayerCase& c : conformance::list_cases(conformance::data_cases_root(), type))
        {
            runs.push_back({c, 1, true});
            runs.push_back({c, 4, true});
            if (c.type == "PReLU")
                runs.push_back({c, 4, false});
        }
    }
    return runs;
}

class SpatialConformance : public ::testing::TestWithParam<CaseRun>
{
};

TEST_P(SpatialConformance, MatchesRecordedOutput)
{
    conformance::check_case_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, SpatialConformance, ::testing::ValuesIn(all_runs()), conformance::case_run_name);

// A clone without the copied cases would otherwise pass by running nothing.
TEST(SpatialConformanceData, EveryTypeHasRecordedCases)
{
    for (const char* type : covered_types)
        EXPECT_FALSE(conformance::list_cases(conformance::data_cases_root(), type).empty()) << type;
}

} // namespace
