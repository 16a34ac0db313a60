/*
 * Collects layers in one list and writes that list out as graph text and as weight bytes. The
 * helpers turn their arguments into parameter text and weight arrays and pass them to add_layer,
 * which checks the blob names and appends. Both writers walk the list in the same order, and that
 * order alone ties weights to layers, since the weight bytes carry no names or lengths.
 */
#include "graph_builder.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <set>
#include <stdexcept>

namespace {

// ncnn's parser reads a token of at most 15 characters, and needs a '.' or
// an exponent to take it as a float.
std::string float_text(float v)
{
    char text[32];
    // For a float, %e always gives a point and a two-digit exponent: 0.2 becomes 2.000000e-01, 12
    // characters, or 13 with a minus sign.
    snprintf(text, sizeof(text), "%e", v);
    return text;
}

std::string join(const std::vector<std::string>& names)
{
    std::string s;
    // Each name brings its own leading blank, so an empty list adds nothing to the line.
    for (size_t i = 0; i < names.size(); i++)
        s += " " + names[i];
    return s;
}

} // namespace

std::string GraphBuilder::unique_name(const std::string& prefix)
{
    // One counter serves all prefixes, so the names run conv_0, pool_1, conv_2.
    return prefix + "_" + std::to_string(next_id++);
}

// Bottoms are checked before tops are recorded, so a layer cannot read its own output.
void GraphBuilder::add_layer(const std::string& type, const std::string& name, const std::vector<std::string>& bottoms,
                             const std::vector<std::string>& tops, const std::string& params,
                             std::vector<WeightArray> weights)
{
    // names must resolve the way the library resolves them: every blob read
    // was made before, and no blob is made twice
    for (const std::string& b : bottoms)
        if (!made_blobs.count(b))
            throw std::logic_error("blob " + b + " is read before it is made");
    for (const std::string& t : tops)
        if (!made_blobs.insert(t).second)
            throw std::logic_error("blob " + t + " is made twice");

    Layer l;
    l.type = type;
    l.name = name;
    l.bottoms = bottoms;
    l.tops = tops;
    l.params = params;
    l.weights = std::move(weights);
    layers.push_back(std::move(l));
}

void GraphBuilder::input(const std::string& blob, int w, int h, int c)
{
    add_layer("Input", blob, {}, {blob},
              "0=" + std::to_string(w) + " 1=" + std::to_string(h) + " 2=" + std::to_string(c));
}

void GraphBuilder::convolution(const std::string& bottom, const std::string& top, int in_channels, int out_channels,
                               int kernel, int stride, float leaky, std::vector<float> weight, std::vector<float> bias)
{
    // With 3 channels in, 8 out and kernel 3 this is 216 weights, plus 8 biases. A wrong count
    // must stop here, because it would shift every array behind it in the weight file.
    const size_t weight_size = (size_t)out_channels * in_channels * kernel * kernel;
    if (weight.size() != weight_size || bias.size() != (size_t)out_channels)
        throw std::logic_error("convolution " + top + ": weight or bias of the wrong size");

    // Padding of kernel / 2 keeps width and height for an odd kernel at stride 1: kernel 3 pads by
    // 1.
    std::string params = "0=" + std::to_string(out_channels) + " 1=" + std::to_string(kernel)
                         + " 3=" + std::to_string(stride) + " 4=" + std::to_string(kernel / 2)
                         + " 5=1 6=" + std::to_string(weight_size);
    // The slope is written as an array, its length 1 first: 0.2 gives 1,2.000000e-01.
    if (leaky != 0.f)
        params += " 9=2 -23310=1," + float_text(leaky);
    add_layer("Convolution", unique_name("conv"), {bottom}, {top}, params,
              {WeightArray{std::move(weight), true}, WeightArray{std::move(bias), false}});
}

void GraphBuilder::pooling(const std::string& bottom, const std::string& top, bool average, int kernel)
{
    // The kernel is written twice, as window and as stride, so the windows do not overlap.
    add_layer("Pooling", unique_name("pool"), {bottom}, {top},
              std::string("0=") + (average ? "1" : "0") + " 1=" + std::to_string(kernel)
                  + " 2=" + std::to_string(kernel) + " 5=1");
}

void GraphBuilder::global_average(const std::string& bottom, const std::string& top)
{
    add_layer("Pooling", unique_name("gap"), {bottom}, {top}, "0=1 4=1");
}

void GraphBuilder::upsample2(const std::string& bottom, const std::string& top)
{
    // The scales are written as 2.0 because the parser needs the point to read a float.
    add_layer("Interp", unique_name("up"), {bottom}, {top}, "0=2 1=2.0 2=2.0");
}

void GraphBuilder::concat(const std::vector<std::string>& bottoms, const std::string& top)
{
    add_layer("Concat", unique_name("cat"), bottoms, {top}, "0=0");
}

void GraphBuilder::inner_product(const std::string& bottom, const std::string& top, int in_size, int out_size,
                                 std::vector<float> weight, std::vector<float> bias)
{
    const size_t weight_size = (size_t)in_size * out_size;
    if (weight.size() != weight_size || bias.size() != (size_t)out_size)
        throw std::logic_error("inner product " + top + ": weight or bias of the wrong size");
    add_layer("InnerProduct", unique_name("fc"), {bottom}, {top},
              "0=" + std::to_string(out_size) + " 1=1 2=" + std::to_string(weight_size),
              {WeightArray{std::move(weight), true}, WeightArray{std::move(bias), false}});
}

void GraphBuilder::reshape2(const std::string& bottom, const std::string& top, int w, int h)
{
    add_layer("Reshape", unique_name("reshape"), {bottom}, {top},
              "0=" + std::to_string(w) + " 1=" + std::to_string(h));
}

// Works in two passes, since a Split line must follow the layer that makes the blob, before its
// readers have been reached.
std::string GraphBuilder::param_text() const
{
    // In light mode the library frees a blob once a layer has read it, so a
    // blob with several readers is fanned out through a Split, one copy per
    // reader, in reading order.
    std::map<std::string, int> readers;
    // A layer that names the same blob twice counts as two readers and gets two copies.
    for (const Layer& l : layers)
        for (const std::string& b : l.bottoms)
            readers[b]++;

    std::map<std::string, int> handed_out;
    std::vector<std::string> lines;
    std::set<std::string> blobs;
    int split_id = 0;
    for (const Layer& l : layers)
    {
        std::vector<std::string> bottoms = l.bottoms;
        // Copies are handed out by number: the first reader of x gets x_split_0, the next
        // x_split_1. The counter is keyed by the original name, read before b is overwritten.
        for (std::string& b : bottoms)
            if (readers[b] > 1)
                b = b + "_split_" + std::to_string(handed_out[b]++);

        lines.push_back(l.type + " " + l.name + " " + std::to_string(bottoms.size()) + " "
                        + std::to_string(l.tops.size()) + join(bottoms) + join(l.tops)
                        + (l.params.empty() ? "" : " " + l.params));
        for (const std::string& t : l.tops)
        {
            blobs.insert(t);
            // A blob without readers gives 0 and keeps its name, so it can be fetched as an
            // output.
            const int n = readers.count(t) ? readers[t] : 0;
            if (n < 2)
                continue;
            std::vector<std::string> copies;
            for (int i = 0; i < n; i++)
                copies.push_back(t + "_split_" + std::to_string(i));
            blobs.insert(copies.begin(), copies.end());
            lines.push_back("Split splitncnn_" + std::to_string(split_id++) + " 1 " + std::to_string(n) + " " + t
                            + join(copies));
        }
    }

    // The counts include the Splits, so this line is built last. An input x read by two layers
    // that make y and z gives 4 lines and 5 blobs: x, its two copies, y and z.
    std::string text = "7767517\n" + std::to_string(lines.size()) + " " + std::to_string(blobs.size()) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Split layers exist only in the text and have no weights, so nothing stands for them here.
std::vector<unsigned char> GraphBuilder::weights_bytes() const
{
    size_t bytes = 0;
    // The convolution with 216 weights and 8 biases takes 4 + 864 + 32 = 900 bytes.
    for (const Layer& l : layers)
        for (const WeightArray& a : l.weights)
            bytes += (a.tagged ? 4 : 0) + a.values.size() * sizeof(float);

    // the file's floats are little-endian, as this machine's are
    std::vector<unsigned char> out(bytes, 0);
    size_t at = 0;
    for (const Layer& l : layers)
        for (const WeightArray& a : l.weights)
        {
            // The buffer starts as zeros, so skipping 4 bytes is enough to write the tag.
            if (a.tagged)
                at += 4; // tag 0: raw floats follow
            // An empty array at the very end would index one past the buffer.
            if (!a.values.empty())
                memcpy(&out[at], a.values.data(), a.values.size() * sizeof(float));
            at += a.values.size() * sizeof(float);
        }
    return out;
}
