/*
 * Computes a fully connected layer: each output is the dot product of the input with one row of
 * weights, plus an optional bias, passed through an activation. load_param has to run before
 * load_model, which takes its array sizes from it, and forward relies on load_model having left
 * the weights as dense fp32. forward then either handles a 2-D input as a batch of rows or
 * flattens the input into a single sample. Both paths fill a local tensor and assign it to
 * top_blob last.
 */
#include "innerproduct.h"

#include <stdio.h>

#include "kernels/conv_activation.h"
#include "kernels/fp32_input.h"
#include "kernels/innerproduct_kernels.h"
#include "kernels/weight_loading.h"

namespace ncnn {

InnerProduct::InnerProduct()
{
    one_blob_only = true;
    support_inplace = false;
}

namespace {

size_t count(const Mat& m)
{
    // The cast comes first so that the whole product is computed in size_t and not in int.
    return (size_t)m.w * m.h * m.d * m.c;
}

// the values of m without channel padding, shared when already dense
Mat dense(const Mat& m)
{
    if (m.dims <= 2 || m.cstep == (size_t)m.w * m.h * m.d)
        return m;
    return m.reshape((int)count(m));
}

} // namespace

int InnerProduct::load_param(const ParamDict& pd)
{
    num_output = pd.get(0, 0);
    bias_term = pd.get(1, 0);
    weight_data_size = pd.get(2, 0);
    int8_scale_term = pd.get(8, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());

    if (activation_type < 0 || activation_type > 6)
    {
        fprintf(stderr, "InnerProduct unsupported activation_type %d\n", activation_type);
        return -1;
    }
    // ncnn would read past an empty parameter array
    if (activation_params.w < conv_activation_param_count(activation_type))
    {
        fprintf(stderr, "InnerProduct activation_type %d needs %d activation_params\n", activation_type, conv_activation_param_count(activation_type));
        return -1;
    }
    // A whole number of inputs per output is required: 12 weights for 4 outputs mean 3 inputs.
    // num_output is tested first, so the modulo never divides by zero.
    if (num_output <= 0 || weight_data_size <= 0 || weight_data_size % num_output != 0)
    {
        fprintf(stderr, "InnerProduct weight_data_size %d is not a multiple of num_output %d\n", weight_data_size, num_output);
        return -1;
    }

    return 0;
}

int InnerProduct::load_model(const ModelBin& mb)
{
    int ret = load_weight_and_bias(mb, weight_data_size, bias_term != 0, num_output, weight_data, bias_data);
    if (ret != 0)
        return ret;

    if (int8_scale_term)
    {
        // read so that the following arrays line up; the sums stay fp32
        weight_data_int8_scales = mb.load(num_output, 1);
        bottom_blob_int8_scales = mb.load(1, 1);
        if (weight_data_int8_scales.empty() || bottom_blob_int8_scales.empty())
            return -100;
    }

    // Later loops index by the announced sizes and not by the lengths of the arrays, so short
    // arrays must be refused before the int8 conversion and before forward.
    if (count(weight_data) < (size_t)weight_data_size || (bias_term && count(bias_data) < (size_t)num_output))
    {
        fprintf(stderr, "InnerProduct weights hold fewer values than the parameters announce\n");
        return -1;
    }

    if (weight_data.elemsize == 1)
    {
        // int8 weights: back to fp32 through the per-output scales
        if (!int8_scale_term || count(weight_data_int8_scales) < (size_t)num_output)
        {
            fprintf(stderr, "InnerProduct int8 weights need int8_scale_term\n");
            return -1;
        }
        Mat fp32(weight_data_size);
        if (fp32.empty())
            return -100;
        const signed char* q = (const signed char*)weight_data.data;
        const float* scales = weight_data_int8_scales;
        const int num_input = weight_data_size / num_output;
        for (int p = 0; p < num_output; p++)
        {
            // The stored values were multiplied by the scale, so dividing restores them: 100 with
            // scale 50 becomes 2. A zero scale gives zero weights instead of infinities.
            const float inv = scales[p] == 0.f ? 0.f : 1.f / scales[p];
            for (int i = 0; i < num_input; i++)
                fp32[p * num_input + i] = q[p * num_input + i] * inv;
        }
        weight_data = fp32;
    }
    else if (weight_data.elemsize != 4)
    {
        fprintf(stderr, "InnerProduct weights with element size %d are not supported\n", (int)weight_data.elemsize);
        return -1;
    }

    // forward finds the weights of output p at num_input * p, which holds only without channel
    // gaps. The pointers are tested afterwards because the reshape can fail to allocate.
    weight_data = dense(weight_data);
    bias_data = dense(bias_data);
    if ((!weight_data.data) || (bias_term && !bias_data.data))
        return -100;

    return 0;
}

int InnerProduct::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_blob, "InnerProduct") != 0)
        return -1;

    const int num_input = weight_data_size / num_output;
    const float* weights = weight_data;
    const float* bias = bias_term ? (const float*)bias_data : 0;
    const ConvActivation act = conv_activation_of(activation_type, activation_params);
    const int outputs = num_output;

    // The width alone selects batch mode: with num_input 8, an input of w 8 and h 3 yields three
    // rows of outputs, while w 4 and h 2 is flattened into one sample.
    if (bottom_blob.dims == 2 && bottom_blob.w == num_input)
    {
        // one sample per row
        const int h = bottom_blob.h;
        Mat out(num_output, h, 4u, opt.blob_allocator);
        if (out.empty())
            return -100;

        // Rows and outputs share one loop index so that even a single row is spread over the
        // threads. With 4 outputs, item 6 is row 1, output 2.
        const int items = h * outputs;
        #pragma omp parallel for num_threads(opt.num_threads)
        for (int it = 0; it < items; it++)
        {
            const int j = it / outputs;
            const int p = it % outputs;
            float sum = innerproduct_dot(bottom_blob.row(j), weights + (size_t)num_input * p, num_input);
            if (bias)
                sum += bias[p];
            out.row(j)[p] = conv_activate(sum, act);
        }

        top_blob = out;
        return 0;
    }

    if (count(bottom_blob) != (size_t)num_input)
    {
        fprintf(stderr, "InnerProduct input holds %d values, the weights expect %d\n", (int)count(bottom_blob), num_input);
        return -1;
    }

    // channel-major order without the channel padding
    Mat x = bottom_blob;
    // The dot product reads num_input consecutive floats, so a channel gap has to be removed
    // first. The packed tensor is scratch and uses the workspace allocator.
    if (x.dims >= 3 && x.cstep != (size_t)x.w * x.h * x.d)
    {
        x = bottom_blob.reshape(num_input, opt.workspace_allocator);
        if (x.empty())
            return -100;
    }

    Mat out(num_output, 4u, opt.blob_allocator);
    if (out.empty())
        return -100;

    const float* xp = x;
    float* outp = out;
    #pragma omp parallel for num_threads(opt.num_threads)
    for (int p = 0; p < outputs; p++)
    {
        float sum = innerproduct_dot(xp, weights + (size_t)num_input * p, num_input);
        if (bias)
            sum += bias[p];
        outp[p] = conv_activate(sum, act);
    }

    top_blob = out;
    return 0;
}

} // namespace ncnn
