/*
 * Reads a network graph and its weights, then computes blobs on demand. load_param or
 * load_param_bin builds the layer and blob lists, load_model must follow and gives the layers
 * their weights and pipelines, and only then will extract run. The forward functions are const and
 * write into the blob_mats of the calling Extractor, so the net itself is not changed by a run. A
 * request walks back from the wanted blob to blobs already filled, then runs the layers in
 * between. Blob indexes tie this together: bottoms, tops and Extractor slots all refer to the same
 * list.
 */
#include "net.h"

#include <string.h>

#include <string>
#include <unordered_map>
#include <utility>

#include "datareader.h"
#include "layer_type.h"
#include "modelbin.h"
#include "paramdict.h"

namespace ncnn {

namespace {

const int GRAPH_MAGIC = 7767517;

// The per-layer switches of param id 31 turn option features off for that layer.
Option get_masked_option(const Option& opt, int featmask)
{
    // A mask bit can clear a switch but never set one, since each is ANDed with its old value.
    // Some bits cover several switches: featmask 10 is bits 1 and 3, which clears fp16 storage and
    // packing and all three int8 switches, and leaves the rest as in opt.
    Option opt1 = opt;
    opt1.use_fp16_arithmetic = opt1.use_fp16_arithmetic && !(featmask & (1 << 0));
    opt1.use_fp16_storage = opt1.use_fp16_storage && !(featmask & (1 << 1));
    opt1.use_fp16_packed = opt1.use_fp16_packed && !(featmask & (1 << 1));
    opt1.use_bf16_storage = opt1.use_bf16_storage && !(featmask & (1 << 2));
    opt1.use_bf16_packed = opt1.use_bf16_packed && !(featmask & (1 << 2));
    opt1.use_int8_packed = opt1.use_int8_packed && !(featmask & (1 << 3));
    opt1.use_int8_storage = opt1.use_int8_storage && !(featmask & (1 << 3));
    opt1.use_int8_arithmetic = opt1.use_int8_arithmetic && !(featmask & (1 << 3));
    opt1.use_vulkan_compute = opt1.use_vulkan_compute && !(featmask & (1 << 4));
    opt1.use_tensor_storage = opt1.use_tensor_storage && !(featmask & (1 << 4));
    opt1.use_sgemm_convolution = opt1.use_sgemm_convolution && !(featmask & (1 << 5));
    opt1.use_winograd_convolution = opt1.use_winograd_convolution && !(featmask & (1 << 6));
    if (featmask & (1 << 7))
        opt1.num_threads = 1;
    return opt1;
}

// Counts what the weights reader hands out, so that a failure can say where
// the file ended.
class CountingReader : public DataReader
{
public:
    explicit CountingReader(const DataReader& _dr)
        : dr(_dr), consumed(0), short_read(false)
    {
    }

    virtual int scan(const char* format, void* p) const
    {
        return dr.scan(format, p);
    }

    virtual size_t read(void* buf, size_t size) const
    {
        // Getting less than was asked for marks the end of the data. load_model uses the mark to
        // tell a file that is too short from weights that a layer refused for another reason.
        size_t n = dr.read(buf, size);
        consumed += n;
        if (n < size)
            short_read = true;
        return n;
    }

    virtual size_t reference(size_t size, const void** buf) const
    {
        // A short count does not set short_read here. ModelBinFromDataReader answers it by falling
        // back to read, and that call decides whether data is missing.
        size_t n = dr.reference(size, buf);
        consumed += n;
        return n;
    }

    const DataReader& dr;
    // Mutable because the reader interface is const.
    mutable size_t consumed;
    mutable bool short_read;
};

// Names the file being loaded in messages: set by the path forms only.
class SourceScope
{
public:
    // The slot is param_source or model_source of the net. Emptying it in the destructor means
    // that a later load from memory or from a FILE* does not report the path of an earlier one.
    SourceScope(std::string& _slot, const char* path)
        : slot(_slot)
    {
        slot = path;
    }
    ~SourceScope()
    {
        slot.clear();
    }

private:
    std::string& slot;
};

// load(fp) on the file at path, named in its messages through source
template<typename Load>
int load_from_path(const char* path, std::string& source, Load load)
{
    // A file that cannot be opened leaves the loaded network as it was, because the old graph is
    // only cleared inside load.
    FILE* fp = fopen(path, "rb");
    if (!fp)
    {
        NCNN_LOGE("fopen %s failed", path);
        return -1;
    }
    SourceScope scope(source, path);
    int ret = load(fp);
    fclose(fp);
    return ret;
}

// Gives "graph" without a path, and "graph file a.param" for the path a.param.
std::string label(const char* kind, const std::string& path)
{
    if (path.empty())
        return kind;
    return std::string(kind) + " file " + path;
}

} // namespace

// One registry entry. In the custom registry the position is the custom index, so there can be
// blank entries with a null creator. In the overwrite registry the position means nothing and
// entries are found by typeindex.
struct RegisteredLayer
{
    std::string name;
    int typeindex;
    layer_creator_func creator;
    layer_destroyer_func destroyer;
    void* userdata;
};

// The state behind Net and the code that runs layers. layers and layer_destroyers are parallel, so
// a layer has to be added through add_layer to keep them in step. The producer and consumer of a
// blob are layer indexes, with -1 for none.
class NetPrivate
{
public:
    explicit NetPrivate(Option& _opt)
        : opt(_opt), pipelines_created(0), model_ready(false), vkdev_index(-1), vkdev(0)
    {
    }

    // Refers to Net::opt itself, so a change made there after construction is seen here. The
    // forward functions have a parameter of the same name that hides it: they run with the options
    // of the Extractor.
    Option& opt;

    std::vector<Blob> blobs;
    std::vector<Layer*> layers;
    // how each layer is to be freed: a custom destroyer, or delete
    std::vector<std::pair<layer_destroyer_func, void*> > layer_destroyers;

    std::vector<int> input_blob_indexes;
    std::vector<int> output_blob_indexes;
    // These point into the name strings held by blobs, so they are valid only while that vector
    // and its names stay unchanged.
    std::vector<const char*> input_blob_names;
    std::vector<const char*> output_blob_names;

    std::vector<RegisteredLayer> custom_layer_registry;
    std::vector<RegisteredLayer> overwrite_builtin_layer_registry;

    // layers [0, pipelines_created) have had create_pipeline called
    int pipelines_created;
    // every layer has its weights and pipeline
    bool model_ready;

    // the file being read, for messages
    std::string param_source;
    std::string model_source;

    int vkdev_index;
    const VulkanDevice* vkdev;

    void add_layer(Layer* layer, layer_destroyer_func destroyer, void* userdata)
    {
        layers.push_back(layer);
        layer_destroyers.push_back(std::make_pair(destroyer, userdata));
    }

    // Needed before layers are freed and before weights are loaded again. Layers from
    // pipelines_created on never reached create_pipeline and are left alone. Zeroing the count
    // makes a second call do nothing.
    void destroy_pipelines()
    {
        for (int i = 0; i < pipelines_created && i < (int)layers.size(); i++)
            layers[i]->destroy_pipeline(get_masked_option(opt, layers[i]->featmask));
        pipelines_created = 0;
        model_ready = false;
    }

    // Pipelines go first because destroy_pipeline needs the layers alive. The two registries are
    // kept, so types registered before load_param are still there after it clears the old graph.
    void clear_graph()
    {
        destroy_pipelines();
        for (size_t i = 0; i < layers.size(); i++)
        {
            if (layer_destroyers[i].first)
                layer_destroyers[i].first(layers[i], layer_destroyers[i].second);
            else
                delete layers[i];
        }
        layers.clear();
        layer_destroyers.clear();
        blobs.clear();
        input_blob_indexes.clear();
        output_blob_indexes.clear();
        input_blob_names.clear();
        output_blob_names.clear();
    }

    bool is_input_layer(int layer_index) const
    {
        return layers[layer_index]->type == "Input";
    }

    // Network inputs are the first top of each Input layer; outputs are the
    // blobs that something makes and nothing reads.
    void update_input_output()
    {
        // The lists are appended to, not rebuilt, so this must run once per graph, after
        // clear_graph has emptied them.
        for (size_t i = 0; i < layers.size(); i++)
        {
            if (layers[i]->type == "Input" && !layers[i]->tops.empty())
                input_blob_indexes.push_back(layers[i]->tops[0]);
        }
        for (size_t i = 0; i < blobs.size(); i++)
        {
            if (blobs[i].producer != -1 && blobs[i].consumer == -1)
                output_blob_indexes.push_back((int)i);
        }
        // Names are taken only once all blobs exist: growing the vector could move the strings and
        // leave these pointers dangling.
        for (size_t i = 0; i < input_blob_indexes.size(); i++)
            input_blob_names.push_back(blobs[input_blob_indexes[i]].name.c_str());
        for (size_t i = 0; i < output_blob_indexes.size(); i++)
            output_blob_names.push_back(blobs[output_blob_indexes[i]].name.c_str());
    }

    // The end of both graph readers: the blob count must be what the header
    // announced; on any error nothing of the graph is kept.
    int finish_graph(int ret, int blob_count, const std::string& src)
    {
        // The readers already stop at one blob too many, so what is left to catch here is too few:
        // with blob_count 5 and layers that make 4, ret becomes -1.
        if (ret == 0 && (int)blobs.size() != blob_count)
        {
            NCNN_LOGE("%s: blob_count is %d but the layers make %d blobs", src.c_str(), blob_count, (int)blobs.size());
            ret = -1;
        }
        if (ret != 0)
        {
            clear_graph();
            return ret;
        }
        update_input_output();
        return 0;
    }

    // Light mode frees a blob once its last reader has run. Network inputs
    // are kept so that a later extraction can still recompute from them.
    bool released_after(int blob_index, int layer_index, const Option& lopt) const
    {
        // The loaders overwrite consumer each time a layer reads the blob, so it ends as the
        // highest-numbered reader. A blob read by layers 2 and 5 survives layer 2 and goes after
        // layer 5. Should layer 5 run first, layer 2 finds the slot empty and the blob is made
        // again.
        if (!lopt.lightmode || blobs[blob_index].consumer != layer_index)
            return false;
        int producer = blobs[blob_index].producer;
        return producer < 0 || !is_input_layer(producer);
    }

    int forward_layer(int layer_index, std::vector<Mat>& blob_mats, const Option& opt) const;
    int do_forward_layer(int layer_index, std::vector<Mat>& blob_mats, const Option& opt) const;
    int prepare_bottom(int blob_index, int layer_index, bool inplace, std::vector<Mat>& blob_mats, const Option& lopt, Mat& bottom) const;
    int missing_blob(int blob_index) const;
};

// Both counts must be at least 1, which is settled before any layer is created.
static bool counts_valid(int layer_count, int blob_count, const std::string& src)
{
    if (layer_count <= 0 || blob_count <= 0)
    {
        NCNN_LOGE("invalid layer_count or blob_count");
        NCNN_LOGE("%s: layer_count %d, blob_count %d", src.c_str(), layer_count, blob_count);
        return false;
    }
    return true;
}

// Checks what the parser cannot leave to the layers: the tensor counts that
// the forward dispatch relies on, and the shape hints of param id 30.
static int check_layer_blobs(const Layer* layer, int i, const std::string& src)
{
    // Input layers are exempt because do_forward_layer returns before looking at their blobs. For
    // the others it uses bottoms[0] and tops[0] of a one_blob_only layer without a test, so a
    // graph that gives such a layer no input, or two, has to be refused here.
    if (layer->type == "Input")
        return 0;
    if (layer->one_blob_only && (layer->bottoms.size() != 1 || layer->tops.size() != 1))
    {
        NCNN_LOGE("%s: layer %d %s (%s) takes one input and one output, the graph gives %d and %d",
                  src.c_str(), i, layer->name.c_str(), layer->type.c_str(), (int)layer->bottoms.size(), (int)layer->tops.size());
        return -1;
    }
    return 0;
}

// Stores the hinted shapes in the top blobs, then copies the shapes of all the layer's blobs to
// the layer. It needs bottoms and tops to be complete. A bottom gets its shape from the hints of
// the layer that made it, earlier in the file; without hints a blob keeps its default shape.
static void apply_shape_hints(const ParamDict& pd, Layer* layer, std::vector<Blob>& blobs)
{
    Mat shape_hints = pd.get(30, Mat());
    int top_count = (int)layer->tops.size();
    if (!shape_hints.empty() && top_count > 0 && (pd.type(30) == 5 || pd.type(30) == 4))
    {
        // [dims, w, h, c] per top, or [dims, w, h, d, c]
        int stride = shape_hints.w % top_count == 0 ? shape_hints.w / top_count : 0;
        // Hints count only if they split evenly into groups of 4 or 5 values. For 2 tops, 8 values
        // give a stride of 4 and 10 a stride of 5, while 9 gives 0 and the hints are ignored.
        if (stride == 4 || stride == 5)
        {
            const int* psh = shape_hints;
            for (int j = 0; j < top_count; j++, psh += stride)
            {
                Blob& blob = blobs[layer->tops[j]];
                int dims = psh[0];
                // The Mats built here have a null data pointer: they describe a size and hold no
                // values.
                if (dims == 1)
                    blob.shape = Mat(psh[1], (void*)0, 4u, 1);
                if (dims == 2)
                    blob.shape = Mat(psh[1], psh[2], (void*)0, 4u, 1);
                // c is the last value of its group, psh[3] in a group of 4 and psh[4] in a group
                // of 5, where d stands before it.
                if (dims == 3)
                    blob.shape = Mat(psh[1], psh[2], psh[stride - 1], (void*)0, 4u, 1);
                if (dims == 4 && stride == 5)
                    blob.shape = Mat(psh[1], psh[2], psh[3], psh[4], (void*)0, 4u, 1);
            }
        }
    }

    layer->bottom_shapes.resize(layer->bottoms.size());
    for (size_t j = 0; j < layer->bottoms.size(); j++)
        layer->bottom_shapes[j] = blobs[layer->bottoms[j]].shape;
    layer->top_shapes.resize(layer->tops.size());
    for (size_t j = 0; j < layer->tops.size(); j++)
        layer->top_shapes[j] = blobs[layer->tops[j]].shape;
}

Net::Net()
    : d(new NetPrivate(opt))
{
}

Net::~Net()
{
    // NetPrivate has no destructor that frees the layers, so deleting d alone would leak them.
    clear();
    delete d;
}

#if NCNN_VULKAN
// No GPU compute path yet: the device is only remembered.
void Net::set_vulkan_device(int device_index)
{
    // Choosing by index forgets a device pointer set earlier, so vulkan_device returns null after
    // this.
    d->vkdev_index = device_index;
    d->vkdev = 0;
}

void Net::set_vulkan_device(const VulkanDevice* vkdev)
{
    d->vkdev = vkdev;
}

const VulkanDevice* Net::vulkan_device() const
{
    return d->vkdev;
}
#endif

static void set_entry(std::vector<RegisteredLayer>& registry, size_t at, const char* name, int typeindex,
                      layer_creator_func creator, layer_destroyer_func destroyer, void* userdata)
{
    // Growing can leave blank entries. Registering custom index 3 in an empty registry makes four
    // entries, and 0 to 2 have a null creator, which create_registered and the lookup by name
    // treat as absent.
    if (at >= registry.size())
        registry.resize(at + 1);
    RegisteredLayer& e = registry[at];
    // A std::string cannot be built from a null pointer, and registration of a built-in type by
    // index passes one.
    e.name = name ? name : "";
    e.typeindex = typeindex;
    e.creator = creator;
    e.destroyer = destroyer;
    e.userdata = userdata;
}

// Returns a position in the registry, not a type index, or -1 if the type has no replacement.
static int find_overwrite(const std::vector<RegisteredLayer>& registry, int typeindex)
{
    for (size_t i = 0; i < registry.size(); i++)
    {
        if (registry[i].typeindex == typeindex)
            return (int)i;
    }
    return -1;
}

// replaces the entry for typeindex, or adds one
static void set_overwrite(std::vector<RegisteredLayer>& registry, const char* name, int typeindex,
                          layer_creator_func creator, layer_destroyer_func destroyer, void* userdata)
{
    int at = find_overwrite(registry, typeindex);
    if (at == -1)
        at = (int)registry.size();
    set_entry(registry, at, name, typeindex, creator, destroyer, userdata);
}

// A name that layer_to_index knows replaces a built-in type and goes to the overwrite registry.
// Any other name goes to the custom registry: in an empty one the first name gets index 0 and the
// next 1, and a name registered again keeps its index. Registration must come before load_param,
// because that is where layers are created.
int Net::register_custom_layer(const char* type, layer_creator_func creator, layer_destroyer_func destroyer, void* userdata)
{
    if (!type)
        return -1;

    int typeindex = layer_to_index(type);
    if (typeindex != -1)
    {
        NCNN_LOGE("overwrite built-in layer type %s", type);
        set_overwrite(d->overwrite_builtin_layer_registry, type, typeindex, creator, destroyer, userdata);
        return 0;
    }

    int custom_index = custom_layer_to_index(type);
    if (custom_index == -1)
        custom_index = (int)d->custom_layer_registry.size();
    else
        NCNN_LOGE("overwrite existing custom layer type %s", type);
    set_entry(d->custom_layer_registry, custom_index, type, custom_index, creator, destroyer, userdata);
    return 0;
}

int Net::register_custom_layer(int index, layer_creator_func creator, layer_destroyer_func destroyer, void* userdata)
{
    // With CustomBit set, the remaining bits are the custom index. Without it, index and
    // custom_index are equal and the number means a built-in type. The upper limit also bounds how
    // far set_entry can grow the registry.
    int custom_index = index & ~LayerType::CustomBit;
    if (index < 0 || custom_index > 0xffff)
        return -1;

    if (index == custom_index)
    {
        NCNN_LOGE("overwrite built-in layer type %d", index);
        set_overwrite(d->overwrite_builtin_layer_registry, 0, index, creator, destroyer, userdata);
        return 0;
    }

    if ((size_t)custom_index < d->custom_layer_registry.size() && d->custom_layer_registry[custom_index].creator)
        NCNN_LOGE("overwrite existing custom layer index %d", custom_index);
    // set_entry overwrites the name, so a name from an earlier registration is copied first.
    // Without it, text graphs could no longer find this type. The copy must be separate, as the
    // entry it comes from is about to be written.
    std::string keep = (size_t)custom_index < d->custom_layer_registry.size() ? d->custom_layer_registry[custom_index].name : "";
    set_entry(d->custom_layer_registry, custom_index, keep.c_str(), custom_index, creator, destroyer, userdata);
    return 0;
}

// how a layer made by the registries is to be freed
static std::pair<layer_destroyer_func, void*> destroyer_of(const std::vector<RegisteredLayer>& registry, int at)
{
    // No entry means a null destroyer, and clear_graph then uses delete.
    if (at < 0 || at >= (int)registry.size())
        return std::make_pair((layer_destroyer_func)0, (void*)0);
    return std::make_pair(registry[at].destroyer, registry[at].userdata);
}

// Reads a text graph: magic number, layer and blob counts, then for each layer its type, name,
// blob counts, blob names and parameters. The old graph is dropped first, so a failed load leaves
// an empty net, not the previous one. Errors inside the loop set ret and leave it, so that they
// all pass through finish_graph, which frees the layers added so far. The earlier returns have
// nothing to free.
int Net::load_param(const DataReader& dr)
{
    d->clear_graph();

    // no GPU compute path: run on the CPU, as with no usable device
    opt.use_vulkan_compute = false;

    const std::string src = label("graph", d->param_source);

    int magic = 0;
    if (dr.scan("%d", &magic) != 1)
    {
        NCNN_LOGE("parse magic failed");
        NCNN_LOGE("%s: empty or not a network graph", src.c_str());
        return -1;
    }
    if (magic != GRAPH_MAGIC)
    {
        NCNN_LOGE("param is too old, please regenerate");
        NCNN_LOGE("%s: magic number %d, expected %d", src.c_str(), magic, GRAPH_MAGIC);
        return -1;
    }

    int layer_count = 0;
    int blob_count = 0;
    if (dr.scan("%d", &layer_count) != 1)
    {
        NCNN_LOGE("parse layer_count failed");
        NCNN_LOGE("%s: no layer count after the magic number", src.c_str());
        return -1;
    }
    if (dr.scan("%d", &blob_count) != 1)
    {
        NCNN_LOGE("parse blob_count failed");
        NCNN_LOGE("%s: no blob count after the layer count", src.c_str());
        return -1;
    }
    if (!counts_valid(layer_count, blob_count, src))
        return -1;

    int ret = 0;
    ParamDict pd;
    // the first blob of each name; a repeated top name makes a new blob that
    // lookups by name never find
    std::unordered_map<std::string, int> blob_by_name;

    // Nothing is sized from the counts: the vectors grow as the file is read,
    // so a huge count in a short file ends at the file's end.
    for (int i = 0; i < layer_count && ret == 0; i++)
    {
        // The size goes with the 255 in the scan format, which leaves one byte for the terminator.
        // Change them together.
        char layer_type[256];
        char layer_name[256];
        int bottom_count = 0;
        int top_count = 0;
        const char* missing = 0;
        if (dr.scan("%255s", layer_type) != 1)
            missing = "layer_type";
        else if (dr.scan("%255s", layer_name) != 1)
            missing = "layer_name";
        else if (dr.scan("%d", &bottom_count) != 1)
            missing = "bottom_count";
        else if (dr.scan("%d", &top_count) != 1)
            missing = "top_count";
        if (missing)
        {
            NCNN_LOGE("parse %s failed", missing);
            NCNN_LOGE("%s: layer %d of %d is missing or cut short (no %s)", src.c_str(), i, layer_count, missing);
            ret = -1;
            break;
        }
        if (bottom_count < 0 || top_count < 0)
        {
            NCNN_LOGE("%s: layer %d %s has bottom_count %d and top_count %d", src.c_str(), i, layer_name, bottom_count, top_count);
            ret = -1;
            break;
        }

        std::pair<layer_destroyer_func, void*> destroyer((layer_destroyer_func)0, (void*)0);
        // The order of the lookups matters: a registered replacement wins over the built-in type,
        // and custom types come last. The destroyer is noted from the same entry as the creator,
        // so the layer is freed by the code that made it.
        Layer* layer = create_overwrite_builtin_layer(layer_type);
        if (layer)
        {
            destroyer = destroyer_of(d->overwrite_builtin_layer_registry, find_overwrite(d->overwrite_builtin_layer_registry, layer_to_index(layer_type)));
        }
        else
        {
            layer = create_layer_cpu(layer_type);
            if (!layer)
            {
                layer = create_custom_layer(layer_type);
                if (layer)
                    destroyer = destroyer_of(d->custom_layer_registry, custom_layer_to_index(layer_type));
            }
        }
        if (!layer)
        {
            NCNN_LOGE("layer %s not exists or registered", layer_type);
            NCNN_LOGE("%s: layer %d %s has an unknown type %s", src.c_str(), i, layer_name, layer_type);
            ret = -1;
            break;
        }
        // From here the net owns the layer, so any later error can simply leave the loop and
        // clear_graph will free it.
        d->add_layer(layer, destroyer.first, destroyer.second);

        layer->type = layer_type;
        layer->name = layer_name;

        for (int j = 0; j < bottom_count; j++)
        {
            char bottom_name[256];
            if (dr.scan("%255s", bottom_name) != 1)
            {
                NCNN_LOGE("parse bottom_name failed");
                NCNN_LOGE("%s: layer %d %s is cut short (input %d of %d)", src.c_str(), i, layer_name, j, bottom_count);
                ret = -1;
                break;
            }
            // Bottoms are resolved before this layer's own tops are added, so a layer can read
            // only what earlier layers made. The file order is therefore a valid running order,
            // and forward_layer can never meet a cycle.
            std::unordered_map<std::string, int>::const_iterator it = blob_by_name.find(bottom_name);
            if (it == blob_by_name.end())
            {
                NCNN_LOGE("%s: layer %d %s reads blob %s, which no earlier layer produces", src.c_str(), i, layer_name, bottom_name);
                ret = -1;
                break;
            }
            d->blobs[it->second].consumer = i;
            layer->bottoms.push_back(it->second);
        }
        if (ret != 0)
            break;

        for (int j = 0; j < top_count; j++)
        {
            char blob_name[256];
            if (dr.scan("%255s", blob_name) != 1)
            {
                NCNN_LOGE("parse blob_name failed");
                NCNN_LOGE("%s: layer %d %s is cut short (output %d of %d)", src.c_str(), i, layer_name, j, top_count);
                ret = -1;
                break;
            }
            // With blob_count 3 the fourth top is refused at once, before it is stored.
            if ((int)d->blobs.size() >= blob_count)
            {
                NCNN_LOGE("%s: layer %d %s makes more blobs than blob_count %d", src.c_str(), i, layer_name, blob_count);
                ret = -1;
                break;
            }
            int blob_index = (int)d->blobs.size();
            d->blobs.push_back(Blob());
            d->blobs[blob_index].name = blob_name;
            d->blobs[blob_index].producer = i;
            blob_by_name.insert(std::make_pair(std::string(blob_name), blob_index));
            layer->tops.push_back(blob_index);
        }
        if (ret != 0)
            break;

        if (pd.load_param(dr) != 0)
        {
            NCNN_LOGE("ParamDict load_param %d %s failed", i, layer->name.c_str());
            NCNN_LOGE("%s: bad parameters on layer %d %s", src.c_str(), i, layer_name);
            ret = -1;
            break;
        }

        // Shapes and featmask are in place before the layer reads its parameters, so it can use
        // them there.
        apply_shape_hints(pd, layer, d->blobs);
        layer->featmask = pd.get(31, 0);

        if (layer->load_param(pd) != 0)
        {
            NCNN_LOGE("layer load_param %d %s failed", i, layer->name.c_str());
            NCNN_LOGE("%s: layer %d %s (%s) refused its parameters", src.c_str(), i, layer_name, layer_type);
            ret = -1;
            break;
        }
        // Comes after the layer's load_param, so that a one_blob_only flag changed by the
        // parameters is the one that counts.
        ret = check_layer_blobs(layer, i, src);
    }

    if (ret == 0)
    {
        // Any token left over means layer_count is too small. Without this test such a graph could
        // load with its tail missing.
        char extra[256];
        if (dr.scan("%255s", extra) == 1)
        {
            NCNN_LOGE("%s: more layers follow than layer_count %d (next: %s)", src.c_str(), layer_count, extra);
            ret = -1;
        }
    }

    return d->finish_graph(ret, blob_count, src);
}

// Reads the binary form of the graph: ints in the machine's own byte order instead of text, and
// blob indexes instead of names. Errors take the same way out as in the text reader. Data after
// the last layer is left unread, so something else may follow in the same buffer.
int Net::load_param_bin(const DataReader& dr)
{
    d->clear_graph();

    opt.use_vulkan_compute = false;

    const std::string src = label("graph", d->param_source);

    int magic = 0;
    if (dr.read(&magic, sizeof(int)) != sizeof(int))
    {
        NCNN_LOGE("read magic failed");
        NCNN_LOGE("%s: empty or not a binary network graph", src.c_str());
        return -1;
    }
    if (magic != GRAPH_MAGIC)
    {
        NCNN_LOGE("param is too old, please regenerate");
        NCNN_LOGE("%s: magic number %d, expected %d", src.c_str(), magic, GRAPH_MAGIC);
        return -1;
    }

    int layer_count = 0;
    int blob_count = 0;
    if (dr.read(&layer_count, sizeof(int)) != sizeof(int))
    {
        NCNN_LOGE("read layer_count failed");
        return -1;
    }
    if (dr.read(&blob_count, sizeof(int)) != sizeof(int))
    {
        NCNN_LOGE("read blob_count failed");
        return -1;
    }
    if (!counts_valid(layer_count, blob_count, src))
        return -1;

    int ret = 0;
    ParamDict pd;
    for (int i = 0; i < layer_count && ret == 0; i++)
    {
        int header[3]; // typeindex, bottom_count, top_count
        static const char* const header_names[3] = {"typeindex", "bottom_count", "top_count"};
        for (int k = 0; k < 3 && ret == 0; k++)
        {
            if (dr.read(&header[k], sizeof(int)) != sizeof(int))
            {
                NCNN_LOGE("read %s failed", header_names[k]);
                NCNN_LOGE("%s: layer %d of %d is missing or cut short", src.c_str(), i, layer_count);
                ret = -1;
            }
        }
        if (ret != 0)
            break;
        int typeindex = header[0];
        int bottom_count = header[1];
        int top_count = header[2];
        if (bottom_count < 0 || top_count < 0)
        {
            NCNN_LOGE("%s: layer %d has bottom_count %d and top_count %d", src.c_str(), i, bottom_count, top_count);
            ret = -1;
            break;
        }

        std::pair<layer_destroyer_func, void*> destroyer((layer_destroyer_func)0, (void*)0);
        Layer* layer = 0;
        // CustomBit separates two number ranges. With it, the rest is a position in the custom
        // registry; without it, the number is a built-in type, for which a registered replacement
        // is tried first.
        if (typeindex & LayerType::CustomBit)
        {
            int custom_index = typeindex & ~LayerType::CustomBit;
            layer = create_custom_layer(custom_index);
            if (layer)
                destroyer = destroyer_of(d->custom_layer_registry, custom_index);
        }
        else
        {
            layer = create_overwrite_builtin_layer(typeindex);
            if (layer)
                destroyer = destroyer_of(d->overwrite_builtin_layer_registry, find_overwrite(d->overwrite_builtin_layer_registry, typeindex));
            else
                layer = create_layer_cpu(typeindex);
        }
        if (!layer)
        {
            NCNN_LOGE("layer %d not exists or registered", typeindex);
            ret = -1;
            break;
        }
        d->add_layer(layer, destroyer.first, destroyer.second);

        for (int j = 0; j < bottom_count; j++)
        {
            int bottom_blob_index = -1;
            if (dr.read(&bottom_blob_index, sizeof(int)) != sizeof(int))
            {
                NCNN_LOGE("read bottom_blob_index failed");
                ret = -1;
                break;
            }
            // blobs holds only what earlier layers made, so the upper bound refuses forward
            // references as well as wild indexes.
            if (bottom_blob_index < 0 || bottom_blob_index >= (int)d->blobs.size())
            {
                NCNN_LOGE("%s: layer %d reads blob %d, which no earlier layer produces", src.c_str(), i, bottom_blob_index);
                ret = -1;
                break;
            }
            d->blobs[bottom_blob_index].consumer = i;
            layer->bottoms.push_back(bottom_blob_index);
        }
        if (ret != 0)
            break;

        // blobs are numbered in the order they are made
        for (int j = 0; j < top_count; j++)
        {
            int top_blob_index = -1;
            if (dr.read(&top_blob_index, sizeof(int)) != sizeof(int))
            {
                NCNN_LOGE("read top_blob_index failed");
                ret = -1;
                break;
            }
            // The stored index is a check, not a choice of place: with 3 blobs made so far, the
            // next top must be 3.
            if (top_blob_index != (int)d->blobs.size() || top_blob_index >= blob_count)
            {
                NCNN_LOGE("%s: layer %d makes blob %d, expected blob %d of blob_count %d", src.c_str(), i, top_blob_index, (int)d->blobs.size(), blob_count);
                ret = -1;
                break;
            }
            d->blobs.push_back(Blob());
            d->blobs[top_blob_index].producer = i;
            layer->tops.push_back(top_blob_index);
        }
        if (ret != 0)
            break;

        if (pd.load_param_bin(dr) != 0)
        {
            NCNN_LOGE("ParamDict load_param_bin %d failed", i);
            ret = -1;
            break;
        }

        apply_shape_hints(pd, layer, d->blobs);
        layer->featmask = pd.get(31, 0);

        if (layer->load_param(pd) != 0)
        {
            NCNN_LOGE("layer load_param %d failed", i);
            ret = -1;
            break;
        }
        ret = check_layer_blobs(layer, i, src);
    }

    // finish_graph also collects name pointers, which here lead to empty strings. They are dropped
    // below while the index lists stay, so callers address the blobs of a binary graph by index.
    ret = d->finish_graph(ret, blob_count, src);
    if (ret != 0)
        return ret;

    // binary graphs carry no names
    d->input_blob_names.clear();
    d->output_blob_names.clear();
    return 0;
}

// Gives each layer its weights and then its pipeline, in graph order. All layers draw from one
// reader, so the weights must be stored in that same order, and a layer that reads too much or too
// little shifts all those after it. On failure the pipelines are destroyed and model_ready stays
// false, but the graph is kept, so load_model can be called again.
int Net::load_model(const DataReader& dr)
{
    const std::string src = label("weights", d->model_source);

    if (d->layers.empty())
    {
        NCNN_LOGE("network graph not ready");
        NCNN_LOGE("%s: load the graph (load_param) before the weights", src.c_str());
        return -1;
    }

    // loading again replaces the weights and pipelines
    d->destroy_pipelines();

    // Layers read through mb, which reads through the counter, so the byte positions in the
    // messages below cover everything the layers took.
    CountingReader counter(dr);
    ModelBinFromDataReader mb(counter);
    for (size_t i = 0; i < d->layers.size(); i++)
    {
        Layer* layer = d->layers[i];

        if (layer->load_model(mb) != 0)
        {
            NCNN_LOGE("layer load_model %d %s failed", (int)i, layer->name.c_str());
            if (counter.short_read)
                NCNN_LOGE("%s ends after %zu bytes, inside the weights of layer %d %s (%s): it is shorter than the graph needs",
                          src.c_str(), counter.consumed, (int)i, layer->name.c_str(), layer->type.c_str());
            else
                NCNN_LOGE("%s: layer %d %s (%s) could not load its weights (at byte %zu)",
                          src.c_str(), (int)i, layer->name.c_str(), layer->type.c_str(), counter.consumed);
            d->destroy_pipelines();
            return -1;
        }

        // Counted before the call, so that a layer whose create_pipeline fails halfway also gets
        // its destroy_pipeline.
        d->pipelines_created = (int)i + 1;
        if (layer->create_pipeline(get_masked_option(opt, layer->featmask)) != 0)
        {
            NCNN_LOGE("layer create_pipeline %d %s failed", (int)i, layer->name.c_str());
            NCNN_LOGE("%s: layer %d %s (%s) could not be prepared", src.c_str(), (int)i, layer->name.c_str(), layer->type.c_str());
            d->destroy_pipelines();
            return -1;
        }
    }

    // extract refuses to run until this is set.
    d->model_ready = true;
    return 0;
}

int Net::load_param(FILE* fp)
{
    DataReaderFromStdio dr(fp);
    return load_param(dr);
}

int Net::load_param(const char* protopath)
{
    // Inside the lambda the FILE* overload is chosen. param_source holds the path while it runs,
    // which is how the path gets into the messages of the DataReader overload.
    return load_from_path(protopath, d->param_source, [this](FILE* fp) { return load_param(fp); });
}

int Net::load_param_mem(const char* _mem)
{
    const unsigned char* mem = (const unsigned char*)_mem;
    DataReaderFromMemory dr(mem);
    return load_param(dr);
}

int Net::load_param_bin(FILE* fp)
{
    DataReaderFromStdio dr(fp);
    return load_param_bin(dr);
}

int Net::load_param_bin(const char* protopath)
{
    return load_from_path(protopath, d->param_source, [this](FILE* fp) { return load_param_bin(fp); });
}

int Net::load_model(FILE* fp)
{
    DataReaderFromStdio dr(fp);
    return load_model(dr);
}

int Net::load_model(const char* modelpath)
{
    return load_from_path(modelpath, d->model_source, [this](FILE* fp) { return load_model(fp); });
}

// Expects a binary graph, not text. The result is the number of bytes used, measured by how far
// the reader moved mem, or 0 on failure. With graph and weights in one buffer, the weights start
// that many bytes in.
size_t Net::load_param(const unsigned char* _mem)
{
    const unsigned char* mem = _mem;
    DataReaderFromMemory dr(mem);
    if (load_param_bin(dr) != 0)
        return 0;
    return mem - _mem;
}

// Returns the bytes used, or 0 on failure. Where the reader lends its memory, layers may hold Mats
// that wrap this buffer, so it must stay valid as long as the net uses its weights.
size_t Net::load_model(const unsigned char* _mem)
{
    const unsigned char* mem = _mem;
    DataReaderFromMemory dr(mem);
    if (load_model(dr) != 0)
        return 0;
    return mem - _mem;
}

void Net::clear()
{
    d->clear_graph();
}

// The slots are counted now, so an extractor belongs to the graph loaded at this moment and should
// be made after load_param.
Extractor Net::create_extractor() const
{
    return Extractor(this, d->blobs.size());
}

const std::vector<int>& Net::input_indexes() const
{
    return d->input_blob_indexes;
}

const std::vector<int>& Net::output_indexes() const
{
    return d->output_blob_indexes;
}

// The pointers hold until the graph is cleared or loaded again. The list is empty for a binary
// graph.
const std::vector<const char*>& Net::input_names() const
{
    return d->input_blob_names;
}

const std::vector<const char*>& Net::output_names() const
{
    return d->output_blob_names;
}

const std::vector<Blob>& Net::blobs() const
{
    return d->blobs;
}

const std::vector<Layer*>& Net::layers() const
{
    return d->layers;
}

// The input and output lists are not rebuilt after an edit made through this reference, and the
// name lists point into these strings.
std::vector<Blob>& Net::mutable_blobs()
{
    return d->blobs;
}

std::vector<Layer*>& Net::mutable_layers()
{
    return d->layers;
}

// The first match wins, the same rule load_param applies to a repeated top name. On a miss the log
// lists the names of the network's inputs and outputs as ready-made calls.
int Net::find_blob_index_by_name(const char* name) const
{
    if (name)
    {
        for (size_t i = 0; i < d->blobs.size(); i++)
        {
            if (d->blobs[i].name == name)
                return (int)i;
        }
    }

    NCNN_LOGE("find_blob_index_by_name %s failed", name ? name : "(null)");
    NCNN_LOGE("Try");
    for (size_t i = 0; i < d->input_blob_names.size(); i++)
        NCNN_LOGE("    ex.input(\"%s\", in%d);", d->input_blob_names[i], (int)i);
    for (size_t i = 0; i < d->output_blob_names.size(); i++)
        NCNN_LOGE("    ex.extract(\"%s\", out%d);", d->output_blob_names[i], (int)i);
    return -1;
}

int Net::find_layer_index_by_name(const char* name) const
{
    if (name)
    {
        for (size_t i = 0; i < d->layers.size(); i++)
        {
            if (d->layers[i]->name == name)
                return (int)i;
        }
    }

    NCNN_LOGE("find_layer_index_by_name %s failed", name ? name : "(null)");
    return -1;
}

// Entries without a creator are gaps and are skipped. The result is the registry position, without
// CustomBit.
int Net::custom_layer_to_index(const char* type)
{
    for (size_t i = 0; i < d->custom_layer_registry.size(); i++)
    {
        if (d->custom_layer_registry[i].creator && d->custom_layer_registry[i].name == type)
            return (int)i;
    }
    return -1;
}

Layer* Net::create_custom_layer(const char* type)
{
    int index = custom_layer_to_index(type);
    if (index == -1)
        return 0;
    return create_custom_layer(index);
}

Layer* Net::create_overwrite_builtin_layer(const char* type)
{
    int typeindex = layer_to_index(type);
    if (typeindex == -1)
        return 0;
    return create_overwrite_builtin_layer(typeindex);
}

// a layer from a registry entry, stamped with its type and user data
static Layer* create_registered(const RegisteredLayer& e, int typeindex)
{
    if (!e.creator)
        return 0;
    Layer* layer = e.creator(e.userdata);
    if (!layer)
        return 0;
    layer->typeindex = typeindex;
    layer->userdata = e.userdata;
    return layer;
}

Layer* Net::create_custom_layer(int index)
{
    if (index < 0 || index >= (int)d->custom_layer_registry.size())
        return 0;
    // CustomBit is put back so that custom index 0 and built-in type 0 stay distinct in the
    // layer's typeindex.
    return create_registered(d->custom_layer_registry[index], LayerType::CustomBit | index);
}

Layer* Net::create_overwrite_builtin_layer(int typeindex)
{
    int at = find_overwrite(d->overwrite_builtin_layer_registry, typeindex);
    if (at == -1)
        return 0;
    return create_registered(d->overwrite_builtin_layer_registry[at], typeindex);
}

// ---- running the graph ----

int NetPrivate::missing_blob(int blob_index) const
{
    // Only the message depends on the producer. The result is always -1, so callers can return it
    // directly.
    int producer = blobs[blob_index].producer;
    if (producer >= 0 && is_input_layer(producer))
        NCNN_LOGE("blob %s is a network input and was given no data (Extractor::input)", blobs[blob_index].name.c_str());
    else
        NCNN_LOGE("blob %s has no producing layer", blobs[blob_index].name.c_str());
    return -1;
}

// Makes every missing bottom of the layer, in bottom order, and then runs it.
// An explicit stack instead of recursion: graphs may be thousands deep.
int NetPrivate::forward_layer(int layer_index, std::vector<Mat>& blob_mats, const Option& opt) const
{
    struct Frame
    {
        // next_bottom tells a frame where to go on when it is back on top after a producer has
        // run.
        int layer;
        size_t next_bottom;
    };
    std::vector<Frame> stack;
    Frame first = {layer_index, 0};
    stack.push_back(first);

    while (!stack.empty())
    {
        // push_back may move the frames and end this reference, so the loop starts over right
        // after a push. That is also why next_bottom is advanced before it.
        Frame& frame = stack.back();
        const Layer* layer = layers[frame.layer];
        if (frame.next_bottom < layer->bottoms.size())
        {
            int bottom = layer->bottoms[frame.next_bottom++];
            // dims 0 marks an empty slot. A filled one may come from input, from an earlier
            // extract, or from a producer that made several tops in one run.
            if (blob_mats[bottom].dims != 0)
                continue;
            int producer = blobs[bottom].producer;
            if (producer < 0 || is_input_layer(producer))
                return missing_blob(bottom);
            Frame next = {producer, 0};
            stack.push_back(next);
            continue;
        }

        // All bottoms are filled by now. If layer 3 needs empty blobs of layers 1 and 2, and those
        // can run at once, the stack goes 3, then 3 1, back to 3, then 3 2, back to 3, and the
        // layers run as 1, 2, 3.
        int ret = do_forward_layer(frame.layer, blob_mats, opt);
        if (ret != 0)
            return ret;
        stack.pop_back();
    }
    return 0;
}

// The bottom as the layer gets it: its own copy when it will work in place on
// storage that someone else still sees (shared, external, or needed later),
// and unpacked to elempack 1.
int NetPrivate::prepare_bottom(int blob_index, int layer_index, bool inplace, std::vector<Mat>& blob_mats, const Option& lopt, Mat& bottom) const
{
    const Mat& ref = blob_mats[blob_index];
    // Must be tested before bottom takes a reference and raises the count. A count of 1 means that
    // this slot alone holds the storage; a null refcount means memory the Mat does not own. A
    // tensor returned by extract, a caller's input or a copied Extractor that still shares the
    // storage raises the count and so forces the clone.
    bool exclusive = ref.refcount && *ref.refcount == 1 && released_after(blob_index, layer_index, lopt);
    if (inplace && !exclusive && !ref.empty())
    {
        bottom = ref.clone(lopt.blob_allocator);
        if (bottom.empty())
            return -100;
    }
    else
    {
        bottom = ref;
    }

    if (bottom.elempack != 1 && !bottom.empty())
    {
        Mat unpacked;
        // For example, a one-dimensional tensor of 2 elements with elempack 4 becomes 8 elements
        // with elempack 1. The result is new storage, so the slot keeps its packed tensor.
        convert_packing(bottom, unpacked, 1, lopt);
        if (unpacked.empty())
            return -100;
        bottom = unpacked;
    }
    return 0;
}

int NetPrivate::do_forward_layer(int layer_index, std::vector<Mat>& blob_mats, const Option& opt) const
{
    const Layer* layer = layers[layer_index];
    if (layer->type == "Input")
        return 0;

    Option lopt = get_masked_option(opt, layer->featmask);
    // Working in place is kept to light mode. Otherwise inputs stay in their slots for later
    // extract calls, and the layer writes to a separate top.
    bool inplace = lopt.lightmode && layer->support_inplace;

    if (layer->one_blob_only)
    {
        int bottom_index = layer->bottoms[0];
        int top_index = layer->tops[0];

        Mat bottom;
        int ret = prepare_bottom(bottom_index, layer_index, inplace, blob_mats, lopt, bottom);
        if (ret != 0)
            return ret;

        if (inplace)
        {
            ret = layer->forward_inplace(bottom, lopt);
            if (ret != 0)
                return ret;
            blob_mats[top_index] = bottom;
        }
        else
        {
            Mat top;
            ret = layer->forward(bottom, top, lopt);
            if (ret != 0)
                return ret;
            blob_mats[top_index] = top;
        }

        // After in-place work both slots may share one storage. The release drops only the
        // bottom's reference, and the data lives on in the top.
        if (released_after(bottom_index, layer_index, lopt))
            blob_mats[bottom_index].release();
        return 0;
    }

    // If an in-place layer lists the same blob twice, each entry still gets its own storage:
    // holding it for the first raises the count to 2, so the second is cloned.
    std::vector<Mat> bottoms(layer->bottoms.size());
    for (size_t i = 0; i < layer->bottoms.size(); i++)
    {
        int ret = prepare_bottom(layer->bottoms[i], layer_index, inplace, blob_mats, lopt, bottoms[i]);
        if (ret != 0)
            return ret;
    }

    if (inplace)
    {
        int ret = layer->forward_inplace(bottoms, lopt);
        if (ret != 0)
            return ret;
        // Both sizes are tested because the layer works on the vector itself and may change its
        // length.
        for (size_t i = 0; i < layer->tops.size() && i < bottoms.size(); i++)
            blob_mats[layer->tops[i]] = bottoms[i];
    }
    else
    {
        std::vector<Mat> tops(layer->tops.size());
        int ret = layer->forward(bottoms, tops, lopt);
        if (ret != 0)
            return ret;
        for (size_t i = 0; i < layer->tops.size() && i < tops.size(); i++)
            blob_mats[layer->tops[i]] = tops[i];
    }

    // This cannot be merged into the loop that prepares the bottoms: a blob listed twice must
    // still be filled when its second entry is prepared.
    for (size_t i = 0; i < layer->bottoms.size(); i++)
    {
        if (released_after(layer->bottoms[i], layer_index, lopt))
            blob_mats[layer->bottoms[i]].release();
    }
    return 0;
}

// ---- Extractor ----

class ExtractorPrivate
{
public:
    // Not owned: the net must outlive its extractors.
    const Net* net;
    // One slot per blob of the net, under the same index, holding given inputs and computed
    // results alike.
    std::vector<Mat> blob_mats;
    Option opt;
};

Extractor::Extractor(const Net* _net, size_t blob_count)
    : d(new ExtractorPrivate)
{
    d->net = _net;
    d->blob_mats.resize(blob_count);
    // This is a copy, so later changes to net.opt do not reach this extractor, and its own setters
    // leave the net alone.
    d->opt = _net->opt;
}

Extractor::~Extractor()
{
    delete d;
}

// The copied Mats share their storage with the originals. The reference count test in
// prepare_bottom keeps an in-place layer of one extractor from writing into the blobs of the
// other.
Extractor::Extractor(const Extractor& rhs)
    : d(new ExtractorPrivate(*rhs.d))
{
}

Extractor& Extractor::operator=(const Extractor& rhs)
{
    if (this != &rhs)
        *d = *rhs.d;
    return *this;
}

void Extractor::clear()
{
    // Given inputs go as well and must be set again before the next run. The number of slots
    // stays, so the extractor can be reused.
    for (size_t i = 0; i < d->blob_mats.size(); i++)
        d->blob_mats[i].release();
}

void Extractor::set_light_mode(bool enable)
{
    // Takes effect on layers run from now on; blobs already released stay empty until something
    // needs them again.
    d->opt.lightmode = enable;
}

void Extractor::set_blob_allocator(Allocator* allocator)
{
    // Only the pointer is kept, so the allocator has to outlive the tensors made with it.
    d->opt.blob_allocator = allocator;
}

void Extractor::set_workspace_allocator(Allocator* allocator)
{
    d->opt.workspace_allocator = allocator;
}

int Extractor::input(const char* blob_name, const Mat& in)
{
    int blob_index = d->net->find_blob_index_by_name(blob_name);
    if (blob_index == -1)
        return -1;
    return input(blob_index, in);
}

int Extractor::extract(const char* blob_name, Mat& feat, int type)
{
    int blob_index = d->net->find_blob_index_by_name(blob_name);
    if (blob_index == -1)
    {
        feat = Mat();
        return -1;
    }
    return extract(blob_index, feat, type);
}

// Any blob can be given, not only a network input: a filled slot is taken as it is and its
// producer does not run. Results computed from an earlier input are not dropped here, so call
// clear first when starting on new data. An empty Mat leaves the slot counted as missing.
int Extractor::input(int blob_index, const Mat& in)
{
    if (blob_index < 0 || blob_index >= (int)d->blob_mats.size())
        return -1;
    d->blob_mats[blob_index] = in;
    return 0;
}

// Returns the blob from its slot if it is there, and otherwise runs its producer with everything
// that one still lacks. feat may share storage with the slot. On each failure feat is emptied, so
// a caller cannot mistake an old tensor for a result.
int Extractor::extract(int blob_index, Mat& feat, int type)
{
    const NetPrivate* net = d->net->d;
    if (blob_index < 0 || blob_index >= (int)d->blob_mats.size())
    {
        feat = Mat();
        return -1;
    }
    // The size test catches an extractor made before a graph with another number of blobs was
    // loaded, whose slots would no longer match the indexes.
    if (!net->model_ready || d->blob_mats.size() != net->blobs.size())
    {
        NCNN_LOGE("extract: the network is not loaded (load_param and load_model must both succeed first)");
        feat = Mat();
        return -1;
    }

    if (d->blob_mats[blob_index].dims == 0)
    {
        // A blob without a producer, or one made by an Input layer, cannot be computed, so an
        // empty slot is an error at this point.
        int producer = net->blobs[blob_index].producer;
        int ret = producer < 0 || net->is_input_layer(producer)
                  ? net->missing_blob(blob_index)
                  : net->forward_layer(producer, d->blob_mats, d->opt);
        if (ret != 0)
        {
            feat = Mat();
            return ret;
        }
    }

    Mat out = d->blob_mats[blob_index];
    // Type 0 asks for plain layout, and any other value returns the tensor as stored. Only the
    // returned tensor is unpacked; the slot stays as it is for layers that run later.
    if (type == 0 && out.elempack != 1 && !out.empty())
    {
        Mat unpacked;
        convert_packing(out, unpacked, 1, d->opt);
        if (unpacked.empty())
        {
            feat = Mat();
            return -100;
        }
        out = unpacked;
    }
    feat = out;
    return 0;
}

} // namespace ncnn
