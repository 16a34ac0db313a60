// The recorded one-layer cases of the window, border and rearranging layers
// (Pooling, Deconvolution, ConvolutionDepthWise, Padding, Crop, PReLU,
// PixelShuffle), run with one and with four threads.
#include <gtest/gtest.h>

#include <ctype.h>

#include <string>
#include <vector>

#include "conformance.h"

namespace {

const char* const covered_types[] = {
    "Pooling", "Deconvolution", "ConvolutionDepthWise", "Padding", "Crop", "PReLU", "PixelShuffle",
};

struct CaseRun
{
    conformance::LayerCase c;
    int threads;
    // false: in-place layers go through the copying forward
    bool lightmode;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const CaseRun& c, std::ostream* os)
{
    *os << c.c.name << " threads " << c.threads << (c.lightmode ? " in place" : " copying");
}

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

class SpatialConformance : public ::testing::TestWithParam<CaseRun>
{
};

TEST_P(SpatialConformance, MatchesRecordedOutput)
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

INSTANTIATE_TEST_SUITE_P(Cases, SpatialConformance, ::testing::ValuesIn(all_runs()), run_name);

// A clone without the copied cases would otherwise pass by running nothing.
TEST(SpatialConformanceData, EveryTypeHasRecordedCases)
{
    for (const char* type : covered_types)
        EXPECT_FALSE(conformance::list_cases(conformance::data_cases_root(), type).empty()) << type;
}

} // namespace
