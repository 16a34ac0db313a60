// The recorded one-layer cases of the generator's layer types (all but
// Convolution), run with one and with four threads, through the path a
// network takes (in place where the layer allows it) and through forward.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"
#include "tensor_compare.h"

namespace {

// Both the parameterized cases and the presence test at the end walk this list, so a type added
// here without recordings fails there.
const char* const generator_types[] = {
    "InnerProduct", "BinaryOp", "Interp", "Scale", "ReLU", "Concat", "Clip",
};

std::vector<conformance::LayerCase> generator_cases()
{
    // This runs while GoogleTest registers the tests, before a test body starts. A type without
    // cases adds nothing here and gives no failure by itself; EveryTypeHasCases reports it.
    std::vector<conformance::LayerCase> cases;
    for (const char* type : generator_types)
    {
        std::vector<conformance::LayerCase> more = conformance::list_cases(conformance::data_cases_root(), type);
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

std::string case_name(const ::testing::TestParamInfo<conformance::LayerCase>& info)
{
    return conformance::test_name_of(info.param.name);
}

class GeneratorLayerConformance : public ::testing::TestWithParam<conformance::LayerCase>
{
};

TEST_P(GeneratorLayerConformance, MatchesRecordedOutputWithAnyThreadCount)
{
    const conformance::LayerCase& c = GetParam();
    SCOPED_TRACE(c.note);

    const std::vector<ncnn::Mat> inputs = conformance::read_tensors(c, "in", c.inputs);
    const std::vector<ncnn::Mat> expected = conformance::read_tensors(c, "out", c.outputs);
    for (const ncnn::Mat& m : inputs)
        ASSERT_FALSE(m.empty());
    for (const ncnn::Mat& m : expected)
        ASSERT_FALSE(m.empty());

    // Holds the outputs of the first run, one thread with lightmode on. The other three
    // combinations must equal them bit for bit, which is stricter than the tolerance used against
    // the recording.
    std::vector<ncnn::Mat> first;
    for (int threads : {1, 4})
    {
        for (bool lightmode : {true, false})
        {
            SCOPED_TRACE("threads " + std::to_string(threads) + (lightmode ? ", in place" : ", forward"));
            ncnn::Option opt = conformance::reference_options();
            opt.num_threads = threads;
            opt.lightmode = lightmode;

            // private copies, so that a layer writing its input is caught
            std::vector<ncnn::Mat> in;
            for (const ncnn::Mat& m : inputs)
                in.push_back(m.clone());

            std::vector<ncnn::Mat> outputs;
            ASSERT_EQ(conformance::run_layer_case(c, in, outputs, opt), 0);
            // A layer may return more outputs than were recorded; only the recorded ones are
            // compared. The check also has to stop the test here, because the loops below index
            // outputs by expected.size().
            ASSERT_GE(outputs.size(), expected.size());
            for (size_t i = 0; i < expected.size(); i++)
                EXPECT_TRUE(conformance::tensors_match(outputs[i], expected[i], c.atol, c.rtol)) << "output " << i;
            // in holds clones, so its data is separate from inputs, and a write by the layer shows
            // up as a difference. This is required with lightmode on as well.
            for (size_t i = 0; i < inputs.size(); i++)
                EXPECT_TRUE(support::same_bits(in[i], inputs[i])) << "input " << i << " was written";

            if (first.empty())
                first = outputs;
            else
                for (size_t i = 0; i < expected.size(); i++)
                    EXPECT_TRUE(support::same_bits(outputs[i], first[i])) << "output " << i << " differs from the first run";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeneratorLayerConformance, ::testing::ValuesIn(generator_cases()), case_name);

TEST(GeneratorLayerConformanceData, EveryTypeHasCases)
{
    // EXPECT rather than ASSERT lets one run name all the types that lack cases.
    for (const char* type : generator_types)
        EXPECT_FALSE(conformance::list_cases(conformance::data_cases_root(), type).empty()) << type;
}

} // namespace
