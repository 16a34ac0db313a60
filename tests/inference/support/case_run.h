// One recorded one-layer case run with a thread count and a path (in place
// or copying), checked against its recorded outputs.
#ifndef TESTS_INFERENCE_SUPPORT_CASE_RUN_H
#define TESTS_INFERENCE_SUPPORT_CASE_RUN_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "conformance.h"

namespace conformance {

struct CaseRun
{
    LayerCase c;
    int threads;
    // lightmode takes forward_inplace for in-place layers, as a network
    // does; false sends them through the copying forward
    bool lightmode;
};

// readable failure lines instead of a byte dump
void PrintTo(const CaseRun& run, std::ostream* os);

// the case name, then _t<threads>, then _copy for the copying path
std::string case_run_name(const ::testing::TestParamInfo<CaseRun>& info);

// Reads the inputs, runs the layer with the run's options and compares every
// output with its recording (gtest failures, no return value).
void check_case_run(const CaseRun& run);

} // namespace conformance

#endif // TESTS_INFERENCE_SUPPORT_CASE_RUN_H
