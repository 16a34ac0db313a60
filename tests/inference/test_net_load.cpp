// Loading graphs and weights. NetLoadMalformed is the table of damaged files
// (CI also runs it under AddressSanitizer): each must give a negative result
// and a message naming the file and the fault, and never crash, hang or read
// out of bounds. NetLoad covers what a good file gives.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "datareader.h"
#include "net.h"

namespace {

// Loads 0=n values with a storage tag, then 1=m raw floats, as converted
// layers do; any short read fails the load.
class TestWeights : public ncnn::Layer
{
public:
    // one_blob_only holds the layer to one input and one output, and support_inplace leads to
    // forward_inplace, the one forward method defined here.
    TestWeights()
    {
        one_blob_only = true;
        support_inplace = true;
    }
    virtual int load_param(const ncnn::ParamDict& pd)
    {
        // An absent id gives 0, which load_model takes as no such array.
        tagged = pd.get(0, 0);
        raw = pd.get(1, 0);
        return 0;
    }
    virtual int load_model(const ncnn::ModelBin& mb)
    {
        // The read order is part of the format: tagged first, then raw, as good_weights writes
        // them. The arrays are dropped at once, since only the success of the reads matters.
        if (tagged > 0 && mb.load(tagged, 0).empty())
            return -100;
        if (raw > 0 && mb.load(raw, 1).empty())
            return -100;
        return 0;
    }
    virtual int forward_inplace(ncnn::Mat&, const ncnn::Option&) const
    {
        return 0;
    }
    // Counts are in elements, not bytes: 8 tagged values take 4 + 32 bytes.
    int tagged = 0;
    int raw = 0;
};

// 0=1 makes load_param fail
class TestRefuse : public ncnn::Layer
{
public:
    virtual int load_param(const ncnn::ParamDict& pd)
    {
        return pd.get(0, 0) == 1 ? -1 : 0;
    }
};

// The net that asked for the layer takes ownership of it.
ncnn::Layer* create_test_weights(void*)
{
    return new TestWeights;
}

ncnn::Layer* create_test_refuse(void*)
{
    return new TestRefuse;
}

// Call it before loading a graph, since type names are looked up while the graph is parsed.
// Registration belongs to one net, so each new net that uses these types needs its own call.
void register_test_layers(ncnn::Net& net)
{
    net.register_custom_layer("TestWeights", create_test_weights);
    net.register_custom_layer("TestRefuse", create_test_refuse);
}

// The length is given explicitly because all four bytes are zero; as a C string this would be
// empty.
std::string tag_fp32()
{
    return std::string(4, '\0');
}

// Same bytes as the fp16 rows of test_modelbin.cpp: what follows is read as 2-byte values.
std::string tag_fp16()
{
    return std::string("\x47\x6B\x30\x01", 4);
}

// Gives 4 * n bytes. The tests count bytes and do not look at the value.
std::string floats(int n)
{
    std::string s;
    float v = 0.5f;
    for (int i = 0; i < n; i++)
        s.append((const char*)&v, 4);
    return s;
}

// Announces 3 layers and 3 blobs. A graph built on it must supply exactly that many, or be wrong
// on purpose.
const char* const kHeader = "7767517\n3 3\n";
const char* const kInput = "Input in0 0 1 in0 0=4 1=4 2=1\n";
// The reference for a graph that loads: each layer makes one blob, so 3 layers and 3 blobs agree
// with the header.
const char* const kGoodGraph =
    "7767517\n"
    "3 3\n"
    "Input in0 0 1 in0 0=4 1=4 2=1\n"
    "ReLU relu 1 1 in0 r 0=1.000000e-01\n"
    "Clip clip 1 1 r out 0=-1.000000e+00 1=1.000000e+00\n";

// 8 tagged values and 4 raw ones: 52 bytes of weights
const char* const kWeightsGraph =
    "7767517\n"
    "3 3\n"
    "Input in0 0 1 in0 0=4\n"
    "TestWeights w 1 1 in0 w 0=8 1=4\n"
    "ReLU relu 1 1 w out\n";

// Matches kWeightsGraph: the tag ends at byte 4, the tagged values at 36 and the raw ones at 52.
// The cut positions in the tables below follow from these.
std::string good_weights()
{
    return tag_fp32() + floats(8) + floats(4);
}

struct Malformed
{
    std::string name;
    bool has_graph;
    std::string graph;
    bool has_weights; // with weights, the graph must load and the weights fail
    std::string weights;
    // All entries must appear, in any order. The file path is checked apart from them, because it
    // is not known until the test has made its directory.
    std::vector<std::string> expect; // lines or parts of lines on stderr
};

// by name in test lists and failure lines, not as a byte dump
void PrintTo(const Malformed& c, std::ostream* os)
{
    *os << c.name;
}

// has_weights false sends the row down the branch where load_param itself must fail.
Malformed bad_graph(const char* name, const std::string& graph, std::vector<std::string> expect)
{
    return Malformed{name, true, graph, false, "", expect};
}

// has_weights true means the graph has to load without error, so that the failure can be put down
// to the weights.
Malformed bad_weights(const char* name, const std::string& graph, const std::string& weights, std::vector<std::string> expect)
{
    return Malformed{name, true, graph, true, weights, expect};
}

// Row names end up in file names and in test names, so they must be unique and use only letters,
// digits and underscores. An array parameter is written as -23300 minus its id, which makes -23310
// the array form of id 10.
std::vector<Malformed> malformed_files()
{
    // One of the three promised layers is already here. Layers are numbered from 0, so a line
    // added right after head is layer 1, and one added after relu is layer 2.
    const std::string head = std::string(kHeader) + kInput;
    const std::string relu = "ReLU relu 1 1 in0 r 0=1.000000e-01\n";
    // Two byte counts appear in the weight messages: what the failed read got and where the file
    // ended. Tag plus 5 floats gives 20 and 24; a 52-byte file with a huge declared size gives 48
    // and 52, the tag being read already. The convolution row holds the tag, all 8 weights and one
    // of 2 biases, so it ends at 4 + 32 + 4 = 40.
    return {
        bad_graph("empty", "", {"parse magic failed\n", "empty or not a network graph"}),
        bad_graph("not_a_graph", "hello world\n", {"parse magic failed\n"}),
        bad_graph("wrong_magic", "7767516\n1 1\nInput in0 0 1 in0\n", {"param is too old, please regenerate\n", "magic number 7767516"}),
        bad_graph("cut_after_magic", "7767517\n", {"parse layer_count failed\n"}),
        bad_graph("cut_after_layer_count", "7767517\n3\n", {"parse blob_count failed\n"}),
        bad_graph("zero_counts", "7767517\n0 0\n", {"invalid layer_count or blob_count\n", "layer_count 0, blob_count 0"}),
        bad_graph("negative_blob_count", "7767517\n3 -3\n" + std::string(kInput), {"invalid layer_count or blob_count\n"}),
        bad_graph("cut_before_a_layer", head, {"parse layer_type failed\n", "layer 1 of 3 is missing"}),
        bad_graph("cut_in_layer_header", head + "ReLU relu", {"parse bottom_count failed\n"}),
        bad_graph("cut_in_bottom_names", head + "ReLU relu 1 1", {"parse bottom_name failed\n"}),
        bad_graph("cut_in_top_names", head + "ReLU relu 1 1 in0", {"parse blob_name failed\n"}),
        bad_graph("cut_in_param_value", head + relu + "Clip clip 1 1 r out 0=", {"ParamDict read value failed\n", "ParamDict load_param 2 clip failed\n"}),
        bad_graph("cut_in_param_array", head + relu + "Clip clip 1 1 r out -23310=3,1.0,2.0", {"ParamDict read array element failed\n", "ParamDict load_param 2 clip failed\n"}),
        bad_graph("more_layers_than_layer_count", "7767517\n2 3\n" + std::string(kInput) + relu + "Clip clip 1 1 r out\n", {"more layers follow than layer_count 2"}),
        bad_graph("blob_count_too_small", "7767517\n3 2\n" + std::string(kInput) + relu + "Clip clip 1 1 r out\n", {"layer 2 clip makes more blobs than blob_count 2"}),
        bad_graph("blob_count_too_large", "7767517\n3 5\n" + std::string(kInput) + relu + "Clip clip 1 1 r out\n", {"blob_count is 5 but the layers make 3 blobs"}),
        bad_graph("unknown_layer_type", head + relu + "Frobnicate frob 1 1 r out\n", {"layer Frobnicate not exists or registered\n", "layer 2 frob has an unknown type Frobnicate"}),
        bad_graph("dangling_blob", head + relu + "Clip clip 1 1 nowhere out\n", {"layer 2 clip reads blob nowhere, which no earlier layer produces"}),
        bad_graph("blob_read_before_produced", head + "Clip clip 1 1 r out\n" + relu, {"layer 1 clip reads blob r, which no earlier layer produces"}),
        bad_graph("huge_layer_count", "7767517\n2000000000 2000000000\n" + std::string(kInput), {"parse layer_type failed\n", "layer 1 of 2000000000 is missing"}),
        bad_graph("huge_bottom_count", "7767517\n2 2\n" + std::string(kInput) + "Concat cat 2000000000 1 in0 in0 in0\n", {"parse bottom_name failed\n"}),
        bad_graph("huge_top_count", head + "ReLU relu 1 2000000000 in0 r 0=1.0\nClip clip 1 1 r out\n", {"layer 1 relu makes more blobs than blob_count 3"}),
        bad_graph("negative_bottom_count", head + "ReLU relu -1 1 in0 r\nClip clip 1 1 r out\n", {"layer 1 relu has bottom_count -1"}),
        bad_graph("param_id_out_of_range", head + relu + "Clip clip 1 1 r out 40=1.0\n", {"id < NCNN_MAX_PARAM_COUNT failed (id=40, NCNN_MAX_PARAM_COUNT=32)\n", "ParamDict load_param 2 clip failed\n"}),
        bad_graph("huge_param_array", head + relu + "Clip clip 1 1 r out -23310=2000000000,1.0\n", {"ParamDict read array length failed\n"}),
        bad_graph("layer_refuses_params", head + relu + "TestRefuse refuse 1 1 r out 0=1\n", {"layer load_param 2 refuse failed\n", "refused its parameters"}),
        bad_graph("one_blob_layer_given_two", head + "ReLU relu 2 1 in0 in0 r\nClip clip 1 1 r out\n", {"layer 1 relu (ReLU) takes one input and one output, the graph gives 2 and 1"}),

        bad_weights("weights_empty", kWeightsGraph, "", {"ModelBin read flag_struct failed 0\n", "layer load_model 1 w failed\n", "ends after 0 bytes, inside the weights of layer 1 w (TestWeights)"}),
        bad_weights("weights_cut_in_tag", kWeightsGraph, tag_fp32().substr(0, 2), {"ModelBin read flag_struct failed 2\n", "ends after 2 bytes"}),
        bad_weights("weights_cut_in_tagged_array", kWeightsGraph, tag_fp32() + floats(5), {"ModelBin read weight_data failed 20\n", "layer load_model 1 w failed\n", "ends after 24 bytes"}),
        bad_weights("weights_cut_in_raw_array", kWeightsGraph, tag_fp32() + floats(8) + floats(2), {"ModelBin read weight_data failed 8\n", "ends after 44 bytes"}),
        bad_weights("weights_cut_in_fp16_array", kWeightsGraph, tag_fp16() + std::string(3, '\0'), {"ModelBin read float16_weights failed 3\n", "layer load_model 1 w failed\n"}),
        bad_weights("weights_huge_declared_size", "7767517\n2 2\nInput in0 0 1 in0\nTestWeights w 1 1 in0 w 0=100000000\n", good_weights(), {"ModelBin read weight_data failed 48\n", "ends after 52 bytes"}),
        bad_weights("weights_cut_in_convolution", "7767517\n2 2\nInput in0 0 1 in0 0=1 1=1 2=4\nConvolution conv 1 1 in0 out 0=2 1=1 5=1 6=8\n",
                    tag_fp32() + floats(8) + floats(1), {"layer load_model 1 conv failed\n", "ends after 40 bytes, inside the weights of layer 1 conv (Convolution)"}),
    };
}

// A directory per test that cleans up after itself. Files have to go through write, since the
// destructor removes just those it recorded and rmdir refuses a directory that is not empty.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
        // pointer to a literal. The result points into it, and path keeps a copy.
        char tmpl[] = "/tmp/netload-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
    }
    ~TempDir()
    {
        // Files go first, because rmdir needs the directory empty.
        for (const std::string& f : files)
            unlink(f.c_str());
        rmdir(path.c_str());
    }
    // Returns the full path, which tests pass to the loader and then look for in its messages.
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string file = path + "/" + name;
        // Binary mode, so the byte counts in the expected messages hold as written.
        FILE* fp = fopen(file.c_str(), "wb");
        if (fp)
        {
            fwrite(bytes.data(), 1, bytes.size(), fp);
            fclose(fp);
        }
        files.push_back(file);
        return file;
    }

private:
    std::string path;
    std::vector<std::string> files;
};

::testing::AssertionResult mentions(const std::string& err, const std::vector<std::string>& parts)
{
    // Stops at the first missing part and prints the whole output, so a changed message can be
    // read from the failure.
    for (const std::string& part : parts)
    {
        if (err.find(part) == std::string::npos)
            return ::testing::AssertionFailure() << "missing \"" << part << "\" in:\n"
                                                 << err;
    }
    return ::testing::AssertionSuccess();
}

// Nothing may run on a net whose loading failed.
void expect_refuses_to_run(const ncnn::Net& net)
{
    ncnn::Extractor ex = net.create_extractor();
    ncnn::Mat in(4, 4, 1), out;
    in.fill(0.f);
    ::testing::internal::CaptureStderr();
    // The result is ignored because a net without a graph has no blob in0 to set. What matters is
    // that extract refuses, both for that net and for one whose weights failed.
    ex.input("in0", in);
    int ret = ex.extract("out", out);
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(0, ret);
    EXPECT_TRUE(out.empty());
}

// The plain TESTs further down use the same suite name without clashing, since the parameterised
// cases are registered under the Files/ prefix.
class NetLoadMalformed : public ::testing::TestWithParam<Malformed>
{
};

TEST_P(NetLoadMalformed, IsRefusedWithAMessageNamingTheFile)
{
    // Graph rows check three things: the failed load from a file, the same text from memory, and
    // that the net then takes neither weights nor input. Weight rows load the graph first and
    // check the weights alone.
    const Malformed& m = GetParam();
    TempDir dir;
    const std::string graph_path = dir.write(m.name + ".param", m.graph);

    ncnn::Net net;
    register_test_layers(net);

    if (!m.has_weights)
    {
        ::testing::internal::CaptureStderr();
        int ret = net.load_param(graph_path.c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        EXPECT_TRUE(mentions(err, m.expect));
        // Checked for graph files only; the load from memory below has no path to name.
        EXPECT_TRUE(mentions(err, {"graph file " + graph_path}));
        // Layers parsed before the bad line must be gone too: a failed load leaves an empty net,
        // not half a graph.
        EXPECT_TRUE(net.layers().empty());
        EXPECT_TRUE(net.blobs().empty());

        // the same text from memory fails the same way
        ncnn::Net mem;
        register_test_layers(mem);
        ::testing::internal::CaptureStderr();
        ret = mem.load_param_mem(m.graph.c_str());
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        EXPECT_TRUE(mentions(err, m.expect));

        ::testing::internal::CaptureStderr();
        // Any existing file will do as weights here. It can be opened, so the refusal has to come
        // from the absent graph and not from fopen.
        ret = net.load_model(graph_path.c_str());
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        EXPECT_TRUE(mentions(err, {"network graph not ready\n"}));
        expect_refuses_to_run(net);
        return;
    }

    const std::string weights_path = dir.write(m.name + ".bin", m.weights);
    // Must succeed, or the failure below would say nothing about the weights.
    ASSERT_EQ(0, net.load_param(graph_path.c_str()));
    ::testing::internal::CaptureStderr();
    int ret = net.load_model(weights_path.c_str());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(ret, 0);
    EXPECT_TRUE(mentions(err, m.expect));
    EXPECT_TRUE(mentions(err, {"weights file " + weights_path}));
    // Here the graph is intact and its blobs exist, so this shows that failed weights alone are
    // enough to keep the net from running.
    expect_refuses_to_run(net);
}

INSTANTIATE_TEST_SUITE_P(Files, NetLoadMalformed, ::testing::ValuesIn(malformed_files()),
                         [](const ::testing::TestParamInfo<Malformed>& info) { return info.param.name; });

// The weights are complete, which leaves the absent graph as the one thing wrong.
TEST(NetLoadMalformed, WeightsWithoutAGraph)
{
    TempDir dir;
    const std::string path = dir.write("w.bin", good_weights());
    ncnn::Net net;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(-1, net.load_model(path.c_str()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(mentions(err, {"network graph not ready\n", "weights file " + path}));
}

// Cut anywhere before the last layer's output name, the graph is incomplete.
TEST(NetLoadMalformed, EveryTruncatedGraphFailsCleanly)
{
    const std::string text = kGoodGraph;
    // Index of the first letter of the last output name. A cut there still lacks the name, hence
    // the <= below; one byte more leaves "o", which would parse as a valid name.
    const size_t last_top = text.rfind(" out ") + 1;
    TempDir dir;
    for (size_t len = 0; len <= last_top; len++)
    {
        SCOPED_TRACE("first " + std::to_string(len) + " bytes");
        const std::string path = dir.write("cut" + std::to_string(len) + ".param", text.substr(0, len));
        ncnn::Net net;
        ::testing::internal::CaptureStderr();
        int ret = net.load_param(path.c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        EXPECT_NE(std::string::npos, err.find(path)) << err;
        EXPECT_TRUE(net.layers().empty());
    }
}

// Words are in host byte order. After the magic, layer count and blob count, each layer gives type
// index, input count, output count, input blobs, output blobs, then id and value pairs closed by
// -233. That makes 3 + 5 + 8 + 6 = 22 words, 88 bytes.
std::string binary_graph()
{
    std::vector<int> words = {
        7767517, 3, 3,
        16, 0, 1, 0, -233,            // Input, top 0
        26, 1, 1, 0, 1, 0, 0, -233,   // ReLU, 0 -> 1, slope bits (0.0)
        54, 1, 1, 1, 2, -233,         // Clip, 1 -> 2
    };
    return std::string((const char*)words.data(), words.size() * sizeof(int));
}

TEST(NetLoadMalformed, EveryTruncatedBinaryGraphFailsCleanly)
{
    const std::string bytes = binary_graph();
    TempDir dir;
    {
        ncnn::Net net;
        // The uncut graph has to load first; otherwise the failures in the loop could have a cause
        // other than the cut.
        ASSERT_EQ(0, net.load_param_bin(dir.write("full.param.bin", bytes).c_str()));
        EXPECT_EQ(3u, net.layers().size());
        // The binary form stores no names, so inputs and outputs can be found by index alone. Blob
        // 2 is the output because no layer reads it.
        EXPECT_TRUE(net.input_names().empty());
        ASSERT_EQ(1u, net.output_indexes().size());
        EXPECT_EQ(2, net.output_indexes()[0]);
    }
    // Lengths 84 to 87 lose nothing but the closing -233 or part of it, and must fail as well.
    for (size_t len = 0; len < bytes.size(); len++)
    {
        SCOPED_TRACE("first " + std::to_string(len) + " bytes");
        ncnn::Net net;
        ::testing::internal::CaptureStderr();
        // The temporary path string lives until the end of this full expression, so its c_str() is
        // valid during the load.
        int ret = net.load_param_bin(dir.write("cut" + std::to_string(len) + ".param.bin", bytes.substr(0, len)).c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        // The wording depends on where the cut falls, so any message is enough.
        EXPECT_FALSE(err.empty());
        EXPECT_TRUE(net.layers().empty());
    }
}

TEST(NetLoadMalformed, BinaryGraphWithBadBlobIndexes)
{
    TempDir dir;
    struct Row
    {
        const char* name;
        // Each row departs from a loadable graph in one respect. In top_out_of_order, blob 8 is
        // within a blob_count of 9, so what it breaks is the rule that outputs are numbered in
        // sequence.
        std::vector<int> words;
        const char* expect;
    } rows[] = {
        {"bottom_not_produced", {7767517, 2, 2, 16, 0, 1, 0, -233, 26, 1, 1, 5, 1, -233}, "reads blob 5, which no earlier layer produces"},
        {"negative_bottom", {7767517, 2, 2, 16, 0, 1, 0, -233, 26, 1, 1, -7, 1, -233}, "reads blob -7"},
        {"top_out_of_order", {7767517, 2, 9, 16, 0, 1, 0, -233, 26, 1, 1, 0, 8, -233}, "makes blob 8, expected blob 1"},
        {"top_beyond_blob_count", {7767517, 2, 1, 16, 0, 1, 0, -233, 26, 1, 1, 0, 1, -233}, "of blob_count 1"},
        {"unknown_type_index", {7767517, 1, 1, 9999, 0, 1, 0, -233}, "layer 9999 not exists or registered"},
        {"huge_counts", {7767517, 2000000000, 2000000000, 16, 0, 1, 0, -233}, "layer 1 of 2000000000 is missing"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::string bytes((const char*)row.words.data(), row.words.size() * sizeof(int));
        ncnn::Net net;
        ::testing::internal::CaptureStderr();
        int ret = net.load_param_bin(dir.write(std::string(row.name) + ".param.bin", bytes).c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_LT(ret, 0);
        EXPECT_TRUE(mentions(err, {row.expect}));
    }
}

TEST(NetLoadMalformed, EveryTruncatedWeightsFileFailsCleanly)
{
    const std::string bytes = good_weights();
    TempDir dir;
    const std::string graph = dir.write("w.param", kWeightsGraph);
    // Runs up to and including the full 52 bytes, as a control that the same graph and weights do
    // load. At 36 the tagged array is complete and the raw one is missing altogether.
    for (size_t len = 0; len <= bytes.size(); len++)
    {
        SCOPED_TRACE("first " + std::to_string(len) + " bytes");
        // A new net for each length, so no state from an earlier failure can affect the next.
        ncnn::Net net;
        register_test_layers(net);
        ASSERT_EQ(0, net.load_param(graph.c_str()));
        ::testing::internal::CaptureStderr();
        int ret = net.load_model(dir.write("cut" + std::to_string(len) + ".bin", bytes.substr(0, len)).c_str());
        std::string err = ::testing::internal::GetCapturedStderr();
        if (len == bytes.size())
        {
            EXPECT_EQ(0, ret) << err;
        }
        else
        {
            EXPECT_LT(ret, 0);
            // The layer is the same at every cut, since w is the one layer in this graph that
            // reads weights.
            EXPECT_NE(std::string::npos, err.find("layer load_model 1 w failed")) << err;
            expect_refuses_to_run(net);
        }
    }
}

// ---- good files ----

TEST(NetLoad, UnopenableFilesPrintTheFopenLine)
{
    const char* path = "/nonexistent/dir/model.param";
    ncnn::Net net;
    struct
    {
        const char* what;
        // Lambdas without captures convert to this plain pointer, and the const char* argument
        // picks the overload that takes a path.
        int (*call)(ncnn::Net&, const char*);
    } calls[] = {
        {"load_param", [](ncnn::Net& n, const char* p) { return n.load_param(p); }},
        {"load_param_bin", [](ncnn::Net& n, const char* p) { return n.load_param_bin(p); }},
        {"load_model", [](ncnn::Net& n, const char* p) { return n.load_model(p); }},
    };
    for (const auto& c : calls)
    {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(-1, c.call(net, path));
        // Compares the whole output, so a second message after the fopen line would fail too.
        EXPECT_EQ("fopen /nonexistent/dir/model.param failed\n", ::testing::internal::GetCapturedStderr());
    }
}

TEST(NetLoad, GraphGivesBlobsInputsAndOutputs)
{
    ncnn::Net net;
    // Switched on before loading, because the check is that loading itself turns it off.
    net.opt.use_vulkan_compute = true;
    // -23330 is the array form of id 30: 4 entries, namely 3 dimensions, w 8, h 6 and c 2. Split
    // makes two blobs, which is why 4 layers give 5.
    ASSERT_EQ(0, net.load_param_mem(
                     "7767517\n"
                     "4 5\n"
                     "Input in0 0 1 in0\n"
                     "ReLU relu 1 1 in0 r -23330=4,3,8,6,2 31=128\n"
                     "Clip clip 1 1 r out\n"
                     "Split split 1 2 r out2 side\n"));
    EXPECT_FALSE(net.opt.use_vulkan_compute) << "no GPU path: the CPU runs";

    ASSERT_EQ(4u, net.layers().size());
    ASSERT_EQ(5u, net.blobs().size());
    const std::vector<ncnn::Blob>& blobs = net.blobs();
    // Blobs are numbered in the order the layers make them: in0 0, r 1, out 2, out2 3, side 4.
    EXPECT_EQ("r", blobs[1].name);
    EXPECT_EQ(1, blobs[1].producer);
    // Clip, layer 2, and Split, layer 3, both read r, and the later one is kept.
    EXPECT_EQ(3, blobs[1].consumer) << "the last reader";
    EXPECT_EQ(8, blobs[1].shape.w);
    EXPECT_EQ(6, blobs[1].shape.h);
    EXPECT_EQ(2, blobs[1].shape.c);
    EXPECT_EQ(8, net.layers()[1]->top_shapes[0].w);
    EXPECT_EQ(128, net.layers()[1]->featmask);

    ASSERT_EQ(1u, net.input_names().size());
    EXPECT_STREQ("in0", net.input_names()[0]);
    // The outputs are the blobs no layer reads, in blob order.
    ASSERT_EQ(3u, net.output_names().size());
    EXPECT_STREQ("out", net.output_names()[0]);
    EXPECT_STREQ("out2", net.output_names()[1]);
    EXPECT_STREQ("side", net.output_names()[2]);
    EXPECT_EQ(std::vector<int>({0}), net.input_indexes());
    EXPECT_EQ(std::vector<int>({2, 3, 4}), net.output_indexes());
}

// At namespace scope because the destroyer lambda below captures nothing and so could not reach a
// local.
int destroyed = 0;

TEST(NetLoad, CustomLayerOverridesBuiltInAndIsFreedByItsDestroyer)
{
    // Reset here so that repeated runs in one process start from zero.
    destroyed = 0;
    {
        ncnn::Net net;
        ::testing::internal::CaptureStderr();
        net.register_custom_layer(
            "Clip", [](void*) -> ncnn::Layer* { return new TestRefuse; },
            [](ncnn::Layer* layer, void*) { destroyed++; delete layer; });
        EXPECT_EQ("overwrite built-in layer type Clip\n", ::testing::internal::GetCapturedStderr());

        ::testing::internal::CaptureStderr();
        // 0=1 makes the replaced Clip refuse its parameters. Its count of 1 right after shows that
        // the failed load frees the layer through the registered destroyer, without waiting for
        // the net to go away.
        EXPECT_LT(net.load_param_mem((std::string(kHeader) + kInput + "ReLU relu 1 1 in0 r\nClip clip 1 1 r out 0=1\n").c_str()), 0);
        EXPECT_NE(std::string::npos, ::testing::internal::GetCapturedStderr().find("layer load_param 2 clip failed"));
        EXPECT_EQ(1, destroyed);

        // Clip has 0=-1.0 here, which TestRefuse accepts. The count stays at 1 because the failed
        // load left nothing behind to free.
        ASSERT_EQ(0, net.load_param_mem(kGoodGraph));
        EXPECT_EQ(1, destroyed);
        // loading again replaces the previous graph
        ASSERT_EQ(0, net.load_param_mem(kGoodGraph));
        // Replacing the graph frees the Clip of the previous one; the new one is still alive.
        EXPECT_EQ(2, destroyed);
        EXPECT_EQ(3u, net.layers().size());
    }
    // The third is freed when the net goes out of scope, which is why the net sits in an inner
    // block.
    EXPECT_EQ(3, destroyed);
}

TEST(NetLoad, MemoryWeightsReportBytesConsumed)
{
    ncnn::Net net;
    register_test_layers(net);
    ASSERT_EQ(0, net.load_param_mem(kWeightsGraph));
    std::string bytes = good_weights() + std::string(8, '\x7f'); // trailing bytes are left alone
    // Rounds up to whole words, here 60 bytes into 15, for a buffer aligned to 4 bytes.
    std::vector<unsigned int> aligned((bytes.size() + 3) / 4);
    memcpy(aligned.data(), bytes.data(), bytes.size());
    // The unsigned char pointer picks the overload that reads from memory. It returns bytes
    // consumed, not 0 for success: 4 + 32 + 16 = 52, leaving out the 8 trailing bytes.
    EXPECT_EQ(52u, net.load_model((const unsigned char*)aligned.data()));
}

} // namespace
