/*
 * Turns case folders on disk into layer runs and verdicts. list_cases scans a root and read_case
 * fills a LayerCase from each case.txt; read_tensors then loads the numbered tensors,
 * run_layer_case builds the layer through load_case_layer and runs it, and tensors_match compares
 * an output with its reference. Failures travel as values (an empty Mat, false, a nonzero status
 * or a failed assertion result), so a caller has to look at each before going on.
 */
#include "conformance.h"

#include <ctype.h>
#include <dirent.h>
#include <math.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "datareader.h"
#include "layer.h"
#include "modelbin.h"
#include "paramdict.h"

namespace conformance {

namespace {

bool read_file(const std::string& path, std::vector<unsigned char>& bytes)
{
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    bytes.clear();
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(fp);
    return true;
}

// stat follows symbolic links, so a linked case folder counts as a folder too.
bool is_dir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

ncnn::Mat read_tensor(const std::string& path)
{
    // The header takes 24 bytes: 4 of magic and five 4-byte ints. A shorter file is refused before
    // anything is read from it.
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes) || bytes.size() < 24 || memcmp(bytes.data(), "TNSR", 4) != 0)
        return ncnn::Mat();

    int hdr[5];
    memcpy(hdr, bytes.data() + 4, sizeof(hdr));
    int dims = hdr[0], w = hdr[1], h = hdr[2], d = hdr[3], c = hdr[4];
    // The cast comes first so that the whole product is computed in size_t. The length must then
    // match exactly: w=3, h=5, d=1, c=4 gives 60 elements and a file of 24 + 240 = 264 bytes.
    size_t count = (size_t)w * h * d * c;
    if (bytes.size() != 24 + count * 4)
        return ncnn::Mat();

    ncnn::Mat m;
    if (dims == 1)
        m.create(w);
    else if (dims == 2)
        m.create(w, h);
    else if (dims == 3)
        m.create(w, h, c);
    else if (dims == 4)
        m.create(w, h, d, c);
    // A dims value outside 1 to 4 creates nothing and also ends here, as does a failed allocation.
    if (m.empty())
        return m;

    const float* src = (const float*)(bytes.data() + 24);
    // The file is dense, but a Mat may pad each channel up to cstep, so the channels are copied
    // one at a time. With 3x5 planes, channel 1 starts at float 15 in the file and at float 16 in
    // the Mat.
    size_t plane = (size_t)w * h * d;
    for (int q = 0; q < c; q++)
        memcpy((float*)m.data + m.cstep * q, src + plane * q, plane * sizeof(float));
    return m;
}

std::vector<ncnn::Mat> read_tensors(const LayerCase& c, const char* prefix, int n)
{
    // An unreadable tensor keeps its slot as an empty Mat, so index i still stands for file i.
    std::vector<ncnn::Mat> tensors;
    for (int i = 0; i < n; i++)
        tensors.push_back(read_tensor(c.dir + "/" + prefix + std::to_string(i) + ".tensor"));
    return tensors;
}

std::string test_name_of(const std::string& name)
{
    std::string out = name;
    for (char& ch : out)
    {
        // The cast matters: isalnum is undefined for a negative char. "conv-3x3.s2" becomes
        // "conv_3x3_s2".
        if (!isalnum((unsigned char)ch))
            ch = '_';
    }
    return out;
}

void PrintTo(const LayerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Fields whose key is absent keep the value they had in c, so pass a fresh LayerCase to get the
// default tolerances.
bool read_case(const std::string& dir, LayerCase& c)
{
    std::ifstream in(dir + "/case.txt");
    if (!in)
        return false;
    c.dir = dir;
    size_t slash = dir.find_last_of('/');
    c.name = slash == std::string::npos ? dir : dir.substr(slash + 1);
    std::string line;
    while (std::getline(in, line))
    {
        // Only the first space splits, which keeps values with spaces whole: "params 0=1 1=3"
        // gives the key "params" and the rest "0=1 1=3". A line without a space is all key.
        size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        // Unknown keys are ignored. A tolerance line with a single number sets atol and leaves
        // rtol alone.
        if (key == "type")
            c.type = rest;
        else if (key == "params")
            c.params = rest;
        else if (key == "inputs")
            c.inputs = atoi(rest.c_str());
        else if (key == "outputs")
            c.outputs = atoi(rest.c_str());
        else if (key == "note")
            c.note = rest;
        else if (key == "tolerance")
            sscanf(rest.c_str(), "%f %f", &c.atol, &c.rtol);
    }
    // A case.txt that names no type is refused as well, since no layer could be created from it.
    return !c.type.empty();
}

std::vector<LayerCase> list_cases(const std::string& root, const std::string& type)
{
    std::vector<LayerCase> cases;
    // A root that cannot be opened yields an empty list, not an error.
    DIR* dp = opendir(root.c_str());
    if (!dp)
        return cases;
    while (struct dirent* e = readdir(dp))
    {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string dir = root + "/" + name;
        if (!is_dir(dir))
            continue;
        LayerCase c;
        // read_case has to run first, because it fills the c.type that the filter looks at.
        if (read_case(dir, c) && (type.empty() || c.type == type))
            cases.push_back(c);
    }
    closedir(dp);
    // readdir promises no order; sorting keeps the case order the same from run to run.
    std::sort(cases.begin(), cases.end(), [](const LayerCase& a, const LayerCase& b) { return a.name < b.name; });
    return cases;
}

ncnn::Option reference_options()
{
    ncnn::Option opt;
    opt.num_threads = 1;
    // Without packing and with 32-bit storage, outputs keep the layout that tensors_match insists
    // on: elemsize 4, elempack 1.
    opt.use_packing_layout = false;
    opt.use_fp16_storage = false;
    opt.use_fp16_arithmetic = false;
    opt.use_fp16_packed = false;
    opt.use_bf16_storage = false;
    opt.use_vulkan_compute = false;
    return opt;
}

int load_case_layer(const LayerCase& c, ncnn::Layer& layer, bool weights_required)
{
    // the parameter scanner stops at the end of the text
    std::string text = c.params + "\n";
    // The reader advances mem itself as it scans, so it needs a named pointer, and text must stay
    // alive until load_param returns.
    const unsigned char* mem = (const unsigned char*)text.c_str();
    ncnn::ParamDict pd;
    int ret = pd.load_param(ncnn::DataReaderFromMemory(mem));
    if (ret == 0)
        ret = layer.load_param(pd);

    FILE* fp = fopen((c.dir + "/layer.bin").c_str(), "rb");
    if (!fp && weights_required)
        ret = -1;
    // Weights come after the parameters, because a layer works out from its parameters how much to
    // read. Without a layer.bin, load_model is not called at all.
    if (ret == 0 && fp)
    {
        ncnn::DataReaderFromStdio dr(fp);
        ncnn::ModelBinFromDataReader mb(dr);
        ret = layer.load_model(mb);
    }
    if (fp)
        fclose(fp);
    return ret;
}

int run_layer_case(const LayerCase& c, const std::vector<ncnn::Mat>& inputs,
                   std::vector<ncnn::Mat>& outputs, const ncnn::Option& opt)
{
    ncnn::Layer* layer = ncnn::create_layer(c.type.c_str());
    if (!layer)
        return -1;

    // Each stage runs only if the one before returned 0. destroy_pipeline is paired with a
    // successful create_pipeline, while the layer is deleted either way.
    int ret = load_case_layer(c, *layer);
    if (ret == 0)
        ret = layer->create_pipeline(opt);

    if (ret == 0)
    {
        // The layer's own flags pick one of four calls. A one_blob_only layer reads inputs[0], so
        // the caller must pass at least one input.
        if (layer->one_blob_only)
        {
            outputs.assign(1, ncnn::Mat());
            if (layer->support_inplace && opt.lightmode)
            {
                // forward_inplace overwrites its argument; the clone keeps the caller's input
                // intact.
                outputs[0] = inputs[0].clone();
                ret = layer->forward_inplace(outputs[0], opt);
            }
            else
            {
                ret = layer->forward(inputs[0], outputs[0], opt);
            }
        }
        else
        {
            if (layer->support_inplace && opt.lightmode)
            {
                // In place, each input turns into the output of the same index, so the count
                // follows the inputs and c.outputs is not used.
                outputs.resize(inputs.size());
                for (size_t i = 0; i < inputs.size(); i++)
                    outputs[i] = inputs[i].clone();
                ret = layer->forward_inplace(outputs, opt);
            }
            else
            {
                // Here the layer finds its number of outputs from the size of this vector, so it
                // must be set before the call.
                outputs.assign(c.outputs, ncnn::Mat());
                ret = layer->forward(inputs, outputs, opt);
            }
        }
        layer->destroy_pipeline(opt);
    }

    delete layer;
    return ret;
}

::testing::AssertionResult tensors_match(const ncnn::Mat& out, const ncnn::Mat& ref, float atol, float rtol)
{
    if (out.dims != ref.dims || out.w != ref.w || out.h != ref.h || out.d != ref.d || out.c != ref.c)
    {
        return ::testing::AssertionFailure() << "shape dims=" << out.dims << " " << out.w << "x" << out.h << "x" << out.d << "x" << out.c
                                             << ", expected dims=" << ref.dims << " " << ref.w << "x" << ref.h << "x" << ref.d << "x" << ref.c;
    }
    // The loop below reads plain floats, so half-precision or packed output has to be turned away
    // first.
    if (out.elemsize != 4 || out.elempack != 1)
        return ::testing::AssertionFailure() << "elemsize " << out.elemsize << " elempack " << out.elempack;

    size_t plane = (size_t)ref.w * ref.h * ref.d;
    size_t bad = 0;
    std::ostringstream first;
    for (int q = 0; q < ref.c; q++)
    {
        // Each side steps by its own cstep, so differing channel padding does no harm.
        const float* o = (const float*)out.data + out.cstep * q;
        const float* r = (const float*)ref.data + ref.cstep * q;
        for (size_t i = 0; i < plane; i++)
        {
            float diff = fabsf(o[i] - r[i]);
            // Written as a negated <= so that a NaN difference counts as bad. With both tolerances
            // at 1e-4, a reference of 100 allows a difference of about 0.0101.
            if (!(diff <= atol + rtol * fabsf(r[i])))
            {
                // The loop goes on after the first mismatch, so the message gives both the total
                // and the first place.
                if (bad == 0)
                    first << "first at channel " << q << " index " << i << ": " << o[i] << " vs " << r[i];
                bad++;
            }
        }
    }
    if (bad)
        return ::testing::AssertionFailure() << bad << " elements out of tolerance, " << first.str();
    return ::testing::AssertionSuccess();
}

std::string data_cases_root()
{
    return std::string(ORVEN_TEST_DATA_DIR) + "/conformance/cases";
}

std::string shared_conformance_root()
{
    return ORVEN_SHARED_CONFORMANCE_DIR;
}

} // namespace conformance
