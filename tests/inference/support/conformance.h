// Reading the recorded reference cases: tensors, case descriptions, and
// running one layer the way a one-layer graph would.
#ifndef TESTS_INFERENCE_SUPPORT_CONFORMANCE_H
#define TESTS_INFERENCE_SUPPORT_CONFORMANCE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "layer.h"
#include "mat.h"
#include "option.h"

namespace conformance {

// A tensor file: "TNSR", dims w h d c, then dense float32. Returns an empty
// Mat when the file is missing or malformed.
ncnn::Mat read_tensor(const std::string& path);

struct LayerCase
{
    std::string name;
    std::string dir;
    std::string type;
    std::string params; // the id=value items, as in the graph line
    int inputs = 0;
    int outputs = 0;
    float atol = 1e-4f;
    float rtol = 1e-4f;
    std::string note;
};

// gtest shows a parameter it cannot print as a byte dump, in ctest's test
// list and in failure lines; show the case folder's name instead.
void PrintTo(const LayerCase& c, std::ostream* os);

// The tensors <prefix>0.tensor .. <prefix>(n-1).tensor of a case's folder
// (empty Mats for the ones that cannot be read).
std::vector<ncnn::Mat> read_tensors(const LayerCase& c, const char* prefix, int n);

// A case name as a test name: anything but letters and digits becomes '_'.
std::string test_name_of(const std::string& name);

// Reads dir/case.txt; false when it is missing.
bool read_case(const std::string& dir, LayerCase& c);

// The case folders below `root` whose layer type is `type` (all when empty),
// sorted by name.
std::vector<LayerCase> list_cases(const std::string& root, const std::string& type = "");

// Options the recorded outputs were made with: one thread, no packing, fp32.
ncnn::Option reference_options();

// Loads the case's parameter text into the layer, then its weights from
// layer.bin (a case may have none, unless weights_required). Returns the
// first failing status, or 0.
int load_case_layer(const LayerCase& c, ncnn::Layer& layer, bool weights_required = false);

// Creates the layer by type name, loads its parameters from the case's
// parameter text and its weights from layer.bin, and runs it on the inputs.
// Returns the layer's status (or -1 when the case cannot be set up).
int run_layer_case(const LayerCase& c, const std::vector<ncnn::Mat>& inputs,
                   std::vector<ncnn::Mat>& outputs, const ncnn::Option& opt);

// |out - ref| <= atol + rtol*|ref| everywhere, same dims and sizes.
::testing::AssertionResult tensors_match(const ncnn::Mat& out, const ncnn::Mat& ref, float atol, float rtol);

// Where the copied cases of a plain clone live, and the shared originals.
std::string data_cases_root();
std::string shared_conformance_root();

} // namespace conformance

#endif // TESTS_INFERENCE_SUPPORT_CONFORMANCE_H
