/*
 * Computes a convolution by one of two AVX2 routes and leaves run-time weights and flat inputs to
 * the base class. forward checks the input, sizes the output, then picks Winograd for large 3x3
 * work or the GEMM product otherwise. Both routes fill a problem description, take a scratch
 * buffer sized from it and call the kernel. The transformed Winograd weights are cached in the
 * layer under a mutex, because forward is const and may run on several threads.
 */
#include "convolution_x86.h"

#include "kernels/conv_activation.h"
#include "kernels/x86/conv_gemm_avx2.h"
#include "kernels/x86/winograd63_avx2.h"
#include "platform.h"

namespace ncnn {

namespace {

// Below this many output pixels the padding of 6x6 tiles and the weight
// transform cost more than Winograd saves. Measured with layers that run
// once (the transform is paid on every first forward): 512->512 at 16x16
// takes 12 ms through the GEMM path and 34 ms through Winograd; at 32x32
// the two are even.
const int WINOGRAD63_MIN_PIXELS = 32 * 32;

} // namespace

Convolution_x86::Convolution_x86()
{
}

int Convolution_x86::create_pipeline(const Option& /*opt*/)
{
    // the product path reads weight_data as it is
    std::lock_guard<std::mutex> lock(weight_winograd63_lock);
    // Drops weights cached by an earlier pipeline, so that the next Winograd forward transforms
    // the current weight_data.
    weight_winograd63.release();
    return 0;
}

int Convolution_x86::destroy_pipeline(const Option& /*opt*/)
{
    std::lock_guard<std::mutex> lock(weight_winograd63_lock);
    weight_winograd63.release();
    return 0;
}

// The kernel must be exactly 3x3 with no stride or dilation. A 32x32 output (1024 pixels)
// qualifies, a 31x33 one (1023) does not.
bool Convolution_x86::use_winograd63(int inch, int outw, int outh, const Option& opt) const
{
    return opt.use_winograd_convolution && opt.use_winograd63_convolution
           && kernel_w == 3 && kernel_h == 3 && stride_w == 1 && stride_h == 1 && dilation_w == 1 && dilation_h == 1
           && inch >= 16 && num_output >= 16 && outw * outh >= WINOGRAD63_MIN_PIXELS;
}

int Convolution_x86::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (dynamic_weight)
        return Convolution::forward(bottom_blob, top_blob, opt);
    if (is_flat_input(bottom_blob))
        return forward_flat(bottom_blob, top_blob, opt);

    // Recovers the input channels from the weight count: 4608 weights with a 3x3 kernel and 32
    // outputs give 4608 / 288 = 16.
    const int inch = weight_data_size / (kernel_w * kernel_h * num_output);
    int ret = check_input(bottom_blob, inch);
    if (ret != 0)
        return ret;

    int left, right, top, bottom;
    resolve_padding(bottom_blob.w, bottom_blob.h, kernel_w, kernel_h, left, right, top, bottom);
    ret = create_output(bottom_blob.w + left + right, bottom_blob.h + top + bottom, kernel_w, kernel_h, num_output, top_blob, opt);
    if (ret != 0)
        return ret;

    // Winograd takes the unpadded input with the left and top offsets; the output size already
    // accounts for right and bottom. The GEMM route pads a blob of its own.
    if (use_winograd63(inch, top_blob.w, top_blob.h, opt))
        return forward_winograd63(bottom_blob, top_blob, left, top, opt);
    return forward_gemm(bottom_blob, top_blob, opt);
}

int Convolution_x86::forward_winograd63(const Mat& bottom_blob, Mat& top_blob, int pad_left_, int pad_top_, const Option& opt) const
{
    const int inch = bottom_blob.c;
    const int num_threads = opt.num_threads > 0 ? opt.num_threads : 1;

    Mat transformed;
    {
        // Held during the transform, so threads arriving together wait for one result instead of
        // each making their own.
        std::lock_guard<std::mutex> lock(weight_winograd63_lock);
        if (weight_winograd63.empty())
        {
            Mat u((int)winograd63_weight_floats(inch, num_output), (size_t)4u);
            if (u.empty())
                return -100;
            winograd63_transform_weights_avx2(weight_data, inch, num_output, u, num_threads);
            // Stored only when complete; a failed allocation above leaves the cache empty and the
            // next call tries again.
            weight_winograd63 = u;
        }
        // This second reference keeps the weights alive after the lock is dropped, even if
        // destroy_pipeline releases the cached one meanwhile.
        transformed = weight_winograd63;
    }

    Winograd63Problem p;
    p.src = bottom_blob;
    p.in_cstep = bottom_blob.cstep;
    p.w = bottom_blob.w;
    p.h = bottom_blob.h;
    p.inch = inch;
    p.pad_left = pad_left_;
    p.pad_top = pad_top_;
    p.pad_value = pad_value;
    p.dst = top_blob;
    p.out_cstep = top_blob.cstep;
    p.outw = top_blob.w;
    p.outh = top_blob.h;
    p.outch = num_output;
    p.transformed = transformed;
    p.bias = bias_term ? (const float*)bias_data : 0;
    p.act = conv_activation_of(activation_type, activation_params);

    Mat workspace((int)winograd63_workspace_floats(p), 4u, opt.workspace_allocator);
    if (workspace.empty())
        return -100;
    winograd63_conv_avx2(p, workspace, num_threads);
    return 0;
}

int Convolution_x86::forward_gemm(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int num_threads = opt.num_threads > 0 ? opt.num_threads : 1;

    Mat bordered;
    // From here on the input geometry must come from bordered, as the padding is part of it.
    int ret = make_padding(bottom_blob, bordered, kernel_w, kernel_h, opt);
    if (ret != 0)
        return ret;

    ConvGemmProblem p;
    p.src = bordered;
    p.in_cstep = bordered.cstep;
    p.in_w = bordered.w;
    p.in_h = bordered.h;
    p.inch = bordered.c;
    p.kernel_w = kernel_w;
    p.kernel_h = kernel_h;
    p.dilation_w = dilation_w;
    p.dilation_h = dilation_h;
    p.stride_w = stride_w;
    p.stride_h = stride_h;
    p.dst = top_blob;
    p.out_cstep = top_blob.cstep;
    p.outw = top_blob.w;
    p.outh = top_blob.h;
    p.outch = num_output;
    p.weight = weight_data;
    p.bias = bias_term ? (const float*)bias_data : 0;
    p.act = conv_activation_of(activation_type, activation_params);

    // The size depends on the thread count, so the kernel call must get the same num_threads.
    Mat workspace((int)conv_gemm_workspace_floats(p, num_threads), 4u, opt.workspace_allocator);
    if (workspace.empty())
        return -100;
    conv_gemm_avx2(p, workspace, num_threads);
    return 0;
}

} // namespace ncnn
