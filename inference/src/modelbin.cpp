/*
 * Turns stored weights into Mats for the layers that ask for them. The two-, three- and
 * four-dimensional load calls come down to the flat load(w, type) of the concrete class and
 * reshape its result. The reader-based class takes arrays one after another from a DataReader, so
 * each load must consume exactly its own bytes, padding included, or the next one starts in the
 * wrong place. The array-based class steps through Mats already in memory. Failure is reported as
 * an empty Mat.
 */
#include "modelbin.h"

#include <stdio.h>
#include <string.h>

#include <vector>

#include "datareader.h"

namespace ncnn {

ModelBin::ModelBin()
{
}

ModelBin::~ModelBin()
{
}

Mat ModelBin::load(int w, int h, int type) const
{
    // The values are stored without gaps, so a 3 by 4 matrix is one run of 12 values that gets its
    // shape afterwards.
    Mat m = load(w * h, type);
    if (m.empty())
        return m;
    return m.reshape(w, h);
}

Mat ModelBin::load(int w, int h, int c, int type) const
{
    Mat m = load(w * h * c, type);
    if (m.empty())
        return m;
    return m.reshape(w, h, c);
}

Mat ModelBin::load(int w, int h, int d, int c, int type) const
{
    Mat m = load(w * h * d * c, type);
    if (m.empty())
        return m;
    return m.reshape(w, h, d, c);
}

ModelBinFromDataReader::ModelBinFromDataReader(const DataReader& _dr)
    : dr(_dr)
{
}

ModelBinFromDataReader::~ModelBinFromDataReader()
{
}

namespace {

// the first four bytes of a tagged array, as a little-endian word
const unsigned int TAG_FP16 = 0x01306B47;
const unsigned int TAG_INT8 = 0x000D4B38;
const unsigned int TAG_FP32 = 0x0002C056;

Mat read_fp32(const DataReader& dr, int w)
{
    Mat m;
    const void* refbuf = 0;
    size_t nbytes = (size_t)w * sizeof(float);
    // A reader that can lend its memory saves the copy. The Mat then only wraps that memory, which
    // must stay valid as long as the Mat is used.
    if (dr.reference(nbytes, &refbuf) == nbytes)
    {
        m = Mat(w, (void*)refbuf);
        return m;
    }

    m.create(w);
    if (m.empty())
        return m;
    size_t nread = dr.read(m.data, nbytes);
    if (nread != nbytes)
    {
        fprintf(stderr, "ModelBin read weight_data failed %zd\n", (ssize_t)nread);
        return Mat();
    }
    return m;
}

} // namespace

Mat ModelBinFromDataReader::load(int w, int type) const
{
    if (w < 0)
    {
        fprintf(stderr, "ModelBin load size %d invalid\n", w);
        return Mat();
    }

    if (type == 1)
        return read_fp32(dr, w);

    if (type != 0)
    {
        fprintf(stderr, "ModelBin load type %d not implemented\n", type);
        return Mat();
    }

    union
    {
        struct
        {
            unsigned char f0;
            unsigned char f1;
            unsigned char f2;
            unsigned char f3;
        };
        unsigned int tag;
    } flag_struct;

    size_t nread = dr.read(&flag_struct, sizeof(flag_struct));
    if (nread != sizeof(flag_struct))
    {
        fprintf(stderr, "ModelBin read flag_struct failed %zd\n", (ssize_t)nread);
        return Mat();
    }

    // The sum is 0 only if all four bytes are 0. That tag means plain floats, like TAG_FP32; any
    // other unknown tag means a quantisation table.
    unsigned int flag = flag_struct.f0 + flag_struct.f1 + flag_struct.f2 + flag_struct.f3;

    if (flag_struct.tag == TAG_FP16)
    {
        // Arrays are padded to 4 bytes: 3 half floats take 6 bytes but 8 are read, so that the
        // next array starts at the right byte.
        size_t align_data_size = alignSize((size_t)w * sizeof(unsigned short), 4);
        std::vector<unsigned short> float16_weights(align_data_size / sizeof(unsigned short));
        nread = dr.read(float16_weights.data(), align_data_size);
        if (nread != align_data_size)
        {
            fprintf(stderr, "ModelBin read float16_weights failed %zd\n", (ssize_t)nread);
            return Mat();
        }
        return Mat::from_float16(float16_weights.data(), w);
    }

    if (flag_struct.tag == TAG_INT8)
    {
        size_t align_weight_data_size = alignSize((size_t)w, 4);
        const void* refbuf = 0;
        if (dr.reference(align_weight_data_size, &refbuf) == align_weight_data_size)
            return Mat(w, (void*)refbuf, (size_t)1u);

        Mat m;
        m.create(w, (size_t)1u);
        if (m.empty())
            return m;
        // The padded size can exceed what m holds. With w = 5, 8 bytes are read here and only 5
        // are copied.
        std::vector<signed char> int8_weights(align_weight_data_size);
        nread = dr.read(int8_weights.data(), align_weight_data_size);
        if (nread != align_weight_data_size)
        {
            fprintf(stderr, "ModelBin read int8_weights failed %zd\n", (ssize_t)nread);
            return Mat();
        }
        memcpy(m.data, int8_weights.data(), w);
        return m;
    }

    if (flag_struct.tag == TAG_FP32 || flag == 0)
        return read_fp32(dr, w);

    // quantisation table: 256 floats, then one byte index per value
    float quantization_value[256];
    nread = dr.read(quantization_value, 256 * sizeof(float));
    if (nread != 256 * sizeof(float))
    {
        fprintf(stderr, "ModelBin read quantization_value failed %zd\n", (ssize_t)nread);
        return Mat();
    }

    size_t align_weight_data_size = alignSize((size_t)w * sizeof(unsigned char), 4);
    std::vector<unsigned char> index_array(align_weight_data_size);
    nread = dr.read(index_array.data(), align_weight_data_size);
    if (nread != align_weight_data_size)
    {
        fprintf(stderr, "ModelBin read index_array failed %zd\n", (ssize_t)nread);
        return Mat();
    }

    Mat m;
    m.create(w);
    if (m.empty())
        return m;
    float* ptr = m;
    for (int i = 0; i < w; i++)
        ptr[i] = quantization_value[index_array[i]];
    return m;
}

ModelBinFromMatArray::ModelBinFromMatArray(const Mat* _weights)
    : weights(_weights)
{
}

ModelBinFromMatArray::~ModelBinFromMatArray()
{
}

// The pointer moves on with each call, so loads must come in array order and no more often than
// there are tensors.
Mat ModelBinFromMatArray::load(int /*w*/, int /*type*/) const
{
    if (!weights)
        return Mat();

    Mat m = weights[0];
    weights++;
    return m;
}

} // namespace ncnn
