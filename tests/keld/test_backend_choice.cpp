// The encoder's backend: the lines printed and the choice made for every
// combination of the two variables and the visible devices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend_choice.h"
#include "face_restorer.h"
#include "support/keld_child.h"

namespace {

// Expected texts are compared whole, so wording, punctuation and the final newline all count.
const char kLineA[] = "keld: compute backend = cpu (ORVEN_NCNN_CPU=1 forces CPU)\n";
const char kLineB[] = "keld: compute backend = cpu (no Vulkan device visible)\n";
// The escaped bytes are one dash in UTF-8. The space after \x94 also ends the escape, which would
// otherwise take in any hex digits that followed.
const char kLineD[] = "keld: compute backend = cpu (only software Vulkan available \xE2\x80\x94 set ORVEN_NCNN_FORCE_GPU=1 "
                      "to use it anyway)\n";
const char kLineE[] = "keld: compute backend = vulkan (ORVEN_NCNN_FORCE_GPU=1 \xE2\x80\x94 software rasterizer in use, "
                      "performance will suffer)\n";

std::string line_c(const std::string& name)
{
    return "keld: compute backend = vulkan (" + name + ")\n";
}

// One row of the table: the two switches, the device names the fake query returns, and what must
// come out. The order of `devices` and of `expected_lines` matters.
struct ChoiceCase
{
    const char* name;
    bool cpu_forced;
    bool force_gpu;
    std::vector<std::string> devices;
    bool expect_query;
    std::vector<std::string> expected_lines;
    ComputeBackend expected_backend;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; a failure then shows the row's name instead of a dump of its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class BackendChoiceTable : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(BackendChoiceTable, LinesAndChoice)
{
    const ChoiceCase& c = GetParam();
    int queries = 0;
    // The devices are handed over through a callback, which lets the test count the calls: none
    // when the CPU is forced, otherwise exactly one.
    const BackendChoice choice = choose_backend(c.cpu_forced, c.force_gpu, [&]() {
        queries++;
        return c.devices;
    });
    EXPECT_EQ(queries, c.expect_query ? 1 : 0);
    EXPECT_EQ(choice.lines, c.expected_lines);
    EXPECT_EQ(choice.backend, c.expected_backend);
}

// Longer than the 255 characters that the last row expects to survive in the printed name.
const std::string kLong300 = std::string(300, 'G');

// The rows fix the precedence. Forcing the CPU wins over forcing the GPU, and without devices the
// latter has no effect. Otherwise the first hardware device in list order is named, even behind a
// software one. With software devices alone the CPU is chosen, unless the GPU is forced: then the
// usual hint is still printed, followed by the warning line, and Vulkan is chosen. Each `name`
// becomes part of a test name, so it must be unique and use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, BackendChoiceTable,
    ::testing::Values(
        ChoiceCase{"cpu_forced_asks_for_no_device", true, false, {"NVIDIA GeForce RTX"}, false, {kLineA}, kComputeCpu},
        ChoiceCase{"cpu_forced_wins_over_force_gpu", true, true, {"llvmpipe"}, false, {kLineA}, kComputeCpu},
        ChoiceCase{"no_device", false, false, {}, true, {kLineB}, kComputeCpu},
        ChoiceCase{"force_gpu_without_device", false, true, {}, true, {kLineB}, kComputeCpu},
        ChoiceCase{"one_hardware_device", false, false, {"AMD Radeon RX 6600"}, true, {line_c("AMD Radeon RX 6600")},
                   kComputeVulkan},
        ChoiceCase{"first_hardware_after_software",
                   false,
                   false,
                   {"llvmpipe (LLVM 15.0.6, 256 bits)", "Intel(R) UHD Graphics 630", "NVIDIA GeForce RTX 3060"},
                   true,
                   {line_c("Intel(R) UHD Graphics 630")},
                   kComputeVulkan},
        ChoiceCase{"force_gpu_with_hardware", false, true, {"SwiftShader Device", "Apple M2"}, true,
                   {line_c("Apple M2")}, kComputeVulkan},
        ChoiceCase{"only_software", false, false, {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa LAVAPIPE"}, true,
                   {kLineD}, kComputeCpu},
        ChoiceCase{"only_software_forced", false, true, {"Google SwiftShader Device (Subzero)"}, true,
                   {kLineD, kLineE}, kComputeVulkan},
        ChoiceCase{"empty_name_is_hardware", false, false, {""}, true, {line_c("")}, kComputeVulkan},
        ChoiceCase{"long_name_cut_to_255", false, false, {kLong300}, true, {line_c(std::string(255, 'G'))},
                   kComputeVulkan}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// `software` is the expected answer for `device`.
struct NameCase
{
    const char* name;
    const char* device;
    bool software;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoftwareRasterizerName : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(SoftwareRasterizerName, Recognised)
{
    // The device text is added to the message, as the row's name alone does not show what was
    // compared.
    EXPECT_EQ(is_software_rasterizer(GetParam().device), GetParam().software) << GetParam().device;
}

// The match ignores case and may begin anywhere in the name. "mesa lavapipe" checks the last
// possible starting position, and "mesa lavapip" checks that a word cut off by the end of the
// string does not count.
INSTANTIATE_TEST_SUITE_P(
    Names, SoftwareRasterizerName,
    ::testing::Values(NameCase{"lower", "llvmpipe (LLVM 15.0.6, 256 bits)", true},
                      NameCase{"capitals", "LLVMPIPE", true}, NameCase{"mixed_case", "SwiftShader Device", true},
                      NameCase{"inside_longer_name", "Mesa-lavapipe-x86", true},
                      NameCase{"at_the_very_end", "mesa lavapipe", true},
                      NameCase{"cut_short_at_the_end", "mesa lavapip", false},
                      NameCase{"split_word", "llvm pipe", false}, NameCase{"hardware", "NVIDIA GeForce RTX 4090", false},
                      NameCase{"empty", "", false},
                      // bytes above 0x7f are compared as themselves
                      NameCase{"high_bytes_before_word", "\xC3\x89\xFF swiftshader", true}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; });



// The restorer reads the variable for presence only: "0" forces the CPU too.
TEST(FaceRestorerBackend, CpuVariableWithValueZeroForcesCpu)
{
    // Both guards must exist before the restorer is built, since its constructor makes the choice.
    // Setting the GPU variable too shows that the CPU variable wins here as well.
    keld_test::ScopedEnv cpu("ORVEN_NCNN_CPU", "0");
    keld_test::ScopedEnv force("ORVEN_NCNN_FORCE_GPU", "1");
    // The capture spans just the construction, and the comparison is exact, so any further line on
    // the error stream fails the test.
    testing::internal::CaptureStderr();
    FaceRestorer restorer;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, kLineA);
    EXPECT_FALSE(restorer.net.opt.use_vulkan_compute);
    EXPECT_EQ(restorer.net.opt.num_threads, 4);
}

} // namespace
