// Running a loaded network: lazy evaluation, the blob cache, light mode and
// the errors of Extractor. The graph uses small probe layers that count their
// runs, so that what ran (and with which options) can be seen.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "datareader.h"
#include "net.h"
#include "test_allocators.h"

namespace {

// what the probe layers saw, by layer name
struct Probe
{
    // Tests read these maps with operator[], which inserts a zero for a name not yet there. A
    // layer that never ran therefore compares equal to 0 without a separate lookup.
    std::map<std::string, int> runs;
    // Holds the thread count of the latest run only, since each run overwrites the entry.
    std::map<std::string, int> threads;
};

// x + 0=value; 1=1 makes it work in place
class AddConst : public ncnn::Layer
{
public:
    // With one_blob_only set, the network calls the overloads that take a single Mat in and out.
    // Without it the vector overloads would be called, and this class does not define them.
    AddConst()
    {
        one_blob_only = true;
    }

    // Both parameters have defaults: a graph line without them adds 1 and works out of place. The
    // in-place flag is read per layer, so one graph can mix both kinds.
    virtual int load_param(const ncnn::ParamDict& pd)
    {
        value = pd.get(0, 1.f);
        support_inplace = pd.get(1, 0) != 0;
        return 0;
    }

    // Works on a clone, so the input blob stays as it was for its other readers. The clone comes
    // from opt.blob_allocator, which lets an allocator that counts see it as a blob.
    virtual int forward(const ncnn::Mat& bottom, ncnn::Mat& top, const ncnn::Option& opt) const
    {
        top = bottom.clone(opt.blob_allocator);
        // An empty clone means the allocation failed or the input was empty. -100 is the code ncnn
        // layers return for that, and the run is not counted.
        if (top.empty())
            return -100;
        return add(top, opt);
    }

    // Overwrites the Mat it is given. The caller must make sure first that nobody else still reads
    // that storage, which is what several tests below check.
    virtual int forward_inplace(ncnn::Mat& bottom_top, const ncnn::Option& opt) const
    {
        return add(bottom_top, opt);
    }

private:
    // Shared by both forward paths, so a run is counted once whichever path was taken. The method
    // is const but can still update the probe, because it reaches it through the userdata pointer
    // given at registration.
    int add(ncnn::Mat& m, const ncnn::Option& opt) const
    {
        Probe* probe = (Probe*)userdata;
        probe->runs[name]++;
        probe->threads[name] = opt.num_threads;
        // The loop below treats the data as plain floats, one per element. A packed tensor that
        // was not unpacked first is refused here, after the run has been counted.
        if (m.elempack != 1)
            return -1;
        // Goes channel by channel, since the step between channels can be larger than w * h * d
        // and one flat loop would then run into padding.
        for (int q = 0; q < m.c; q++)
        {
            float* p = m.channel(q);
            for (int i = 0; i < m.w * m.h * m.d; i++)
                p[i] += value;
        }
        return 0;
    }

    float value;
};

// a + b, elementwise
class Add2 : public ncnn::Layer
{
public:
    // Leaves one_blob_only at its default, so the network passes vectors: two bottoms in the order
    // of the graph line and one top.
    virtual int forward(const std::vector<ncnn::Mat>& bottoms, std::vector<ncnn::Mat>& tops, const ncnn::Option& opt) const
    {
        Probe* probe = (Probe*)userdata;
        probe->runs[name]++;
        const ncnn::Mat& a = bottoms[0];
        const ncnn::Mat& b = bottoms[1];
        ncnn::Mat& top = tops[0];
        // The sum goes to new storage, so neither input is changed. Shape comes from the first
        // input alone; the second must match it, as the loops index both with the same sizes.
        top.create_like(a, opt.blob_allocator);
        if (top.empty())
            return -100;
        for (int q = 0; q < a.c; q++)
        {
            const float* pa = a.channel(q);
            const float* pb = b.channel(q);
            float* out = top.channel(q);
            for (int i = 0; i < a.w * a.h * a.d; i++)
                out[i] = pa[i] + pb[i];
        }
        return 0;
    }
};

// The argument is the registered userdata. It is ignored here because the layer reads the same
// pointer from its own userdata member when it runs.
ncnn::Layer* create_add_const(void*)
{
    return new AddConst;
}

ncnn::Layer* create_add2(void*)
{
    return new Add2;
}

// in -> a = in+1 (in place) -> b = a+10 (in place) -> c = b+100 -> d = a + c
//    -> e = in+1000 (in place), a branch nothing else needs
// `a` has two readers and no Split, so in-place b must not spoil it for d.
const char* kGraph =
    "7767517\n"
    "6 6\n"
    "Input    in 0 1 in 0=3 1=2 2=2\n"
    "AddConst a  1 1 in a 0=1.0 1=1\n"
    "AddConst b  1 1 a b 0=10.0 1=1\n"
    "AddConst c  1 1 b c 0=100.0\n"
    "AddConst e  1 1 in e 0=1000.0 1=1\n"
    "Add2     d  2 1 a c d\n";

// the probe layers have no weights; loading still prepares their pipelines
int load_no_weights(ncnn::Net& net)
{
    static const unsigned char nothing[4] = {0, 0, 0, 0};
    // The reader takes this pointer by reference and moves it as it reads, so it has to be a
    // variable of its own and not the array.
    const unsigned char* p = nothing;
    ncnn::DataReaderFromMemory dr(p);
    return net.load_model(dr);
}

using support::CountingAllocator;

// GoogleTest builds a new fixture for each test, so every test starts with an unused network and
// run counts of zero.
class ExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before any extractor exists, because an extractor copies the options when it is
        // created. LayersRunWithTheOptionsCopiedAtCreation relies on the value 2.
        net.opt.num_threads = 2;
        // Registration has to come before the graph is loaded: the parser looks up each layer type
        // by name and would not find these two.
        net.register_custom_layer("AddConst", create_add_const, 0, &probe);
        net.register_custom_layer("Add2", create_add2, 0, &probe);
        ASSERT_EQ(0, net.load_param_mem(kGraph));
        ASSERT_EQ(0, load_no_weights(net));
        input = make_input();
    }

    // Element i of channel q is q * 6 + i, so the values run from 0 to 11 and no two are equal. A
    // swapped channel or a shifted element therefore shows up in holds().
    static ncnn::Mat make_input()
    {
        ncnn::Mat m(3, 2, 2);
        for (int q = 0; q < m.c; q++)
        {
            float* p = m.channel(q);
            for (int i = 0; i < 6; i++)
                p[i] = (float)(q * 6 + i);
        }
        return m;
    }

    // every element equals input*scale + offset
    static ::testing::AssertionResult holds(const ncnn::Mat& m, float scale, float offset)
    {
        // The shape is checked first because the loops below read exactly two channels of six
        // floats.
        if (m.dims != 3 || m.w != 3 || m.h != 2 || m.c != 2 || m.elempack != 1)
            return ::testing::AssertionFailure() << "shape dims=" << m.dims << " " << m.w << "x" << m.h << "x" << m.c;
        for (int q = 0; q < m.c; q++)
        {
            const float* p = m.channel(q);
            for (int i = 0; i < 6; i++)
            {
                // Scale counts how many times the input enters the blob, offset sums the
                // constants. For d = a + c an input of 7 gives (7 + 1) + (7 + 111) = 126, which is
                // 7 * 2 + 112. These are small whole numbers that a float holds exactly, so the
                // comparison needs no tolerance.
                float want = (q * 6 + i) * scale + offset;
                if (p[i] != want)
                    return ::testing::AssertionFailure() << "channel " << q << " [" << i << "] = " << p[i] << ", want " << want;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Declared before net so that it is destroyed after it: the layers in net keep a raw pointer
    // to this object.
    Probe probe;
    ncnn::Net net;
    ncnn::Mat input;
};

TEST_F(ExtractorTest, RunsOnlyTheLayersTheBlobNeeds)
{
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(0, ex.input("in", input));
    ncnn::Mat c;
    // The chain to c adds 1, 10 and 100, hence the offset 111. Neither d nor e lies on the way,
    // and their counts must stay at zero.
    ASSERT_EQ(0, ex.extract("c", c));
    EXPECT_TRUE(holds(c, 1, 111));
    EXPECT_EQ(1, probe.runs["a"]);
    EXPECT_EQ(1, probe.runs["b"]);
    EXPECT_EQ(1, probe.runs["c"]);
    EXPECT_EQ(0, probe.runs["d"]);
    EXPECT_EQ(0, probe.runs["e"]);
}

TEST_F(ExtractorTest, RepeatedExtractionReusesTheCachedBlob)
{
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(0, ex.input("in", input));
    ncnn::Mat first, second;
    ASSERT_EQ(0, ex.extract("d", first));
    ASSERT_EQ(0, ex.extract("d", second));
    EXPECT_TRUE(holds(second, 2, 112));
    // Equal data pointers show that the second call handed out the cached storage, not a
    // recomputed or copied blob. The run counts below confirm it for the layers before d.
    EXPECT_EQ(first.data, second.data);
    for (const char* layer : {"a", "b", "c", "d"})
        EXPECT_EQ(1, probe.runs[layer]) << layer;
}

// A late blob then an early one gives what the other order gives, in both
// modes; in-place layers never touch the caller's input or a blob already
// handed out.
TEST_F(ExtractorTest, ExtractionOrderDoesNotChangeResults)
{
    // Light mode may drop a blob once its readers have run, while the other mode keeps it. The
    // results have to agree even so.
    for (bool light : {true, false})
    {
        SCOPED_TRACE(light ? "light mode" : "light mode off");
        const ncnn::Mat pristine = make_input();

        ncnn::Extractor late_first = net.create_extractor();
        late_first.set_light_mode(light);
        ASSERT_EQ(0, late_first.input("in", input));
        ncnn::Mat d1, a1, e1;
        ASSERT_EQ(0, late_first.extract("d", d1));
        // By now d has been computed from a, so light mode may have released a. Asking for it
        // again must still give in + 1, not the value that in-place b made of it.
        ASSERT_EQ(0, late_first.extract("a", a1));
        ASSERT_EQ(0, late_first.extract("e", e1));

        ncnn::Extractor early_first = net.create_extractor();
        early_first.set_light_mode(light);
        ASSERT_EQ(0, early_first.input("in", input));
        ncnn::Mat a2, d2, e2;
        // The caller now holds a2 while b and d are still to run. If b added its 10 to the shared
        // storage, a2 would show an offset of 11 and d2 one of 122.
        ASSERT_EQ(0, early_first.extract("a", a2));
        ASSERT_EQ(0, early_first.extract("e", e2));
        ASSERT_EQ(0, early_first.extract("d", d2));

        EXPECT_TRUE(holds(d1, 2, 112));
        EXPECT_TRUE(holds(d2, 2, 112));
        EXPECT_TRUE(holds(a1, 1, 1));
        EXPECT_TRUE(holds(a2, 1, 1));
        EXPECT_TRUE(holds(e1, 1, 1000));
        EXPECT_TRUE(holds(e2, 1, 1000));
        EXPECT_TRUE(holds(input, 1, 0)) << "the caller's input was written";
        EXPECT_TRUE(holds(pristine, 1, 0));
    }
}

TEST_F(ExtractorTest, ExternalInputIsNotWrittenInPlace)
{
    // caller-owned storage laid out with the channel step the tensor expects
    ncnn::Mat shape(3, 2, 2);
    // Sized by cstep and not by w * h, because the wrapped tensor finds channel 1 at cstep floats
    // from the start.
    std::vector<float> storage(shape.cstep * 2, 0.f);
    for (int q = 0; q < 2; q++)
        for (int i = 0; i < 6; i++)
            storage[shape.cstep * q + i] = (float)(q * 6 + i);
    ncnn::Mat external(3, 2, 2, storage.data());
    // A Mat around foreign memory has no reference count. A test for a count of one cannot tell
    // that the caller still owns the data, so this case needs its own protection from in-place
    // layers.
    ASSERT_EQ(nullptr, external.refcount);

    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(0, ex.input("in", external));
    ncnn::Mat e;
    // Layer e works in place and reads the input directly, so a missing copy would add 1000 to the
    // caller's storage.
    ASSERT_EQ(0, ex.extract("e", e));
    EXPECT_TRUE(holds(e, 1, 1000));
    EXPECT_TRUE(holds(external, 1, 0));
}

TEST_F(ExtractorTest, LightModeKeepsOnlyWhatLaterLayersNeed)
{
    // Declared outside the inner scopes because the blobs are returned to it when the extractor
    // and d are destroyed. The zero checks after each scope rely on that.
    CountingAllocator blobs;
    {
        ncnn::Extractor ex = net.create_extractor();
        ex.set_blob_allocator(&blobs);
        ASSERT_EQ(0, ex.input("in", input));
        ncnn::Mat d;
        ASSERT_EQ(0, ex.extract("d", d));
        // The caller's d and any cached d share one allocation and count once. The input was
        // allocated in SetUp without this allocator and does not count at all.
        EXPECT_EQ(1, blobs.live()) << "intermediates a, b and c should be gone";
    }
    EXPECT_EQ(0, blobs.live());
    {
        ncnn::Extractor ex = net.create_extractor();
        // With light mode off, a has to survive next to b, so in-place b gets a copy of its own.
        // That makes four allocations; e never runs and adds none.
        ex.set_light_mode(false);
        ex.set_blob_allocator(&blobs);
        ASSERT_EQ(0, ex.input("in", input));
        ncnn::Mat d;
        ASSERT_EQ(0, ex.extract("d", d));
        EXPECT_EQ(4, blobs.live()) << "a, b, c and d stay cached";
    }
    EXPECT_EQ(0, blobs.live());
}

TEST_F(ExtractorTest, UnknownBlobNameIsReportedAndLeavesDestinationEmpty)
{
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(0, ex.input("in", input));

    // Starts out filled, so the checks for an empty result prove that the failed call cleared it.
    ncnn::Mat out = make_input();
    ::testing::internal::CaptureStderr();
    int ret = ex.extract("nope", out);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, ret);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(0, out.dims);
    // The hint names the network's inputs and the blobs no layer reads. They appear in graph
    // order, which is why e comes before d.
    EXPECT_EQ("find_blob_index_by_name nope failed\n"
              "Try\n"
              "    ex.input(\"in\", in0);\n"
              "    ex.extract(\"e\", out0);\n"
              "    ex.extract(\"d\", out1);\n",
              err);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, ex.input("nope", input));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("find_blob_index_by_name nope failed"));

    // The graph has six blobs, so valid indices are 0 to 5. Both ends of the range are tried.
    EXPECT_EQ(-1, ex.extract(99, out));
    EXPECT_EQ(-1, ex.extract(-1, out));
    EXPECT_EQ(-1, ex.input(99, input));
}

TEST_F(ExtractorTest, MissingInputIsAnErrorNotACrash)
{
    ncnn::Extractor ex = net.create_extractor();
    // Filled beforehand for the same reason as above: a failure must not leave old data that looks
    // like a result.
    ncnn::Mat d = make_input();
    ::testing::internal::CaptureStderr();
    int ret = ex.extract("d", d);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(0, ret);
    EXPECT_TRUE(d.empty());
    EXPECT_NE(std::string::npos, err.find("blob in is a network input and was given no data")) << err;
    // The error has to be found before the first layer runs, not by a layer that is handed an
    // empty blob.
    EXPECT_EQ(0, probe.runs["a"]);
}

TEST_F(ExtractorTest, LayersRunWithTheOptionsCopiedAtCreation)
{
    ncnn::Extractor ex = net.create_extractor();
    net.opt.num_threads = 7; // too late for this extractor
    ASSERT_EQ(0, ex.input("in", input));
    ncnn::Mat c;
    ASSERT_EQ(0, ex.extract("c", c));
    // One in-place and one ordinary layer are checked, so both call paths are seen to get the
    // copied options.
    EXPECT_EQ(2, probe.threads["a"]);
    EXPECT_EQ(2, probe.threads["c"]);
}

TEST_F(ExtractorTest, PackedTensorsAreUnpackedForLayersAndTypeZero)
{
    // four logical channels of 2x1, packed four to an element
    ncnn::Mat packed(2, 1, 1, (size_t)16u, 4);
    float* p = packed;
    for (int i = 0; i < 2; i++)
        for (int lane = 0; lane < 4; lane++)
            p[i * 4 + lane] = (float)(lane * 10 + i);

    ncnn::Net chain;
    chain.register_custom_layer("AddConst", create_add_const, 0, &probe);
    ASSERT_EQ(0, chain.load_param_mem("7767517\n2 2\nInput in 0 1 in\nAddConst a 1 1 in a 0=0.5\n"));
    ASSERT_EQ(0, load_no_weights(chain));

    ncnn::Extractor ex = chain.create_extractor();
    ASSERT_EQ(0, ex.input("in", packed));
    ncnn::Mat raw, unpacked, a;
    // Type 1 returns the blob as it is stored, type 0 converts it to one value per element.
    // Reading the same blob both ways shows that the request changes the result.
    ASSERT_EQ(0, ex.extract("in", raw, 1));
    EXPECT_EQ(4, raw.elempack);
    ASSERT_EQ(0, ex.extract("in", unpacked, 0));
    EXPECT_EQ(1, unpacked.elempack);
    EXPECT_EQ(4, unpacked.c);
    // AddConst does not announce packing support, so the network has to unpack the input before
    // the call. Otherwise the elempack check in add() would fail the run.
    ASSERT_EQ(0, ex.extract("a", a));
    ASSERT_EQ(1, a.elempack);
    ASSERT_EQ(4, a.c);
    for (int q = 0; q < 4; q++)
    {
        // The layer adds 0.5, so channel 2 holds 20.5 and 21.5.
        EXPECT_EQ(q * 10 + 0.5f, a.channel(q)[0]);
        EXPECT_EQ(q * 10 + 1.5f, a.channel(q)[1]);
    }
}

// Far deeper than a recursive walk over the call stack would survive.
TEST(ExtractorDeepGraph, LongChainRunsWithoutRecursion)
{
    const int depth = 100000;
    // Both header counts are depth + 1: the Input layer plus depth layers, and the blobs b0 to
    // b100000.
    std::string text = "7767517\n" + std::to_string(depth + 1) + " " + std::to_string(depth + 1) + "\nInput in 0 1 b0\n";
    for (int i = 0; i < depth; i++)
        text += "AddConst l" + std::to_string(i) + " 1 1 b" + std::to_string(i) + " b" + std::to_string(i + 1) + " 0=1.0 1=1\n";

    Probe probe;
    ncnn::Net net;
    net.register_custom_layer("AddConst", create_add_const, 0, &probe);
    ASSERT_EQ(0, net.load_param_mem(text.c_str()));
    ASSERT_EQ(0, load_no_weights(net));

    ncnn::Mat in(1);
    in[0] = 0.f;
    ncnn::Extractor ex = net.create_extractor();
    ASSERT_EQ(0, ex.input("b0", in));
    ncnn::Mat out;
    ASSERT_EQ(0, ex.extract(("b" + std::to_string(depth)).c_str(), out));
    // Each layer adds 1, so the sum equals the depth. Floats hold whole numbers exactly up to
    // 16777216, so no rounding enters.
    EXPECT_EQ((float)depth, out[0]);
    EXPECT_EQ(0.f, in[0]);
}

TEST(ExtractorWithoutWeights, RefusesToRun)
{
    Probe probe;
    ncnn::Net net;
    net.register_custom_layer("AddConst", create_add_const, 0, &probe);
    // Only the graph is loaded and load_model is left out on purpose. Setting an input is still
    // accepted; the refusal comes at extraction, before the layer runs.
    ASSERT_EQ(0, net.load_param_mem("7767517\n2 2\nInput in 0 1 in\nAddConst a 1 1 in a\n"));
    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat in(4), out;
    in.fill(0.f);
    ASSERT_EQ(0, ex.input("in", in));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, ex.extract("a", out));
    EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("not loaded"));
    EXPECT_EQ(0, probe.runs["a"]);
}

// Asking for Vulkan compute must not change what runs: there is no GPU path,
// so the network turns the request off when its graph loads, and a request
// made after loading reaches the layers, which compute on the CPU anyway.
TEST(ExtractorVulkanRequest, RunsOnTheCpuWithTheSameResult)
{
    // Four outputs from two input channels with a 3x3 kernel need 4 * 2 * 9 = 72 weights. Padding
    // of 1 keeps the 7x5 plane, so the result is 7x5x4.
    const char* graph =
        "7767517\n"
        "3 3\n"
        "Input in 0 1 in\n"
        "Convolution conv 1 1 in c 0=4 1=3 4=1 5=1 6=72\n"
        "ReLU relu 1 1 c out 0=1.000000e-01\n";
    // tag 0 (fp32), 72 weights, 4 biases
    std::vector<float> weights(1 + 72 + 4);
    weights[0] = 0.f;
    // The cast to int comes before the subtraction because size_t would wrap below zero. Weights
    // lie between -9/16 and 9/16; for i = 1, 37 % 19 is 18 and the weight is 0.5625.
    for (size_t i = 1; i < weights.size(); i++)
        weights[i] = (float)((int)(i * 37 % 19) - 9) / 16.f;
    ncnn::Mat in(7, 5, 2);
    for (int q = 0; q < 2; q++)
    {
        for (int i = 0; i < 35; i++)
            in.channel(q)[i] = (float)((q * 35 + i) * 13 % 11 - 5) / 4.f;
    }

    // The enumerators double as indices into results, so they must stay 0, 1 and 2.
    enum When
    {
        NEVER,
        BEFORE_LOADING,
        AFTER_LOADING
    };
    ncnn::Mat results[3];
    for (When when : {NEVER, BEFORE_LOADING, AFTER_LOADING})
    {
        SCOPED_TRACE(when == NEVER ? "cpu" : when == BEFORE_LOADING ? "requested before loading" : "requested after loading");
        ncnn::Net net;
        net.opt.num_threads = 1;
        net.opt.use_vulkan_compute = when == BEFORE_LOADING;
        ASSERT_EQ(0, net.load_param_mem(graph));
        if (when == BEFORE_LOADING)
        {
            EXPECT_FALSE(net.opt.use_vulkan_compute) << "no compute path: the request is turned off";
        }
        net.set_vulkan_device(0);
        // Placed after the graph is loaded and before the weights are, so that the flag is still
        // on when the pipelines are prepared and when the extractor copies the options.
        if (when == AFTER_LOADING)
            net.opt.use_vulkan_compute = true;
        // Loading from memory returns the number of bytes used: 77 floats, 308 bytes. A different
        // count would mean the layers split the data differently.
        ASSERT_EQ(weights.size() * 4, net.load_model((const unsigned char*)weights.data()));

        ncnn::Extractor ex = net.create_extractor();
        ASSERT_EQ(0, ex.input("in", in));
        ASSERT_EQ(0, ex.extract("out", results[when]));
        ASSERT_EQ(3, results[when].dims);
        ASSERT_EQ(7, results[when].w);
        ASSERT_EQ(5, results[when].h);
        ASSERT_EQ(4, results[when].c);
    }
    for (int q = 0; q < 4; q++)
    {
        for (int i = 0; i < 35; i++)
        {
            // Exact equality is intended, since the same CPU code must have run in all three
            // cases.
            EXPECT_EQ(results[NEVER].channel(q)[i], results[BEFORE_LOADING].channel(q)[i]) << q << "," << i;
            EXPECT_EQ(results[NEVER].channel(q)[i], results[AFTER_LOADING].channel(q)[i]) << q << "," << i;
        }
    }
}

} // namespace
