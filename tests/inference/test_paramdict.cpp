// Layer parameters as graph files write them: the text items of a .param
// line and the binary form of .param.bin files. CI also runs these under
// AddressSanitizer, since the text comes from files we did not write.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "datareader.h"
#include "mat.h"
#include "paramdict.h"

namespace {

// Copying the bytes keeps the exact pattern where a cast would convert the value. The argument
// type picks the overload, so a row has to spell its literal as intended: bits(2) is 0x00000002,
// while bits(2.f) is 0x40000000.
uint32_t bits(int v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    return u;
}

uint32_t bits(float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    return u;
}

// One item and the slot it must fill. A slot keeps 32 raw bits per value, so
// the expectation is the bits, whichever way the file wrote them.
struct TextItem
{
    // Also the suffix of the generated test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    const char* text;
    int id;
    int type; // 2 int, 3 float, 5 int array, 6 float array, 7 string
    // Filled for types 2, 3, 5 and 6, one word per element. A string row leaves it empty and uses
    // str instead.
    std::vector<uint32_t> words;
    std::string str;
};

void PrintTo(const TextItem& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<TextItem> text_items()
{
    // A key such as -23309 carries the slot as -23300 minus the key, here 9, and its first value
    // is the element count. In "-23309=3,4,-5,6" the 3 is therefore no element. A plain key with
    // commas has no count and takes its length from the text.
    return {
        {"int", "0=3", 0, 2, {bits(3)}, ""},
        {"negative_int", "4=-233", 4, 2, {bits(-233)}, ""},
        {"float_with_point", "1=2.5", 1, 3, {bits(2.5f)}, ""},
        {"float_as_written_by_printf", "1=1.000000e-01", 1, 3, {bits(0.1f)}, ""},
        {"float_negative_exponent", "2=-1.500000e-03", 2, 3, {bits(-1.5e-3f)}, ""},
        {"float_capital_positive_exponent", "2=-2.5E+02", 2, 3, {bits(-250.f)}, ""},
        {"float_exponent_beyond_eight", "2=3e10", 2, 3, {bits(3e10f)}, ""},
        {"float_exponent_only", "31=1e8", 31, 3, {bits(1e8f)}, ""},
        {"plain_string", "3=abc", 3, 7, {}, "abc"},
        {"string_longer_than_a_token", "3=abcdefghijklmnopqrstuvwxyz", 3, 7, {}, "abcdefghijklmnopqrstuvwxyz"},
        {"quoted_string_with_spaces", "3=\"a b, c\"", 3, 7, {}, "a b, c"},
        {"empty_quoted_string", "3=\"\"", 3, 7, {}, ""},
        {"array_of_ints", "5=1,2,3", 5, 5, {bits(1), bits(2), bits(3)}, ""},
        {"array_typed_by_first_element", "5=1,2.5,-3", 5, 5, {bits(1), bits(2), bits(-3)}, ""},
        {"array_of_floats", "5=0.5,2,-1e-2", 5, 6, {bits(0.5f), bits(2.f), bits(-0.01f)}, ""},
        {"old_style_array", "-23309=3,4,-5,6", 9, 5, {bits(4), bits(-5), bits(6)}, ""},
        // each element keeps its own form; the last one names the slot's type
        {"old_style_array_typed_by_last_element", "-23310=2,1,2.5", 10, 6, {bits(1), bits(2.5f)}, ""},
        {"old_style_float_array", "-23330=2,-3.000000e-01,4.000000e-01", 30, 6, {bits(-0.3f), bits(0.4f)}, ""},
    };
}

// Loads from text up to its terminating zero. The reader moves mem forward as it consumes, so rest
// receives the first unread byte. That pointer lies inside the buffer of text: a caller that asks
// for it must pass a named string, not a temporary.
int load_text(ncnn::ParamDict& pd, const std::string& text, const unsigned char** rest = nullptr)
{
    const unsigned char* mem = (const unsigned char*)text.c_str();
    int ret = pd.load_param(ncnn::DataReaderFromMemory(mem));
    if (rest)
        *rest = mem;
    return ret;
}

class ParamDictText : public ::testing::TestWithParam<TextItem>
{
};

TEST_P(ParamDictText, FillsTheSlotWithTheWrittenBits)
{
    const TextItem& c = GetParam();
    // text follows on the line, and the next layer's type ends the items
    const std::string line = std::string(c.text) + " 7=11\nReLU relu 1 1 a b\n";
    ncnn::ParamDict pd;
    const unsigned char* rest = nullptr;
    // Fatal, because rest and the slots mean nothing after a failed load.
    ASSERT_EQ(0, load_text(pd, line, &rest));

    // The type is checked apart from the value, since the getters below would return the same bits
    // for an int slot and a float slot.
    EXPECT_EQ(c.type, pd.type(c.id));
    if (c.type == 7)
    {
        EXPECT_EQ(c.str, pd.get(c.id, std::string("unset")));
    }
    else if (c.type == 2 || c.type == 3)
    {
        ASSERT_EQ(1u, c.words.size());
        // Both getters hand back the stored word without converting it. For "1=2.5" the int getter
        // gives 0x40200000, not 2, which is why the bits are compared and not the numbers.
        EXPECT_EQ(c.words[0], bits(pd.get(c.id, 0)));
        EXPECT_EQ(c.words[0], bits(pd.get(c.id, 0.f)));
    }
    else
    {
        ncnn::Mat v = pd.get(c.id, ncnn::Mat());
        ASSERT_EQ(1, v.dims);
        // Must be fatal and come before the loop, which runs to v.w but also indexes c.words.
        ASSERT_EQ((int)c.words.size(), v.w);
        for (int i = 0; i < v.w; i++)
            EXPECT_EQ(c.words[i], ((const uint32_t*)v.data)[i]) << "element " << i;
    }

    // The item after the tested one must land intact in slot 7, which shows that parsing stopped
    // exactly at the end of the tested text, even for the long string and the arrays.
    EXPECT_EQ(2, pd.type(7));
    EXPECT_EQ(11, pd.get(7, 0));
    ASSERT_NE(nullptr, rest);
    std::string left = (const char*)rest;
    // How much white space the loader eats after the last item is left open. If nothing but blanks
    // remains, the erase empties the string and the check below fails as it should.
    left.erase(0, left.find_first_not_of(" \n"));
    EXPECT_EQ(0u, left.find("ReLU relu")) << "left: " << left;
}

INSTANTIATE_TEST_SUITE_P(Items, ParamDictText, ::testing::ValuesIn(text_items()),
                         [](const ::testing::TestParamInfo<TextItem>& info) { return std::string(info.param.name); });

TEST(ParamDictValues, UnsetSlotsGiveTheDefault)
{
    ncnn::ParamDict pd;
    ASSERT_EQ(0, load_text(pd, "0=3\n"));
    // Type 0 marks a slot that was never filled, so the four getters below must fall back to the
    // default of their own kind.
    EXPECT_EQ(0, pd.type(1));
    EXPECT_EQ(-7, pd.get(1, -7));
    EXPECT_EQ(0.25f, pd.get(1, 0.25f));
    EXPECT_EQ("d", pd.get(1, std::string("d")));
    EXPECT_TRUE(pd.get(1, ncnn::Mat()).empty());
}

// Net reads every layer's line into one dictionary: nothing may leak from
// the previous layer's items.
TEST(ParamDictValues, LoadingAgainForgetsThePreviousLine)
{
    ncnn::ParamDict pd;
    // One slot each of int, float, string and array, so that every kind of storage has to be reset
    // by the second load.
    ASSERT_EQ(0, load_text(pd, "0=3 1=2.5 2=a -23303=2,1,2\n"));
    ASSERT_EQ(0, load_text(pd, "4=1\n"));
    for (int id : {0, 1, 2, 3})
        EXPECT_EQ(0, pd.type(id)) << "id " << id;
    EXPECT_EQ(1, pd.get(4, 0));
}

TEST(ParamDictValues, CopiesAreIndependent)
{
    ncnn::ParamDict pd;
    ASSERT_EQ(0, load_text(pd, "0=3 1=name\n"));
    ncnn::ParamDict copy = pd;
    // The changes come after the copy, so shared string storage would make "other" show up in the
    // copy.
    pd.set(0, 9);
    pd.set(1, std::string("other"));
    EXPECT_EQ(3, copy.get(0, 0));
    EXPECT_EQ("name", copy.get(1, std::string()));
}

// Lines far longer than any single item, read from memory and from a file:
// both readers must give every element, whatever the line length.
TEST(ParamDictValues, LongLinesReadCompletely)
{
    // The int array states its count and then gets 700 elements, each led by a comma. The float
    // array has no count: its first element 0.5 starts the text and fixes the type, so the loop
    // adds only the other 699.
    std::string ints = "-23301=700";
    std::string floats = "2=0.5";
    for (int i = 0; i < 700; i++)
    {
        ints += "," + std::to_string(i * 7 - 1000);
        if (i > 0)
            floats += "," + std::to_string(i) + ".25";
    }
    // and one number longer than a line is usually read in pieces
    const std::string long_count = "-23303=" + std::string(1500, '0') + "2,5,6";
    // The 2000 blanks put a long gap between two items, and the 1500 leading zeros must still read
    // as a count of 2.
    const std::string text = ints + " " + floats + std::string(2000, ' ') + long_count + " 7=11\nReLU relu 1 1 a b\n";

    ncnn::ParamDict from_memory;
    ASSERT_EQ(0, load_text(from_memory, text));
    // The stream gets size() bytes, so unlike the memory reader it sees no terminating zero and
    // must stop at the end of the file or the next layer's type. It reads from the buffer of text,
    // which has to stay alive until fclose.
    FILE* fp = fmemopen((void*)text.data(), text.size(), "rb");
    ASSERT_NE(nullptr, fp);
    ncnn::ParamDict from_file;
    // Not fatal, so that fclose still runs when the load fails.
    EXPECT_EQ(0, from_file.load_param(ncnn::DataReaderFromStdio(fp)));
    fclose(fp);

    for (const ncnn::ParamDict* pd : {&from_memory, &from_file})
    {
        SCOPED_TRACE(pd == &from_memory ? "memory" : "file");
        ncnn::Mat a = pd->get(1, ncnn::Mat());
        ncnn::Mat b = pd->get(2, ncnn::Mat());
        ASSERT_EQ(700, a.w);
        ASSERT_EQ(700, b.w);
        for (int i = 0; i < 700; i++)
        {
            ASSERT_EQ(i * 7 - 1000, ((const int*)a.data)[i]) << i;
            // Every i + 0.25 up to 699.25 is exact in a float, so equality needs no tolerance.
            ASSERT_EQ(i == 0 ? 0.5f : i + 0.25f, ((const float*)b.data)[i]) << i;
        }
        ncnn::Mat c = pd->get(3, ncnn::Mat());
        ASSERT_EQ(2, c.w);
        EXPECT_EQ(6, ((const int*)c.data)[1]);
        EXPECT_EQ(11, pd->get(7, 0));
    }
}

struct BadText
{
    const char* name;
    const char* text;
    // Searched for as a part of the captured output, so other text may surround it, but its
    // wording and line end must match exactly.
    const char* message;
};

void PrintTo(const BadText& c, std::ostream* os)
{
    *os << c.name;
}

// The id in a message is the decoded slot: -23340 is reported as 40, which lies past the last slot
// 31. The key -5 is no array key and is reported unchanged.
const BadText kBadText[] = {
    {"id_beyond_the_slots", "32=1\n", "id < NCNN_MAX_PARAM_COUNT failed (id=32, NCNN_MAX_PARAM_COUNT=32)\n"},
    {"negative_id", "-5=1\n", "id < NCNN_MAX_PARAM_COUNT failed (id=-5, NCNN_MAX_PARAM_COUNT=32)\n"},
    {"array_id_beyond_the_slots", "-23340=1,1\n", "id < NCNN_MAX_PARAM_COUNT failed (id=40, NCNN_MAX_PARAM_COUNT=32)\n"},
    {"missing_value", "0=\n", "ParamDict read value failed\n"},
    {"value_not_a_number", "0=-\n", "ParamDict parse value failed\n"},
    {"array_without_length", "-23300=x\n", "ParamDict read array length failed\n"},
    {"array_negative_length", "-23300=-1\n", "ParamDict read array length failed\n"},
    {"array_shorter_than_its_length", "-23300=3,1,2\n", "ParamDict read array element failed\n"},
    {"array_element_not_a_number", "-23300=2,1,-\n", "ParamDict parse array element failed\n"},
    {"new_style_array_cut", "5=1,\n", "ParamDict read array element failed\n"},
};

class ParamDictBadText : public ::testing::TestWithParam<BadText>
{
};

TEST_P(ParamDictBadText, FailsWithItsMessage)
{
    const BadText& c = GetParam();
    ncnn::ParamDict pd;
    ::testing::internal::CaptureStderr();
    // The result is kept and the capture closed before anything is checked, so failure messages of
    // the test itself do not end up in the captured text.
    int ret = load_text(pd, c.text);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, ret);
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
}

INSTANTIATE_TEST_SUITE_P(Items, ParamDictBadText, ::testing::ValuesIn(kBadText),
                         [](const ::testing::TestParamInfo<BadText>& info) { return std::string(info.param.name); });

TEST(ParamDictValues, OverlongStringIsRefused)
{
    ncnn::ParamDict pd;
    ::testing::internal::CaptureStderr();
    int ret = load_text(pd, "3=" + std::string(300, 'x') + "\n");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(-1, ret);
    EXPECT_NE(std::string::npos, err.find("string too long (id=3)")) << err;
}

// ---- the binary form: int32 keys up to -233 ----

std::string words_to_bytes(const std::vector<int>& words)
{
    // The explicit length keeps zero bytes, which are common here: {0, 5} becomes 8 bytes, seven
    // of them zero. The byte order is that of the host.
    return std::string((const char*)words.data(), words.size() * sizeof(int));
}

// The memory reader is given no length, so bytes must hold a whole record closed by -233. Cut
// records go through a file instead, as in DamagedRecordsFail. The distance mem has moved is the
// number of bytes consumed.
int load_binary(ncnn::ParamDict& pd, const std::string& bytes, size_t* consumed = nullptr)
{
    const unsigned char* start = (const unsigned char*)bytes.data();
    const unsigned char* mem = start;
    int ret = pd.load_param_bin(ncnn::DataReaderFromMemory(mem));
    if (consumed)
        *consumed = mem - start;
    return ret;
}

TEST(ParamDictBinary, ReadsValuesArraysAndStrings)
{
    // The first character sits in the lowest byte, so a little-endian host stores the word as
    // "hell". The word for 'o' then adds three zero bytes of padding.
    const int hello = 'h' | 'e' << 8 | 'l' << 16 | 'l' << 24;
    const int o = 'o';
    std::vector<int> words = {
        0, 5,                                   // raw 32 bits
        1, (int)bits(0.75f),                    //
        -23302, 3, 7, (int)bits(1.5f), -1,      // array of raw words
        -23403, 5, hello, o,                    // string, padded to 4 bytes
        -233,
        12345,                                  // the next record, left alone
    };
    const std::string bytes = words_to_bytes(words);
    ncnn::ParamDict pd;
    size_t consumed = 0;
    ASSERT_EQ(0, load_binary(pd, bytes, &consumed));
    // The 15 words make 60 bytes and the load must stop after 56, right behind -233, or the next
    // record would start in the wrong place.
    EXPECT_EQ(bytes.size() - 4, consumed);

    // The binary form does not say whether a word is an int or a float, so values get type 1 and
    // arrays type 4, and the caller's getter decides how to read them.
    EXPECT_EQ(1, pd.type(0));
    EXPECT_EQ(5, pd.get(0, 0));
    EXPECT_EQ(1, pd.type(1));
    EXPECT_EQ(0.75f, pd.get(1, 0.f));
    EXPECT_EQ(4, pd.type(2));
    ncnn::Mat a = pd.get(2, ncnn::Mat());
    ASSERT_EQ(3, a.w);
    EXPECT_EQ(7, ((const int*)a.data)[0]);
    EXPECT_EQ(1.5f, ((const float*)a.data)[1]);
    EXPECT_EQ(-1, ((const int*)a.data)[2]);
    EXPECT_EQ(7, pd.type(3));
    // The stored length 5 cuts off the padding, which would otherwise become part of the string.
    EXPECT_EQ("hello", pd.get(3, std::string()));
}

TEST(ParamDictBinary, DamagedRecordsFail)
{
    // In array_cut the count is 4 but three words follow, so the end marker is taken as an element
    // and the fourth read hits the end of the file. In string_cut 8 bytes are announced and 4 are
    // there.
    struct Row
    {
        const char* name;
        std::vector<int> words;
    } rows[] = {
        {"no_end_marker", {0, 5}},
        {"cut_in_value", {0}},
        {"id_beyond_the_slots", {40, 1, -233}},
        {"array_cut", {-23302, 4, 1, 2, -233}},
        {"array_negative_length", {-23302, -4, -233}},
        {"string_too_long", {-23403, 300, 0, -233}},
        {"string_cut", {-23403, 8, 0x41414141}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // from a file, where a short read is a real short read
        const std::string bytes = words_to_bytes(row.words);
        FILE* fp = fmemopen((void*)bytes.data(), bytes.size(), "rb");
        ASSERT_NE(nullptr, fp);
        ncnn::ParamDict pd;
        ::testing::internal::CaptureStderr();
        int ret = pd.load_param_bin(ncnn::DataReaderFromStdio(fp));
        std::string err = ::testing::internal::GetCapturedStderr();
        fclose(fp);
        EXPECT_EQ(-1, ret);
        // Some message must appear, but its wording is left open here, unlike in the text tests.
        EXPECT_FALSE(err.empty());
    }
}

} // namespace
