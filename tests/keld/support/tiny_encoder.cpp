/*
 * Writes an ncnn graph as text plus a matching weights file, in which each requested blob is a
 * constant. Layer lines and weights are gathered together in one pass, because ncnn reads the
 * weights in layer order, and both files are written at the end.
 */
#include "support/tiny_encoder.h"

#include <sstream>

#include "encoder.h"
#include "support/keld_child.h"

namespace keld_test {

std::vector<TinyBlob> expected_encoder_blobs()
{
    std::vector<TinyBlob> blobs;
    for (int i = 0; i < kEncoderOutputCount; i++)
    {
        const EncoderOutput& o = kEncoderOutputs[i];
        blobs.push_back(TinyBlob{o.name, o.shape.dims, o.shape.w, o.shape.h, o.shape.c, 0.f});
    }
    return blobs;
}

void write_tiny_encoder(const std::string& dir, const std::vector<TinyBlob>& blobs, bool with_input)
{
    std::ostringstream layers;
    std::string weights;
    // The counts stand ahead of the layers in the file, so the layer text is held back until they
    // are known.
    int layer_count = 0;
    int blob_count = 0;
    auto append_floats = [&](size_t n, float v) {
        for (size_t i = 0; i < n; i++)
            weights.append(reinterpret_cast<const char*>(&v), sizeof(v));
    };

    if (with_input)
    {
        layers << "Input input.1 0 1 input.1 0=512 1=512 2=3\n";
        layer_count++;
        blob_count++;
    }
    for (size_t i = 0; i < blobs.size(); i++)
    {
        const TinyBlob& b = blobs[i];
        // A 2-D blob is stored in full, one float per element.
        if (b.dims == 2)
        {
            layers << "MemoryData md" << i << " 0 1 " << b.name << " 0=" << b.w << " 1=" << b.h << "\n";
            append_floats((size_t)b.w * b.h, b.value);
            layer_count++;
            blob_count++;
        }
        else
        {
            // A 3-D blob needs two layers: a 1 x 1 x c constant, then an Interp that stretches it.
            // For 16 x 16 x 256 this stores 256 floats instead of 65536.
            const std::string seed = "seed" + std::to_string(i);
            layers << "MemoryData md" << i << " 0 1 " << seed << " 0=1 1=1 2=" << b.c << "\n";
            layers << "Interp up" << i << " 1 1 " << seed << " " << b.name << " 0=1 3=" << b.h << " 4=" << b.w
                   << "\n";
            append_floats((size_t)b.c, b.value);
            layer_count += 2;
            blob_count += 2;
        }
    }

    write_file(dir + "/encoder.param",
               "7767517\n" + std::to_string(layer_count) + " " + std::to_string(blob_count) + "\n" + layers.str());
    write_file(dir + "/encoder.bin", weights);
}

} // namespace keld_test
