// A small encoder graph for tests: "input.1" plus constant blobs of chosen
// names and shapes, so that the restorer can be fed outputs that are missing
// or misshapen without a real network.
#ifndef KELD_TEST_TINY_ENCODER_H
#define KELD_TEST_TINY_ENCODER_H

#include <string>
#include <vector>

namespace keld_test {

struct TinyBlob
{
    std::string name;
    int dims; // 2 or 3
    int w;
    int h;
    int c;
    float value; // every element
};

// The blobs the restorer expects, with the shapes it expects.
std::vector<TinyBlob> expected_encoder_blobs();

// Writes <dir>/encoder.param and <dir>/encoder.bin. Three-dimensional blobs
// are made by stretching a 1 x 1 constant, so the files stay small.
void write_tiny_encoder(const std::string& dir, const std::vector<TinyBlob>& blobs, bool with_input = true);

} // namespace keld_test

#endif // KELD_TEST_TINY_ENCODER_H
