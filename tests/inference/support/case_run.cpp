/*
 * Replays a recorded layer case and compares the outputs with the recording within the case's
 * tolerances. The same values that set the options also form the test's name and its failure text,
 * so a failing run can be told from its siblings.
 */
#include "case_run.h"

#include <vector>

namespace conformance {

void PrintTo(const CaseRun& run, std::ostream* os)
{
    *os << run.c.name << " threads " << run.threads << (run.lightmode ? " in place" : " copying");
}

std::string case_run_name(const ::testing::TestParamInfo<CaseRun>& info)
{
    // A run with 4 threads on the copying path ends in _t4_copy.
    std::string name = test_name_of(info.param.c.name) + "_t" + std::to_string(info.param.threads);
    if (!info.param.lightmode)
        name += "_copy";
    return name;
}

void check_case_run(const CaseRun& run)
{
    const LayerCase& c = run.c;

    const std::vector<ncnn::Mat> inputs = read_tensors(c, "in", c.inputs);
    // A failed ASSERT leaves the function at once, so the layer does not run on a missing input.
    for (int i = 0; i < c.inputs; i++)
        ASSERT_FALSE(inputs[i].empty()) << "input " << i;

    ncnn::Option opt = reference_options();
    opt.num_threads = run.threads;
    opt.lightmode = run.lightmode;

    std::vector<ncnn::Mat> outputs;
    ASSERT_EQ(run_layer_case(c, inputs, outputs, opt), 0) << c.note;
    // The count is settled before the loop indexes `outputs`.
    ASSERT_EQ((int)outputs.size(), c.outputs);

    for (int i = 0; i < c.outputs; i++)
    {
        ncnn::Mat ref = read_tensor(c.dir + "/out" + std::to_string(i) + ".tensor");
        ASSERT_FALSE(ref.empty()) << "output " << i;
        // EXPECT lets the loop go on, so one run reports each output that differs.
        EXPECT_TRUE(tensors_match(outputs[i], ref, c.atol, c.rtol)) << "output " << i << ": " << c.note;
    }
}

} // namespace conformance
