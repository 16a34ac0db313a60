// Every recorded single-layer case run as a whole network, the way the
// recordings were made: graph and weights read from their files, inputs and
// outputs handed over by blob name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance.h"
#include "net.h"

namespace {

std::vector<conformance::LayerCase> all_cases()
{
    // No type is passed, so cases of every layer type are listed, unlike in the tests that select
    // their types.
    return conformance::list_cases(conformance::data_cases_root());
}

std::string test_name(const ::testing::TestParamInfo<conformance::LayerCase>& info)
{
    return conformance::test_name_of(info.param.name);
}

class ConformanceNet : public ::testing::TestWithParam<conformance::LayerCase>
{
};

TEST_P(ConformanceNet, MatchesRecordedOutputs)
{
    const conformance::LayerCase& c = GetParam();

    ncnn::Net net;
    // The options are set before the graph and weights are loaded, so that whatever loading
    // prepares already follows them.
    net.opt = conformance::reference_options();
    ASSERT_EQ(0, net.load_param((c.dir + "/layer.param").c_str()));
    ASSERT_EQ(0, net.load_model((c.dir + "/layer.bin").c_str()));

    ncnn::Extractor ex = net.create_extractor();
    // Input i goes by the name "in" plus i both as a file and as a blob. All inputs are set before
    // the first extract, since extract computes what the requested blob depends on.
    for (int i = 0; i < c.inputs; i++)
    {
        std::string n = std::to_string(i);
        ncnn::Mat in = conformance::read_tensor(c.dir + "/in" + n + ".tensor");
        ASSERT_FALSE(in.empty()) << "in" << n << ".tensor";
        ASSERT_EQ(0, ex.input(("in" + n).c_str(), in));
    }
    for (int i = 0; i < c.outputs; i++)
    {
        std::string n = std::to_string(i);
        ncnn::Mat ref = conformance::read_tensor(c.dir + "/out" + n + ".tensor");
        ASSERT_FALSE(ref.empty()) << "out" << n << ".tensor";
        ncnn::Mat out;
        ASSERT_EQ(0, ex.extract(("out" + n).c_str(), out, 0)) << c.type << ": " << c.note;
        EXPECT_TRUE(conformance::tensors_match(out, ref, c.atol, c.rtol)) << "out" << n << " of " << c.type << ": " << c.note;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConformanceNet, ::testing::ValuesIn(all_cases()), test_name);
// GoogleTest reports a parameterized suite without instances as a failure. This line allows it, so
// the suite can be built and run when no cases are found.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConformanceNet);

} // namespace
