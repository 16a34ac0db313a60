// InnerProduct against a double-precision reference over input shapes,
// bias and every fused activation, plus the order in which it takes its
// weight arrays from a weights file.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datareader.h"
#include "layer.h"
#include "layer_runner.h"
#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "reference_activation.h"
#include "tensor_compare.h"
#include "tensor_helpers.h"

namespace {

using support::dense;
using support::layer_options;
using support::vector_mat;

// [w], [w,h], [w,h,c] or [w,h,d,c]
typedef std::vector<int> Shape;

ncnn::Mat random_mat(const Shape& s, unsigned seed)
{
    return support::uniform_mat(s, seed, -1.f, 1.f);
}

std::vector<float> random_values(size_t n, unsigned seed, float scale)
{
    return support::uniform_values(n, seed, -scale, scale);
}

// Parameters a case does not supply are passed as 0, so cases without any can share this call.
double activate(double v, int type, const std::vector<float>& p)
{
    return support::reference_activation(v, type, p.size() > 0 ? p[0] : 0.0, p.size() > 1 ? p[1] : 0.0);
}

struct IpCase
{
    std::string name;
    Shape input;
    int num_output;
    bool bias;
    int activation;
    std::vector<float> activation_params;
    // a 2-D input whose w is the number of inputs: one sample per row
    bool batch = false;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const IpCase& c, std::ostream* os)
{
    *os << c.name;
}

// The shapes cover the ways a input can be read. {12, 5} with batch set is five samples of 12
// values, while {5, 4} without it is one sample of 20. Planes of 3x5 hold 15 floats and can need
// padding between channels; planes of 4x4 hold 16 and are dense.
std::vector<IpCase> ip_cases()
{
    return {
        {"d1_odd", {37}, 5, true, 0, {}},
        {"d1_no_bias", {16}, 8, false, 0, {}},
        {"d1_512_to_512", {512}, 512, true, 0, {}},
        {"d1_relu", {19}, 7, true, 1, {}},
        {"d1_leaky", {19}, 7, true, 2, {0.1f}},
        {"d1_clip", {19}, 7, true, 3, {-0.2f, 0.3f}},
        {"d1_sigmoid", {19}, 7, false, 4, {}},
        {"d1_mish", {19}, 7, true, 5, {}},
        {"d1_hardswish", {19}, 7, true, 6, {0.2f, 0.5f}},
        {"d2_rows", {12, 5}, 6, true, 0, {}, true},
        {"d2_rows_leaky", {9, 3}, 4, false, 2, {0.2f}, true},
        {"d2_flattened", {5, 4}, 3, true, 0, {}},
        {"d3_padded_planes", {3, 5, 4}, 10, true, 1, {}},
        {"d3_dense_planes", {4, 4, 3}, 6, true, 0, {}},
        {"d4", {3, 2, 3, 2}, 5, true, 0, {}},
    };
}

class InnerProductLayer : public ::testing::TestWithParam<IpCase>
{
};

TEST_P(InnerProductLayer, MatchesDoubleReference)
{
    const IpCase& c = GetParam();
    const ncnn::Mat input = random_mat(c.input, 1);
    const bool batch = c.batch;
    // A batch takes one row as a sample, so its width is the input count. Any other shape is
    // flattened into a single sample: {3, 2, 3, 2} gives 36 inputs.
    const int num_input = batch ? c.input[0] : (int)dense(input).size();
    const int samples = batch ? c.input[1] : 1;

    // Dividing by the square root of the input count keeps the sums of similar size for 9 and for
    // 512 inputs, so the activations are tested in the same range.
    const std::vector<float> w = random_values((size_t)num_input * c.num_output, 2, 1.f / sqrtf((float)num_input));
    const std::vector<float> b = random_values(c.num_output, 3, 0.5f);

    ncnn::ParamDict pd;
    pd.set(0, c.num_output);
    pd.set(1, c.bias ? 1 : 0);
    // The layer works out its input count from this total divided by the number of outputs.
    pd.set(2, num_input * c.num_output);
    pd.set(9, c.activation);
    if (!c.activation_params.empty())
        pd.set(10, vector_mat(c.activation_params));

    // The order matters: the layer takes the weights first and then the bias, and the bias only if
    // parameter 1 announced it.
    std::vector<ncnn::Mat> weights = {vector_mat(w)};
    if (c.bias)
        weights.push_back(vector_mat(b));

    ncnn::Option opt = layer_options(4);
    std::unique_ptr<ncnn::Layer> layer = support::make_layer("InnerProduct", pd, weights.data(), opt);
    ASSERT_TRUE(layer);

    ncnn::Mat out;
    ASSERT_EQ(layer->forward(input, out, opt), 0);
    if (batch)
    {
        EXPECT_EQ(out.dims, 2);
        EXPECT_EQ(out.w, c.num_output);
        EXPECT_EQ(out.h, samples);
    }
    else
    {
        EXPECT_EQ(out.dims, 1);
        EXPECT_EQ(out.w, c.num_output);
    }

    const std::vector<float> x = dense(input);
    const std::vector<float> y = dense(out);
    ASSERT_EQ(y.size(), (size_t)samples * c.num_output);
    for (int j = 0; j < samples; j++)
    {
        for (int p = 0; p < c.num_output; p++)
        {
            double sum = c.bias ? b[p] : 0.0;
            // Sums the absolute values of all terms. Terms can cancel and leave a small sum while
            // the rounding error still follows their size, so the tolerance below grows with mag
            // and not with the result.
            double mag = fabs(sum);
            for (int i = 0; i < num_input; i++)
            {
                // Weights are stored one output after another: output p uses num_input values
                // starting at p * num_input.
                sum += (double)x[(size_t)j * num_input + i] * w[(size_t)p * num_input + i];
                mag += fabs((double)x[(size_t)j * num_input + i] * w[(size_t)p * num_input + i]);
            }
            const double want = activate(sum, c.activation, c.activation_params);
            EXPECT_NEAR(y[(size_t)j * c.num_output + p], want, 1e-6 * (1 + mag)) << "sample " << j << " output " << p;
        }
    }

    // The layer prepared for four threads is run with one. The results must match exactly, so
    // splitting the work may not change the order of any addition.
    ncnn::Mat single;
    ASSERT_EQ(layer->forward(input, single, layer_options(1)), 0);
    EXPECT_EQ(dense(single), y) << "the thread count changed the result";
}

INSTANTIATE_TEST_SUITE_P(Table, InnerProductLayer, ::testing::ValuesIn(ip_cases()),
                         [](const ::testing::TestParamInfo<IpCase>& info) { return info.param.name; });

// A weights file: weights tagged as raw fp32, then the raw arrays.
std::vector<unsigned char> weights_file(const std::vector<std::vector<float> >& arrays)
{
    // The four zero bytes are the tag for raw fp32. Only the first array has one; the others
    // follow without a tag.
    std::vector<unsigned char> bytes(4, 0);
    for (const std::vector<float>& a : arrays)
    {
        size_t at = bytes.size();
        bytes.resize(at + a.size() * sizeof(float));
        memcpy(bytes.data() + at, a.data(), a.size() * sizeof(float));
    }
    return bytes;
}

TEST(InnerProductWeights, Int8ScaleArraysAreConsumedAndTheSumsStayFp32)
{
    const int num_input = 6;
    const int num_output = 3;
    const std::vector<float> w = random_values(num_input * num_output, 4, 0.5f);
    const std::vector<float> b = random_values(num_output, 5, 0.5f);
    const std::vector<float> scales = {10.f, 20.f, 30.f};
    const std::vector<float> bottom_scale = {5.f};
    // Stands for the next layer's data and must not be read.
    const std::vector<float> trailing = {42.f};
    // In bytes: tag 4, weights 72, bias 12, one scale per output 12, input scale 4 and trailing 4,
    // 108 in all. Loading must stop after 104.
    const std::vector<unsigned char> file = weights_file({w, b, scales, bottom_scale, trailing});

    ncnn::ParamDict pd;
    pd.set(0, num_output);
    pd.set(1, 1);
    pd.set(2, num_input * num_output);
    // Announces the two scale arrays. Without it they would stay unread and the position check
    // below would fail.
    pd.set(8, 1);
    std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("InnerProduct"));
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->load_param(pd), 0);

    const unsigned char* mem = file.data();
    // The reader moves mem forward as it reads, which is how the test can tell how much was used.
    ncnn::DataReaderFromMemory dr(mem);
    ncnn::ModelBinFromDataReader mb(dr);
    ASSERT_EQ(layer->load_model(mb), 0);
    // exactly the five arrays: the next layer's data starts here
    EXPECT_EQ((size_t)(mem - file.data()), file.size() - sizeof(float));

    ncnn::Option opt = layer_options(1);
    ASSERT_EQ(layer->create_pipeline(opt), 0);
    const ncnn::Mat input = random_mat({num_input}, 6);
    ncnn::Mat out;
    ASSERT_EQ(layer->forward(input, out, opt), 0);
    const std::vector<float> x = dense(input);
    for (int p = 0; p < num_output; p++)
    {
        double sum = b[p];
        for (int i = 0; i < num_input; i++)
            sum += (double)x[i] * w[p * num_input + i];
        // The reference uses the plain weights and ignores the scales, so a result computed
        // through int8 would miss this tolerance.
        EXPECT_NEAR(out[p], sum, 1e-6);
    }
}

TEST(InnerProductWeights, RefusesWhatWouldReadOutOfBounds)
{
    ncnn::Option opt = layer_options(1);
    ncnn::ParamDict pd;
    pd.set(0, 4);
    // 40 weights for 4 outputs mean 10 inputs. Parameter 1 is not set, so the blocks below supply
    // no bias.
    pd.set(2, 40);

    // fewer weight values than weight_data_size
    {
        std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("InnerProduct"));
        ASSERT_EQ(layer->load_param(pd), 0);
        // Ten values short, which must be noticed at load time and not when forward reads past the
        // end.
        std::vector<ncnn::Mat> weights = {vector_mat(random_values(30, 7, 1.f))};
        ncnn::ModelBinFromMatArray mb(weights.data());
        EXPECT_EQ(layer->load_model(mb), -1);
    }
    // an input that holds another number of values
    {
        std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("InnerProduct"));
        ASSERT_EQ(layer->load_param(pd), 0);
        std::vector<ncnn::Mat> weights = {vector_mat(random_values(40, 7, 1.f))};
        ncnn::ModelBinFromMatArray mb(weights.data());
        ASSERT_EQ(layer->load_model(mb), 0);
        ncnn::Mat out;
        // 9 values are refused and 10 accepted, so the failure comes from the size and not from
        // the setup.
        EXPECT_EQ(layer->forward(random_mat({9}, 8), out, opt), -1);
        EXPECT_EQ(layer->forward(random_mat({10}, 8), out, opt), 0);
    }
    // an activation without the parameters it reads
    {
        // A copy, so the setting stays out of pd. Type 2 needs a slope in parameter 10, and its
        // absence has to be found while the parameters are loaded.
        ncnn::ParamDict leaky = pd;
        leaky.set(9, 2);
        std::unique_ptr<ncnn::Layer> layer(ncnn::create_layer("InnerProduct"));
        EXPECT_EQ(layer->load_param(leaky), -1);
    }
}

} // namespace
