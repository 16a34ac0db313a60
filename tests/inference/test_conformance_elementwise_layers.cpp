// The recorded one-layer cases of the activation, element-wise and
// structural layers, run on our layers with one and with four threads and
// through both the in-place and the copying path.
#include <gtest/gtest.h>

#include <ctype.h>

#include <ostream>
#include <string>
#include <vector>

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

struct CaseRun
{
    conformance::LayerCase c;
    int threads;
    // lightmode takes forward_inplace for in-place layers, as a network does
    bool lightmode;
};

// readable failure lines instead of a byte dump
void PrintTo(const CaseRun& run, std::ostream* os)
{
    *os << run.c.name << " threads " << run.threads << (run.lightmode ? " in place" : " copying");
}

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

std::string run_name(const ::testing::TestParamInfo<CaseRun>& info)
{
    std::string name = info.param.c.name;
    for (char& ch : name)
    {
        if (!isalnum((unsigned char)ch))
            ch = '_';
    }
    name += "_t" + std::to_string(info.param.threads);
    if (!info.param.lightmode)
        name += "_copy";
    return name;
}

class ElementwiseConformance : public ::testing::TestWithParam<CaseRun>
{
};

TEST_P(ElementwiseConformance, MatchesRecordedOutput)
{
    const CaseRun& run = GetParam();
    const conformance::LayerCase& c = run.c;

    std::vector<ncnn::Mat> inputs;
    for (int i = 0; i < c.inputs; i++)
    {
        inputs.push_back(conformance::read_tensor(c.dir + "/in" + std::to_string(i) + ".tensor"));
        ASSERT_FALSE(inputs.back().empty()) << "input " << i;
    }

    ncnn::Option opt = conformance::reference_options();
    opt.num_threads = run.threads;
    opt.lightmode = run.lightmode;

    std::vector<ncnn::Mat> outputs;
    ASSERT_EQ(conformance::run_layer_case(c, inputs, outputs, opt), 0) << c.note;
    ASSERT_EQ((int)outputs.size(), c.outputs);

    for (int i = 0; i < c.outputs; i++)
    {
        ncnn::Mat ref = conformance::read_tensor(c.dir + "/out" + std::to_string(i) + ".tensor");
        ASSERT_FALSE(ref.empty()) << "output " << i;
        EXPECT_TRUE(conformance::tensors_match(outputs[i], ref, c.atol, c.rtol)) << "output " << i << ": " << c.note;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ElementwiseConformance, ::testing::ValuesIn(all_runs()), run_name);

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
