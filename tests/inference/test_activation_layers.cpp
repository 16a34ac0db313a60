// The one-input element-wise layers against plain double-precision
// references, over tensors of every rank (with channel padding).
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "layer.h"
#include "mat.h"
#include "option.h"
#include "paramdict.h"
#include "tensor_helpers.h"

namespace {

using support::elements;

// Sizes that a rank does not have are given as 1 in the table below; make_mat ignores them.
struct Shape
{
    int dims, w, h, d, c;
};

// 15 and 18 elements per plane, so 3-D and 4-D planes are padded
const Shape shapes[] = {
    {1, 7, 1, 1, 1},
    {2, 5, 3, 1, 1},
    {3, 3, 5, 1, 4},
    {4, 3, 2, 3, 2},
};

ncnn::Mat make(const Shape& s)
{
    return support::make_mat(s.dims, s.w, s.h, s.d, s.c);
}

// Input values of one case: uniform in [lo, hi], or multiples of `step`
// there when step > 0 (whole and half values for the rounding ops).
struct Domain
{
    double lo, hi, step;
};

void fill(ncnn::Mat& m, const Domain& dom, uint64_t seed)
{
    // A copy of the seed is stepped once per element, so the same seed, domain and shape give the
    // same tensor.
    uint64_t s = seed;
    for (float* p : elements(m))
    {
        double v = dom.lo + (dom.hi - dom.lo) * support::lcg_unit(s);
        // Rounds to the nearest multiple: with step 0.5, a draw of 1.3 gives floor(2.6 + 0.5) = 3
        // and so 1.5. A draw close to hi can land on hi itself.
        if (dom.step > 0)
            v = dom.step * floor(v / dom.step + 0.5);
        *p = (float)v;
    }
}

// A float-valued layer parameter. ParamDict stores ints and floats differently, so an integer
// parameter cannot go through here; ActivationCase::op exists for that.
struct Param
{
    int id;
    float value;
};

// One layer setup with the inputs to feed it and the function it should compute. The name becomes
// part of the test's name, so it must be unique and hold only letters, digits and underscores.
struct ActivationCase
{
    std::string name;
    std::string type;
    std::vector<Param> params;
    Domain domain;
    std::function<double(double)> ref;
    // UnaryOp's op_type, an integer parameter; -1 for the other types
    int op = -1;
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const ActivationCase& c, std::ostream* os)
{
    *os << c.name;
}

ncnn::ParamDict make_params(const ActivationCase& c)
{
    ncnn::ParamDict pd;
    for (const Param& p : c.params)
        pd.set(p.id, p.value);
    // op is an int, so this picks the integer overload of set. Zero is a real operation, hence the
    // test against negative values only.
    if (c.op >= 0)
        pd.set(0, c.op);
    return pd;
}

double round_half_even(double x)
{
    double r = floor(x);
    double diff = x - r;
    // Ties go to the even neighbour. 2.5 has floor 2, which is even, and stays 2; 3.5 has floor 3
    // and becomes 4. For -2.5 the floor is -3 and fmod gives -1, which is nonzero, so the result
    // is -2.
    if (diff > 0.5 || (diff == 0.5 && fmod(r, 2.0) != 0.0))
        r += 1.0;
    return r;
}

double sigmoid(double x)
{
    // At x = -100, exp(100) is about 2.7e43: too large for a float, but well inside double, so the
    // reference needs no special branch.
    return 1.0 / (1.0 + exp(-x));
}

double hard_sigmoid(double x, double a, double b)
{
    return fmin(fmax(a * x + b, 0.0), 1.0);
}

// The prefix keeps these names apart from the cases of dedicated layers, such as unary_tanh for
// UnaryOp beside tanh for TanH. params stays empty, so op is the only parameter set.
ActivationCase unary(const std::string& name, int op, Domain dom, std::function<double(double)> ref)
{
    return {"unary_" + name, "UnaryOp", {}, dom, std::move(ref), op};
}

// Domains stay where the functions are defined and tame: positive keeps away from 0 for log and
// rsqrt, and unit stops short of 1 in size, where atanh becomes infinite. halves lands on whole
// and half values, so rounding ties and exact integers do occur.
const Domain wide = {-3, 3, 0};
const Domain positive = {0.1, 4, 0};
const Domain unit = {-0.95, 0.95, 0};
const Domain halves = {-3, 3, 0.5};

std::vector<ActivationCase> activation_cases()
{
    // Rows not built by unary leave op at -1 and put their settings in params. When adding one,
    // match the domain to the formula: log_base10 evaluates 7 + 2x, which runs from 1 to 13 over
    // wide and so stays positive. power_square sets exponent 2, scale 0.5 and shift 1.5, which its
    // reference spells out as (1.5 + 0.5x)^2.
    std::vector<ActivationCase> cases = {
        unary("abs", 0, wide, [](double x) { return fabs(x); }),
        unary("neg", 1, wide, [](double x) { return -x; }),
        unary("floor", 2, halves, [](double x) { return floor(x); }),
        unary("ceil", 3, halves, [](double x) { return ceil(x); }),
        unary("square", 4, wide, [](double x) { return x * x; }),
        unary("sqrt", 5, positive, [](double x) { return sqrt(x); }),
        unary("rsqrt", 6, positive, [](double x) { return 1.0 / sqrt(x); }),
        unary("exp", 7, wide, [](double x) { return exp(x); }),
        unary("log", 8, positive, [](double x) { return log(x); }),
        unary("sin", 9, wide, [](double x) { return sin(x); }),
        unary("cos", 10, wide, [](double x) { return cos(x); }),
        unary("tan", 11, {-1.2, 1.2, 0}, [](double x) { return tan(x); }),
        unary("asin", 12, unit, [](double x) { return asin(x); }),
        unary("acos", 13, unit, [](double x) { return acos(x); }),
        unary("atan", 14, wide, [](double x) { return atan(x); }),
        unary("reciprocal", 15, {0.2, 3, 0}, [](double x) { return 1.0 / x; }),
        unary("tanh", 16, wide, [](double x) { return tanh(x); }),
        unary("log10", 17, positive, [](double x) { return log10(x); }),
        unary("round", 18, halves, round_half_even),
        unary("trunc", 19, halves, [](double x) { return trunc(x); }),
        unary("sign", 20, halves, [](double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }),
        unary("expm1", 21, wide, [](double x) { return expm1(x); }),
        unary("sinh", 22, wide, [](double x) { return sinh(x); }),
        unary("asinh", 23, wide, [](double x) { return asinh(x); }),
        unary("cosh", 24, wide, [](double x) { return cosh(x); }),
        unary("acosh", 25, {1.05, 4, 0}, [](double x) { return acosh(x); }),
        unary("atanh", 26, unit, [](double x) { return atanh(x); }),
        unary("log1p", 27, {-0.9, 3, 0}, [](double x) { return log1p(x); }),

        // far past the point where e^-x overflows a float
        {"sigmoid", "Sigmoid", {}, {-100, 100, 0}, sigmoid},
        {"tanh", "TanH", {}, {-10, 10, 0}, [](double x) { return tanh(x); }},
        {"swish", "Swish", {}, {-8, 8, 0}, [](double x) { return x * sigmoid(x); }},
        // both sides of the +-20 thresholds
        {"mish", "Mish", {}, {-30, 30, 0}, [](double x) { return x * tanh(log1p(exp(x))); }},
        {"elu_default", "ELU", {}, wide, [](double x) { return x < 0 ? 0.1 * (exp(x) - 1) : x; }},
        {"elu_alpha1", "ELU", {{0, 1.f}}, wide, [](double x) { return x < 0 ? exp(x) - 1 : x; }},
        {"hardsigmoid_default", "HardSigmoid", {}, {-6, 6, 0}, [](double x) { return hard_sigmoid(x, 0.2, 0.5); }},
        {"hardsigmoid_torch", "HardSigmoid", {{0, 1.f / 6}, {1, 0.5f}}, {-6, 6, 0}, [](double x) { return hard_sigmoid(x, 1.0 / 6, 0.5); }},
        {"hardswish_default", "HardSwish", {}, {-6, 6, 0}, [](double x) { return x * hard_sigmoid(x, 0.2, 0.5); }},
        {"hardswish_torch", "HardSwish", {{0, 1.f / 6}, {1, 0.5f}}, {-6, 6, 0}, [](double x) { return x * hard_sigmoid(x, 1.0 / 6, 0.5); }},
        {"dropout_default", "Dropout", {}, wide, [](double x) { return x; }},
        {"dropout_half", "Dropout", {{0, 0.5f}}, wide, [](double x) { return x * 0.5; }},
        {"power_default", "Power", {}, wide, [](double x) { return x; }},
        {"power_square", "Power", {{0, 2.f}, {1, 0.5f}, {2, 1.5f}}, wide, [](double x) { return pow(1.5 + 0.5 * x, 2); }},
        {"power_cube", "Power", {{0, 3.f}, {1, -1.f}, {2, 0.25f}}, wide, [](double x) { return pow(0.25 - x, 3); }},
        {"power_sqrt", "Power", {{0, 0.5f}}, positive, [](double x) { return sqrt(x); }},
        {"exp_default", "Exp", {}, wide, [](double x) { return exp(x); }},
        {"exp_base2", "Exp", {{0, 2.f}, {1, 0.5f}, {2, 0.25f}}, wide, [](double x) { return pow(2.0, 0.25 + 0.5 * x); }},
        {"log_default", "Log", {}, positive, [](double x) { return log(x); }},
        {"log_base10", "Log", {{0, 10.f}, {1, 2.f}, {2, 7.f}}, wide, [](double x) { return log10(7 + 2 * x); }},
    };
    return cases;
}

class Activation : public ::testing::TestWithParam<ActivationCase>
{
};

// One layer object serves all the shapes, so this also shows that a forward call leaves nothing
// behind that upsets the next one.
TEST_P(Activation, MatchesReferenceOnEveryRank)
{
    const ActivationCase& c = GetParam();
    ncnn::Layer* layer = ncnn::create_layer(c.type.c_str());
    ASSERT_NE(layer, nullptr);

    ASSERT_EQ(layer->load_param(make_params(c)), 0);

    ncnn::Option opt;
    opt.num_threads = 2;
    opt.use_packing_layout = false;
    // Parameters are loaded before create_pipeline, and both come before the first forward.
    ASSERT_EQ(layer->create_pipeline(opt), 0);

    for (const Shape& s : shapes)
    {
        SCOPED_TRACE("dims " + std::to_string(s.dims));
        ncnn::Mat in = make(s);
        // The seed changes with the rank, so the shapes do not all start with the same values.
        fill(in, c.domain, 1234 + s.dims);

        ncnn::Mat out;
        // in has to survive this call, because the reference is worked out from it below.
        ASSERT_EQ(layer->forward(in, out, opt), 0);
        // These checks must precede the element loop, which indexes y by the size of x.
        ASSERT_EQ(out.dims, in.dims);
        ASSERT_EQ(out.w, in.w);
        ASSERT_EQ(out.h, in.h);
        ASSERT_EQ(out.d, in.d);
        ASSERT_EQ(out.c, in.c);

        // Both lists leave out the padding and use the same order, so index i is the same
        // coordinate in each.
        std::vector<float*> x = elements(in);
        std::vector<float*> y = elements(out);
        for (size_t i = 0; i < x.size(); i++)
        {
            // The reference gets the stored float, not the double it was rounded from, so input
            // rounding does not count as a layer error.
            double want = c.ref(*x[i]);
            // The limit is absolute near zero and relative for large results: for an expected
            // value of 20 it is 1e-5 + 2e-4 = 2.1e-4.
            ASSERT_NEAR(*y[i], want, 1e-5 + 1e-5 * fabs(want)) << "x = " << *x[i];
            ASSERT_FALSE(std::isnan(*y[i])) << "x = " << *x[i];
        }
    }

    delete layer;
}

// The lambda names each test after its case in place of the default running index.
INSTANTIATE_TEST_SUITE_P(Layers, Activation, ::testing::ValuesIn(activation_cases()),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) { return info.param.name; });

// Net picks the single-tensor, in-place calls from these flags.
TEST(ActivationFlags, OneInputInPlace)
{
    for (const char* type : {"UnaryOp", "Power", "Log", "Exp", "ELU", "Swish", "Mish", "HardSwish",
                             "HardSigmoid", "Sigmoid", "TanH", "Dropout"})
    {
        // The flags are read straight after creation, with no parameters loaded, so they must
        // already hold by then.
        ncnn::Layer* layer = ncnn::create_layer(type);
        ASSERT_NE(layer, nullptr) << type;
        EXPECT_TRUE(layer->one_blob_only) << type;
        EXPECT_TRUE(layer->support_inplace) << type;
        EXPECT_FALSE(layer->support_packing) << type;
        delete layer;
    }
}

TEST(ActivationErrors, EmptyOrNonFloatInputIsRefused)
{
    ncnn::Option opt;
    opt.num_threads = 1;
    for (const char* type : {"UnaryOp", "Sigmoid", "Mish", "Power"})
    {
        ncnn::Layer* layer = ncnn::create_layer(type);
        // An empty ParamDict leaves each layer on its default parameters, so only the input can
        // cause the refusal.
        ASSERT_EQ(layer->load_param(ncnn::ParamDict()), 0);

        ncnn::Mat empty;
        EXPECT_EQ(layer->forward_inplace(empty, opt), -1) << type;

        // The size_t cast selects the constructor taking width, height and element size, giving
        // one-byte elements. A plain 1 would be taken as a channel count and make a float tensor.
        ncnn::Mat bytes(8, 4, (size_t)1u);
        EXPECT_EQ(layer->forward_inplace(bytes, opt), -1) << type;
        delete layer;
    }
}

TEST(ActivationErrors, UnknownUnaryOpIsAnError)
{
    ncnn::Layer* layer = ncnn::create_layer("UnaryOp");
    ncnn::ParamDict pd;
    // 28 is one past the highest operation in activation_cases; raise it if another operation is
    // added.
    pd.set(0, 28);
    // Loading is expected to accept the number; the error has to come from the forward call.
    ASSERT_EQ(layer->load_param(pd), 0);

    ncnn::Option opt;
    opt.num_threads = 1;
    ncnn::Mat m(4, 3, 2);
    // The tensor is a valid float one, so the unknown operation is the only reason left for -1.
    m.fill(0.5f);
    EXPECT_EQ(layer->forward_inplace(m, opt), -1);
    delete layer;
}

} // namespace
