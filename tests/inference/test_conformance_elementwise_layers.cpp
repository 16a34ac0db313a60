// The recorded one-layer cases of the activation, element-wise and
// structural layers, run on our layers with one and with four threads and
// through both the in-place and the copying path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_run.h"
#include "conformance.h"

namespace {

const char* const covered_types[] = {
    "UnaryOp", "Power", "Log", "Exp", "ELU", "Swish", "Mish", "HardSwish",
    "HardSigmoid", "Sigmoid", "TanH", "Dropout", "Noop", "Softmax", "Slice",
    "Eltwise", "Reshape", "Flatten", "Permute", "MemoryData", "Split", "Input",
};

bool covered(const std::string& type)
{
    for (const char* t : covered_types)
    {
        if (type == t)
            return true;
    }
    return false;
}

using conformance::CaseRun;

std::vector<CaseRun> all_runs()
{
    std::vector<CaseRun> runs;
    for (const conformance::LayerCase& c : conformance::list_cases(conformance::data_cases_root()))
    {
        if (!covered(c.type))
            continue;
        runs.push_back({c, 1, true});
        runs.push_back({c, 4, true});
        runs.push_back({c, 4, false});
    }
    return runs;
}

class ElementwiseConformance : public ::testing::TestWithParam<CaseRun>
{
};

TEST_P(ElementwiseConformance, MatchesRecordedOutput)
{
    conformance::check_case_run(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementwiseConformance, ::testing::ValuesIn(all_runs()), conformance::case_run_name);

// A clone without the copied cases would otherwise pass by running nothing.
TEST(ElementwiseConformanceData, EveryTypeWithRecordedCasesIsPresent)
{
    std::vector<conformance::LayerCase> cases = conformance::list_cases(conformance::data_cases_root());
    for (const char* type : covered_types)
    {
        // Input has no case of its own: every case graph starts with it
        if (std::string(type) == "Input")
            continue;
        bool found = false;
        for (const conformance::LayerCase& c : cases)
            found = found || c.type == type;
        EXPECT_TRUE(found) << type;
    }
}

} // namespace
