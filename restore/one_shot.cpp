/*
 * Runs single ncnn layers as plain function calls. The three forward functions share one path:
 * test for empty tensors, prepare a layer, run it, then tear it down with the same options. The
 * arithmetic and resize helpers only fill in parameters and go through that path, so an empty
 * operand gives them an empty result too. No layer or state outlives a call.
 */
#include "one_shot.h"

#include "modelbin.h"

ncnn::Option one_shot_options()
{
    ncnn::Option opt;
    opt.num_threads = 4;
    opt.use_fp16_storage = false;
    opt.use_packing_layout = false;
    return opt;
}

namespace {

// A tensor whose allocation failed has its shape but no storage; no layer
// is given one, and the operation's result is empty instead.
bool any_empty(const std::vector<ncnn::Mat>& tensors)
{
    for (const ncnn::Mat& m : tensors)
        if (m.empty())
            return true;
    return false;
}

// create, load parameters and weights, prepare: the steps before a forward
ncnn::Layer* prepare_layer(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>* weights,
                           const ncnn::Option& opt)
{
    // The order matters: load_model sizes its reads from the parameters, and create_pipeline may
    // rearrange the weights that were loaded.
    ncnn::Layer* layer = ncnn::create_layer(type);
    layer->load_param(pd);
    if (weights)
    {
        // The layer takes its weights from the array in order, one Mat per load, so the vector
        // must hold them in the order in which the layer type asks for them.
        ncnn::ModelBinFromMatArray mb(weights->data());
        layer->load_model(mb);
    }
    layer->create_pipeline(opt);
    return layer;
}

void finish_layer(ncnn::Layer* layer, const ncnn::Option& opt)
{
    layer->destroy_pipeline(opt);
    delete layer;
}

} // namespace

void one_shot_forward(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>* weights,
                      const ncnn::Mat& in, ncnn::Mat& out, const ncnn::Option& opt)
{
    if (in.empty() || (weights && any_empty(*weights)))
    {
        // When `out` is `in` itself, an empty weight tensor drops the input as well.
        out.release();
        return;
    }
    ncnn::Layer* layer = prepare_layer(type, pd, weights, opt);
    // the layer reads its own reference, so `out` may alias `in`
    ncnn::Mat input = in;
    ncnn::Mat result;
    layer->forward(input, result, opt);
    out = result;
    finish_layer(layer, opt);
}

void one_shot_forward_list(const char* type, const ncnn::ParamDict& pd, const std::vector<ncnn::Mat>& inputs,
                           ncnn::Mat& out, const ncnn::Option& opt)
{
    if (any_empty(inputs))
    {
        out.release();
        return;
    }
    ncnn::Layer* layer = prepare_layer(type, pd, 0, opt);
    // Copying the list shares the tensors' storage by reference count and copies no elements; it
    // also gives forward a list that it may change.
    std::vector<ncnn::Mat> bottoms(inputs);
    std::vector<ncnn::Mat> tops(1);
    layer->forward(bottoms, tops, opt);
    out = tops[0];
    finish_layer(layer, opt);
}

void one_shot_forward_inplace(const char* type, const ncnn::ParamDict& pd, ncnn::Mat& blob, const ncnn::Option& opt)
{
    // An empty blob simply stays empty, so an earlier failure passes through to the caller.
    if (blob.empty())
        return;
    ncnn::Layer* layer = prepare_layer(type, pd, 0, opt);
    // Another Mat that shares this storage sees the new values too.
    layer->forward_inplace(blob, opt);
    finish_layer(layer, opt);
}

namespace {

void binary_op(int op_type, const ncnn::Mat& a, const ncnn::Mat& b, ncnn::Mat& out)
{
    ncnn::Option opt = one_shot_options();
    ncnn::ParamDict pd;
    pd.set(0, op_type);
    std::vector<ncnn::Mat> inputs(2);
    inputs[0] = a;
    inputs[1] = b;
    one_shot_forward_list("BinaryOp", pd, inputs, out, opt);
}

} // namespace

void binary_add(const ncnn::Mat& a, const ncnn::Mat& b, ncnn::Mat& out)
{
    binary_op(0, a, b, out); // BinaryOp's add
}

void binary_multiply(const ncnn::Mat& a, const ncnn::Mat& b, ncnn::Mat& out)
{
    binary_op(2, a, b, out); // BinaryOp's multiply
}

void upsample_bilinear(const ncnn::Mat& in, const float& factor, ncnn::Mat& out)
{
    ncnn::Option opt = one_shot_options();
    ncnn::ParamDict pd;
    // The scales must be set as floats, because ParamDict keeps integers and floats apart by
    // overload. A factor of 2 takes a 4 x 4 plane to 8 x 8.
    pd.set(0, 2); // resize_type: bilinear
    pd.set(1, factor);
    pd.set(2, factor);
    one_shot_forward("Interp", pd, 0, in, out, opt);
}
