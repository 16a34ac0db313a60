// make-test-models <identity|random> <out-folder>
//
// Writes a complete model set for keld (encoder.param, encoder.bin,
// style.bin) into out-folder: "identity" reproduces the input photo through
// the real pipeline, for tests and the demo; "random" has realistic weights
// and a real encoder's cost, for the benchmark. No trained weights involved.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <string>

#include "model_set.h"

namespace {

// fixed, so that the random set's files are the same on every build
const uint64_t kRandomSeed = 20240611;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "identity") != 0 && strcmp(argv[1], "random") != 0))
    {
        fprintf(stderr, "Usage: %s <identity|random> <out-folder>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const std::string folder = argv[2];

    try
    {
        const ModelSet set = kind == "identity" ? make_identity_set() : make_random_set(kRandomSeed);
        std::string error;
        if (!write_model_set(set, folder, error))
        {
            fprintf(stderr, "make-test-models: %s\n", error.c_str());
            return 1;
        }
        printf("make-test-models: %s set (%zu encoder layers) written to %s\n", kind.c_str(),
               set.encoder.layer_count(), folder.c_str());
    }
    catch (const std::exception& e)
    {
        fprintf(stderr, "make-test-models: %s\n", e.what());
        return 1;
    }
    return 0;
}
