// Writes a network in the inference library's text graph (.param) and
// weights (.bin) formats. Layers are added in run order with named blobs;
// a blob read by several layers gets its Split layer when the graph is
// written, as the library expects.
#ifndef MAKE_TEST_MODELS_GRAPH_BUILDER_H
#define MAKE_TEST_MODELS_GRAPH_BUILDER_H

#include <set>
#include <string>
#include <vector>

// One array of a layer's weights, in the order its load_model reads them.
struct WeightArray
{
    std::vector<float> values;
    bool tagged; // read with a 4-byte type tag in front (tag 0: raw floats)
};

class GraphBuilder
{
public:
    // params: the layer's "id=value" pairs, separated by blanks
    void add_layer(const std::string& type, const std::string& name, const std::vector<std::string>& bottoms,
                   const std::vector<std::string>& tops, const std::string& params,
                   std::vector<WeightArray> weights = std::vector<WeightArray>());

    void input(const std::string& blob, int w, int h, int c);

    // A k x k convolution with stride and symmetric padding k / 2, bias
    // always on; leaky is the negative slope of a fused leaky ReLU, or 0 for
    // none. weight is [out][in][k][k].
    void convolution(const std::string& bottom, const std::string& top, int in_channels, int out_channels, int kernel,
                     int stride, float leaky, std::vector<float> weight, std::vector<float> bias);

    // k x k windows with stride k, no padding: average or maximum
    void pooling(const std::string& bottom, const std::string& top, bool average, int kernel);
    void global_average(const std::string& bottom, const std::string& top);
    void upsample2(const std::string& bottom, const std::string& top);
    void concat(const std::vector<std::string>& bottoms, const std::string& top);
    void inner_product(const std::string& bottom, const std::string& top, int in_size, int out_size,
                       std::vector<float> weight, std::vector<float> bias);
    // to a two-dimensional blob of w columns and h rows
    void reshape2(const std::string& bottom, const std::string& top, int w, int h);

    std::string param_text() const;
    std::vector<unsigned char> weights_bytes() const;

    size_t layer_count() const { return layers.size(); }

private:
    struct Layer
    {
        std::string type;
        std::string name;
        std::vector<std::string> bottoms;
        std::vector<std::string> tops;
        std::string params;
        std::vector<WeightArray> weights;
    };

    std::string unique_name(const std::string& prefix); // layer names need only be distinct

    std::vector<Layer> layers;
    std::set<std::string> made_blobs;
    int next_id = 0;
};

#endif // MAKE_TEST_MODELS_GRAPH_BUILDER_H
