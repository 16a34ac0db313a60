// Vulkan device queries: the plain-data choices made per device, then the
// real loader with this machine's drivers, and a loader that finds none.
#include "gpu.h"
#include "gpu_device_info.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ncnn::GPU_QUEUE_COMPUTE;
using ncnn::GPU_QUEUE_GRAPHICS;
using ncnn::GPU_QUEUE_TRANSFER;

// Short names keep each row of the table below on one line.
const uint32_t G = GPU_QUEUE_GRAPHICS;
const uint32_t C = GPU_QUEUE_COMPUTE;
const uint32_t T = GPU_QUEUE_TRANSFER;

// One made-up device. The position in families is the family index, compute and transfer are the
// expected choices, and -1 means that no family fits.
struct QueueCase
{
    const char* name;
    std::vector<uint32_t> families;
    int compute;
    int transfer;
};

// GoogleTest finds this by its argument type and prints the case name where it would otherwise
// dump bytes.
void PrintTo(const QueueCase& c, std::ostream* os)
{
    *os << c.name;
}

class QueueFamilyChoice : public testing::TestWithParam<QueueCase>
{
};

TEST_P(QueueFamilyChoice, PrefersDedicatedFamilies)
{
    const QueueCase& c = GetParam();
    EXPECT_EQ(ncnn::find_compute_queue_family(c.families), c.compute);
    EXPECT_EQ(ncnn::find_transfer_queue_family(c.families), c.transfer);
}

// A family with fewer other duties wins over a universal one: with {G|C|T, C|T, T} compute takes 1
// and transfer takes 2. The third row swaps the last two, so the choice cannot depend on position.
// Vulkan lets graphics and compute families copy even without the transfer bit, which is why {G,
// C} gives transfer 1 and {G} gives transfer 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, QueueFamilyChoice,
    testing::Values(
        QueueCase{"OneUniversalFamily", {G | C | T}, 0, 0},
        QueueCase{"ComputeAndCopyEngines", {G | C | T, C | T, T}, 1, 2},
        QueueCase{"CopyEngineBeforeComputeFamily", {G | C | T, T, C | T}, 2, 1},
        QueueCase{"TransferBitOnlyOnGraphics", {G | C | T, C}, 1, 0},
        QueueCase{"NoTransferBitFallsBackToCompute", {G, C}, 1, 1},
        QueueCase{"GraphicsOnly", {G}, -1, 0},
        QueueCase{"NoFamilies", {}, -1, -1}),
    [](const testing::TestParamInfo<QueueCase>& info) { return std::string(info.param.name); });

// Type 0 is discrete, 1 integrated and 3 a CPU device. {3, 1, 0} picks index 2 although it comes
// last. Among equals the first wins, as {3, 1, 1} gives 1, and an unknown type such as -1 loses to
// a discrete device. An empty list gives -1.
TEST(DefaultGpuIndex, DiscreteThenIntegratedThenFirst)
{
    struct
    {
        std::vector<int> types;
        int expected;
    } cases[] = {
        {{}, -1},
        {{3}, 0},
        {{3, 1, 0}, 2},
        {{3, 1, 1}, 1},
        {{2, 3}, 0},
        {{-1, 0, 0}, 1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ncnn::choose_default_gpu_index(c.types), c.expected) << testing::PrintToString(c.types);
    }
}

TEST(ResizableBar, NeedsMappableDeviceMemoryBeyondTheLegacyWindow)
{
    const uint32_t local = ncnn::GPU_MEMORY_DEVICE_LOCAL;
    const uint32_t host = ncnn::GPU_MEMORY_HOST_VISIBLE;
    // The ull suffix makes the products 64 bits wide; 16384 MiB is 2^34 bytes and would not fit in
    // 32.
    const uint64_t mib = 1024ull * 1024;
    // A single memory type must carry both bits and be larger than 256 MiB. In the second row that
    // type is exactly 256 MiB, which is not enough, even though larger types with one bit each
    // exist. Host memory alone fails for want of the device-local bit.
    struct
    {
        const char* name;
        std::vector<ncnn::GpuMemoryType> types;
        bool expected;
    } cases[] = {
        {"shared system memory", {{local | host, 16384 * mib}}, true},
        {"legacy 256 MiB window", {{local, 8192 * mib}, {host, 16384 * mib}, {local | host, 256 * mib}}, false},
        {"whole memory mappable", {{local, 8192 * mib}, {local | host, 8192 * mib}}, true},
        {"host memory only", {{host, 16384 * mib}}, false},
        {"no memory types", {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ncnn::has_resizable_bar(c.types), c.expected) << c.name;
}

TEST(GpuInfoLines, FourLinesWithTwoSpaceSeparators)
{
    // Fields not assigned below keep their defaults, and the zeros expected for the score and the
    // cm entries depend on those defaults.
    ncnn::GpuInfoPrivate info;
    info.device_index = 1;
    info.device_name = "llvmpipe (LLVM 15.0.6, 256 bits)";
    info.type = 3;
    // Neighbouring fields get different values, so mixing up the compute and transfer queues would
    // change the text 0[1] and 2[4].
    info.compute_queue_family_index = 0;
    info.compute_queue_count = 1;
    info.transfer_queue_family_index = 2;
    info.transfer_queue_count = 4;
    info.rebar = true;
    info.subgroup_size = 8;
    info.min_subgroup_size = 4;
    info.max_subgroup_size = 16;
    // Eight of the ten subgroup flags are set. The two left out are the zeros in seventh and ninth
    // place of the ops list.
    info.subgroup_ops = ncnn::GPU_SUBGROUP_BASIC | ncnn::GPU_SUBGROUP_VOTE | ncnn::GPU_SUBGROUP_ARITHMETIC
                        | ncnn::GPU_SUBGROUP_BALLOT | ncnn::GPU_SUBGROUP_SHUFFLE
                        | ncnn::GPU_SUBGROUP_SHUFFLE_RELATIVE | ncnn::GPU_SUBGROUP_QUAD
                        | ncnn::GPU_SUBGROUP_ROTATE_CLUSTERED;
    info.support_fp16_packed = 1;
    info.support_fp16_storage = 1;
    info.support_fp16_uniform = 0;
    info.support_fp16_arithmetic = 1;
    info.support_int8_packed = 1;
    info.support_int8_storage = 0;
    info.support_int8_uniform = 1;
    info.support_int8_arithmetic = 0;
    info.support_bf16_packed = 1;
    info.support_bf16_storage = 0;

    const std::string tag = "[1 llvmpipe (LLVM 15.0.6, 256 bits)]";
    const std::vector<std::string> expected = {
        tag + "  queueC=0[1]  queueT=2[4]  rebar=1  r-score=0",
        tag + "  fp16-p/s/u/a=1/1/0/1  int8-p/s/u/a=1/0/1/0  bf16-p/s=1/0",
        tag + "  subgroup=8(4~16)  ops=1/1/1/1/1/1/0/1/0/1",
        tag + "  fp16-cm=0  int8-cm=0  bf16-cm=0  fp8-cm=0",
    };
    EXPECT_EQ(ncnn::format_gpu_info_lines(info), expected);
}

// Collects what is written to the error stream (file descriptor 2).
class StderrCapture
{
public:
    StderrCapture()
    {
        // Text still buffered from earlier goes to the old target first and does not end up in the
        // capture.
        fflush(stderr);
        // A temporary file takes any amount of output. A pipe could fill up and block the writer,
        // since nobody reads before finish().
        file_ = tmpfile();
        saved_ = dup(2);
        // Redirects the descriptor itself, so output that does not go through this program's
        // stderr object, such as a driver's, is caught as well.
        dup2(fileno(file_), 2);
    }

    // Restores the error stream when a test leaves early through a failed ASSERT or a skip.
    ~StderrCapture()
    {
        finish();
    }

    // Ends the capture and returns its text. A second call, including the one from the destructor,
    // finds file_ cleared and returns an empty string.
    std::string finish()
    {
        std::string text;
        if (!file_)
            return text;
        // Must happen while descriptor 2 still points at the file, or the last buffered text would
        // go to the real error stream.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        // The duplicated descriptor shares its file position with file_, so after the writes the
        // position is at the end and reading would yield nothing.
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), file_)) > 0)
            text.append(buffer, n);
        fclose(file_);
        file_ = 0;
        return text;
    }

private:
    FILE* file_ = 0;
    int saved_ = -1;
};

// A final newline does not add an empty line: "a\nb\n" gives two entries, and so does "a\nb".
// Empty lines in the middle are kept, so they would upset the line counts of the callers.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

size_t count_of(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// Each test starts without an instance, so it sees a creation of its own.
class GpuInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        ncnn::destroy_gpu_instance();
    }

    void TearDown() override
    {
        // Also runs after a skipped or failed test, so no instance is left for whichever test
        // comes next.
        ncnn::destroy_gpu_instance();
    }
};

TEST_F(GpuInstance, FindsTheSoftwareDriverInLoaderOrder)
{
    ASSERT_EQ(ncnn::create_gpu_instance(), 0);
    const int count = ncnn::get_gpu_count();
    // A machine without any driver is not a failure. The checks below would have no device to look
    // at.
    if (count == 0)
        GTEST_SKIP() << "no Vulkan device on this machine";

    bool found_llvmpipe = false;
    for (int i = 0; i < count; i++)
    {
        const ncnn::GpuInfo& info = ncnn::get_gpu_info(i);
        EXPECT_EQ(info.device_index(), i);
        EXPECT_STRNE(info.device_name(), "");
        if (strstr(info.device_name(), "llvmpipe"))
        {
            found_llvmpipe = true;
            EXPECT_EQ(info.type(), 3) << "llvmpipe is a cpu device";
            EXPECT_GE(info.compute_queue_family_index(), 0);
            EXPECT_GE(info.compute_queue_count(), 1u);
        }
    }
    EXPECT_TRUE(found_llvmpipe);

    const int default_index = ncnn::get_default_gpu_index();
    ASSERT_GE(default_index, 0);
    ASSERT_LT(default_index, count);
    // Compares addresses: the call without an argument must return the very entry of the default
    // index, not an equal copy.
    EXPECT_EQ(&ncnn::get_gpu_info(), &ncnn::get_gpu_info(default_index));
    // Stays null even when devices were found, because only queries are offered and no device
    // object is created.
    EXPECT_EQ(ncnn::get_gpu_device(), nullptr);
}

TEST_F(GpuInstance, PrintsDeviceLinesOncePerCreation)
{
    // Opened before the first creation, since that is when the device lines are printed. The
    // second creation and the query fall in the same capture and must add nothing.
    StderrCapture first;
    ASSERT_EQ(ncnn::create_gpu_instance(), 0);
    EXPECT_EQ(ncnn::create_gpu_instance(), 0);
    const int count = ncnn::get_gpu_count();
    ncnn::get_gpu_info(0);
    const std::string printed = first.finish();
    if (count == 0)
        GTEST_SKIP() << "no Vulkan device on this machine";

    const std::vector<std::string> lines = lines_of(printed);
    // Four lines per device. A repeated report would double the number.
    ASSERT_EQ(lines.size(), 4u * count) << printed;
    for (int i = 0; i < count; i++)
    {
        const std::string tag = "[" + std::to_string(i) + " " + ncnn::get_gpu_info(i).device_name() + "]  ";
        const char* fields[] = {"queueC=", "fp16-p/s/u/a=", "subgroup=", "fp16-cm="};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(lines[4 * i + k].rfind(tag + fields[k], 0), 0u) << lines[4 * i + k];
    }

    // a new instance enumerates and reports again
    ncnn::destroy_gpu_instance();
    StderrCapture second;
    ASSERT_EQ(ncnn::create_gpu_instance(), 0);
    EXPECT_EQ(second.finish(), printed);
    EXPECT_EQ(ncnn::get_gpu_count(), count);
}

TEST_F(GpuInstance, ConcurrentFirstUseCreatesOnce)
{
    StderrCapture capture;
    // -1 is not a valid count, so a slot that no thread filled would stand out.
    std::vector<int> counts(8, -1);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector is not resized, so no lock is needed. The
    // index is captured by value because t changes while the threads run.
    for (size_t t = 0; t < counts.size(); t++)
        threads.emplace_back([&counts, t] { counts[t] = ncnn::get_gpu_count(); });
    for (std::thread& t : threads)
        t.join();
    const std::string printed = capture.finish();

    for (int c : counts)
        EXPECT_EQ(c, counts[0]);
    if (counts[0] == 0)
        GTEST_SKIP() << "no Vulkan device on this machine";
    // Two creations would have printed eight lines per device, so four shows that the threads
    // shared one.
    EXPECT_EQ(lines_of(printed).size(), 4u * counts[0]) << printed;
}

// Runs in a child process whose loader is pointed at a driver manifest that
// does not exist; exits with the number of failed checks.
void query_without_drivers()
{
    // The loader reads these variables when it looks for drivers, so they are set before the first
    // creation. The two names serve older and newer loaders.
    setenv("VK_ICD_FILENAMES", "/nonexistent.json", 1);
    setenv("VK_DRIVER_FILES", "/nonexistent.json", 1);
    // This variable adds drivers to the usual ones and could bring back a real device.
    unsetenv("VK_ADD_DRIVER_FILES");
    ncnn::destroy_gpu_instance();

    int failures = 0;
    // Counts a failure and goes on, so one run reports them all. While a capture is open the
    // message lands in it and is passed on at the end.
    auto check = [&failures](bool ok, const char* what) {
        if (!ok)
        {
            fprintf(stderr, "check failed: %s\n", what);
            failures++;
        }
    };

    StderrCapture capture;
    check(ncnn::create_gpu_instance() == -1, "create fails");
    check(ncnn::create_gpu_instance() == -1, "create keeps failing");
    check(ncnn::get_gpu_count() == 0, "count is 0");
    check(ncnn::get_default_gpu_index() == -1, "default index is -1");
    const ncnn::GpuInfo& none = ncnn::get_gpu_info();
    check(strcmp(none.device_name(), "") == 0, "default device has an empty name");
    check(none.device_index() == -1, "default device has index -1");
    check(strcmp(ncnn::get_gpu_info(0).device_name(), "") == 0, "device 0 has an empty name");
    check(ncnn::get_gpu_device() == nullptr, "no device object");
    std::string printed = capture.finish();
    // Two creations and several queries came before, yet one message is expected: the failure is
    // remembered until the instance is destroyed.
    check(count_of(printed, "vkCreateInstance failed") == 1, "a failed creation is not retried");

    ncnn::destroy_gpu_instance();
    StderrCapture again;
    check(ncnn::create_gpu_instance() == -1, "create after destroy fails");
    const std::string retried = again.finish();
    check(count_of(retried, "vkCreateInstance failed") == 1, "destroy allows a new attempt");

    // Puts the captured text back on the real error stream, where the death test in the parent
    // looks for its pattern.
    fputs((printed + retried).c_str(), stderr);
    // The status is the number of failed checks, and the parent accepts only 0.
    exit(failures);
}

TEST(GpuWithoutDriver, AnswersNoDeviceWithoutCrashing)
{
    // This style starts the test program afresh for the child, so it inherits no threads and no
    // loader state from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // -9 is Vulkan's VK_ERROR_INCOMPATIBLE_DRIVER, the result when the loader finds no usable
    // driver.
    EXPECT_EXIT(query_without_drivers(), testing::ExitedWithCode(0), "vkCreateInstance failed -9");
}

} // namespace
