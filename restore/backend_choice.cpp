/*
 * Decides whether the encoder network runs on the CPU or through Vulkan and collects the log lines
 * that explain the decision, without printing them. A forced CPU wins before the devices are even
 * queried. Otherwise software rasterizers are recognised by a substring of their name and passed
 * over: one hardware device is enough for Vulkan, while a list of software devices alone means the
 * CPU unless force_gpu is set.
 */
#include "backend_choice.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

const char kTag[] = "keld";

// byte by byte through tolower, so only A-Z fold and every other byte
// matches only itself
bool contains_ignoring_case(const char* text, const char* word)
{
    const size_t text_len = strlen(text);
    const size_t word_len = strlen(word);
    // Written as a sum because text_len - word_len would wrap around for a text shorter than the
    // word. With lengths 3 and 8 the test 0 + 8 <= 3 fails at once and the result is false.
    for (size_t start = 0; start + word_len <= text_len; start++)
    {
        size_t k = 0;
        // The casts keep bytes above 127 from reaching tolower as negative values, which it does
        // not accept.
        while (k < word_len
               && tolower(static_cast<unsigned char>(text[start + k])) == tolower(static_cast<unsigned char>(word[k])))
            k++;
        if (k == word_len)
            return true;
    }
    return false;
}

std::string tagged(const char* format)
{
    char line[256];
    snprintf(line, sizeof(line), format, kTag);
    return line;
}

} // namespace

bool is_software_rasterizer(const char* device_name)
{
    static const char* const kSoftwareWords[] = {"llvmpipe", "lavapipe", "swiftshader"};
    for (const char* word : kSoftwareWords)
        if (contains_ignoring_case(device_name, word))
            return true;
    return false;
}

BackendChoice choose_backend(bool cpu_forced, bool force_gpu, const DeviceNameQuery& device_names)
{
    BackendChoice choice;
    choice.backend = kComputeCpu;
    if (cpu_forced)
    {
        choice.lines.push_back(tagged("%s: compute backend = cpu (ORVEN_NCNN_CPU=1 forces CPU)\n"));
        return choice;
    }

    const std::vector<std::string> names = device_names();
    if (names.empty())
    {
        choice.lines.push_back(tagged("%s: compute backend = cpu (no Vulkan device visible)\n"));
        return choice;
    }

    int hardware_count = 0;
    char first_hardware[256] = "";
    for (const std::string& name : names)
    {
        if (is_software_rasterizer(name.c_str()))
            continue;
        if (hardware_count == 0)
            snprintf(first_hardware, sizeof(first_hardware), "%s", name.c_str());
        hardware_count++;
    }

    if (hardware_count > 0)
    {
        // the tag is 4 bytes and the name at most 255, so 320 always suffices
        char line[320];
        snprintf(line, sizeof(line), "%s: compute backend = vulkan (%s)\n", kTag, first_hardware);
        choice.lines.push_back(line);
        choice.backend = kComputeVulkan;
        return choice;
    }

    choice.lines.push_back(tagged("%s: compute backend = cpu (only software Vulkan available \xE2\x80\x94 set "
                                  "ORVEN_NCNN_FORCE_GPU=1 to use it anyway)\n"));
    // The CPU line is already in the list, so a forced run returns two lines and the last one
    // names the backend in use.
    if (force_gpu)
    {
        choice.lines.push_back(tagged("%s: compute backend = vulkan (ORVEN_NCNN_FORCE_GPU=1 \xE2\x80\x94 software "
                                      "rasterizer in use, performance will suffer)\n"));
        choice.backend = kComputeVulkan;
    }
    return choice;
}
