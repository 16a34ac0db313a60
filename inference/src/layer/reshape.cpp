/*
 * Gives the input's elements a new shape. load_param derives the output rank from which sizes are
 * set; forward lines up the requested and input sizes, innermost first, and resolve_shape turns
 * them into final sizes that hold exactly the same element count. Only then is the blob reshaped.
 */
#include "reshape.h"

#include <stdio.h>

#include "kernels/fp32_input.h"

namespace ncnn {

namespace {

// 0 copies the input's size, at most one -1 takes the rest; false when the
// sizes cannot hold exactly `total` elements
bool resolve_shape(int n, int* out, const int* given, const int* input, long long total)
{
    int infer = -1;
    long long known = 1;
    for (int i = 0; i < n; i++)
    {
        int v = given[i];
        if (v == 0)
            v = input[i];
        if (v == -1)
        {
            // Two open sizes would have no unique answer.
            if (infer >= 0)
                return false;
            infer = i;
            continue;
        }
        if (v <= 0)
            return false;
        out[i] = v;
        // Checked against total after each factor, so an oversized shape is refused before more
        // factors can overflow the product.
        known *= v;
        if (known > total)
            return false;
    }

    if (infer >= 0)
    {
        if (known == 0 || total % known != 0)
            return false;
        // With 24 elements and known sizes 3 and 1, the open axis gets 8. The remainder test above
        // refuses a total that does not divide evenly.
        out[infer] = (int)(total / known);
        known *= out[infer];
    }

    // Without a -1 the product can still fall short of total.
    return known == total;
}

} // namespace

Reshape::Reshape()
{
    one_blob_only = true;
}

int Reshape::load_param(const ParamDict& pd)
{
    w = pd.get(0, -233);
    h = pd.get(1, -233);
    d = pd.get(11, -233);
    c = pd.get(2, -233);
    shape_expr = pd.get(6, std::string());

    // the first size left at -233 ends the shape
    if (w == -233)
        ndim = 0;
    else if (h == -233)
        ndim = 1;
    else if (c == -233)
        ndim = 2;
    else if (d == -233)
        ndim = 3;
    else
        ndim = 4;

    if (!shape_expr.empty())
    {
        fprintf(stderr, "Reshape shape_expr %s not supported\n", shape_expr.c_str());
        return -1;
    }

    return 0;
}

int Reshape::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (check_fp32_input(bottom_blob, "Reshape") != 0)
        return -1;

    // With no sizes given there is no shape to resolve.
    if (ndim == 0)
        return -100;

    const long long total = (long long)bottom_blob.w * bottom_blob.h * bottom_blob.d * bottom_blob.c;

    // sizes innermost first, with the input's sizes for 0 at the same rank
    int given[4] = {0, 0, 0, 0};
    int input[4] = {0, 0, 0, 0};
    if (ndim == 1)
    {
        given[0] = w;
        input[0] = bottom_blob.w;
    }
    else if (ndim == 2)
    {
        given[0] = w, given[1] = h;
        input[0] = bottom_blob.w, input[1] = bottom_blob.h;
    }
    else if (ndim == 3)
    {
        given[0] = w, given[1] = h, given[2] = c;
        input[0] = bottom_blob.w, input[1] = bottom_blob.h, input[2] = bottom_blob.c;
    }
    else
    {
        given[0] = w, given[1] = h, given[2] = d, given[3] = c;
        // Zeros copy by axis name, not by position: in the 3-D case above, an input of w 4, h 3, d
        // 2, c 5 with sizes 0, -1, 0 gives w 4, h 6, c 5.
        input[0] = bottom_blob.w, input[1] = bottom_blob.h, input[2] = bottom_blob.d, input[3] = bottom_blob.c;
    }

    int out[4] = {0, 0, 0, 0};
    if (!resolve_shape(ndim, out, given, input, total))
    {
        fprintf(stderr, "Reshape of %lld elements to the given shape does not fit\n", total);
        return -1;
    }

    if (ndim == 1)
        top_blob = bottom_blob.reshape(out[0], opt.blob_allocator);
    else if (ndim == 2)
        top_blob = bottom_blob.reshape(out[0], out[1], opt.blob_allocator);
    else if (ndim == 3)
        top_blob = bottom_blob.reshape(out[0], out[1], out[2], opt.blob_allocator);
    else
        top_blob = bottom_blob.reshape(out[0], out[1], out[2], out[3], opt.blob_allocator);

    // The counts already match, so an empty result points to a failed allocation.
    if (top_blob.empty())
        return -100;

    return 0;
}

} // namespace ncnn
