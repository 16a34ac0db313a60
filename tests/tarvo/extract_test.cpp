// Extraction of the embedded tool and models into the per-user folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "extract.h"
#include "osutil/files.h"
#include "osutil/process.h"
#include "support.h"

namespace tarvo_test {
namespace {

using orven::Error;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A failed stat is only recorded, and the zeroed struct still goes back, so a later comparison
// with 0755 or 0644 fails too instead of reading garbage.
struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// Each test gets its own TempDir and so an empty home. Members are initialised in the order they
// are declared, which matters here: tree reads toolBytes, bin and models read dir, and the three
// file paths read bin or models.
class Extraction : public testing::Test {
 protected:
  const std::string toolBytes = "#!/bin/sh\necho tool\n";
  // Not const, because some tests assign another tree before they call extract().
  orven::embedfs::FS tree = SmallTree(toolBytes);
  TempDir dir;
  const std::string bin = dir / "home/.orventarvo/bin";
  const std::string models = dir / "home/.orventarvo/models";
  const std::string tool = bin + "/realesrgan-ncnn-vulkan";
  const std::string param = models + "/realesrgan-x4plus.param";
  const std::string weights = models + "/realesrgan-x4plus.bin";

  // Runs the extraction and returns what it printed on the error stream.
  std::string extract(Error* err) {
    // googletest allows one stderr capture at a time, so it has to be closed before extract() runs
    // again. The error leaves through the pointer because the return value carries the printed
    // text.
    CaptureStderr();
    *err = orven::tarvo::extractAssets(tree, bin, models);
    return GetCapturedStderr();
  }
};

TEST_F(Extraction, FirstRunWritesEveryFileWithItsMode) {
  Error err;
  EXPECT_EQ(extract(&err), "");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ListDir(bin), std::vector<std::string>{"realesrgan-ncnn-vulkan"});
  EXPECT_EQ(ListDir(models), (std::vector<std::string>{"realesrgan-x4plus.bin", "realesrgan-x4plus.param"}));
  EXPECT_EQ(ReadFileBytes(tool), toolBytes);
  EXPECT_EQ(ReadFileBytes(weights), "small weights");
  // The mask removes the file type bits from st_mode and keeps the permission, setuid, setgid and
  // sticky bits. The tool needs its execute bits to be started; the models are only read.
  EXPECT_EQ(statOf(tool).st_mode & 07777, 0755u);
  EXPECT_EQ(statOf(param).st_mode & 07777, 0644u);
  EXPECT_EQ(statOf(weights).st_mode & 07777, 0644u);
}

TEST_F(Extraction, SecondRunTouchesNothing) {
  Error err;
  extract(&err);
  ASSERT_FALSE(err);
  // Permissions that differ from the extraction's show that the files were not rewritten.
  ASSERT_EQ(chmod(param.c_str(), 0600), 0);
  // A moment in 2001. Any rewrite would move the modification time to the present, so comparing
  // whole seconds is enough below.
  struct timespec old = {1000000000, 0};
  struct timespec times[2] = {old, old};
  for (const std::string& f : {tool, param, weights}) ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);

  EXPECT_EQ(extract(&err), "");
  ASSERT_FALSE(err) << err.Text();
  for (const std::string& f : {tool, param, weights}) {
    EXPECT_EQ(statOf(f).st_mtim.tv_sec, old.tv_sec) << f;
  }
  EXPECT_EQ(statOf(param).st_mode & 07777, 0600u);
  EXPECT_EQ(ListDir(bin).size(), 1u);
  EXPECT_EQ(ListDir(models).size(), 2u);
}

TEST_F(Extraction, ChangedOrShortenedFileIsReplaced) {
  Error err;
  extract(&err);
  // 5 bytes instead of the 13 of "small weights".
  WriteFileBytes(weights, "small");           // cut short
  WriteFileBytes(param, "edited by hand....");  // other bytes
  // Unlike the second run, where intact files kept a changed mode, a replaced file must come back
  // with 0644.
  ASSERT_EQ(chmod(weights.c_str(), 0600), 0);
  WriteFileBytes(models + "/someone-elses.txt", "left alone");

  EXPECT_EQ(extract(&err), "");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ReadFileBytes(weights), "small weights");
  EXPECT_EQ(ReadFileBytes(param), "7767517\n1 1\nInput data 0 1 data\n");
  EXPECT_EQ(statOf(weights).st_mode & 07777, 0644u);
  EXPECT_EQ(ReadFileBytes(models + "/someone-elses.txt"), "left alone");
  // The three are both models and the foreign file.
  EXPECT_EQ(ListDir(models).size(), 3u) << "no temporary file may stay";
}

TEST_F(Extraction, FolderInPlaceOfAModelIsKeptWithANote) {
  // A file cannot be renamed over a folder, so the last step of copying this model fails after its
  // temporary file was written.
  ASSERT_FALSE(orven::osutil::MkdirAll(param + "/inside", 0755));
  Error err;
  std::string note = extract(&err);
  // A model that cannot be put in place costs a note, not an error, and the other model is still
  // extracted.
  ASSERT_FALSE(err) << err.Text();
  // note: keeping <dest> (in use): rename <dest>.tmp-N <dest>: <reason>
  const std::string prefix = "note: keeping " + param + " (in use): rename " + param + ".tmp-";
  // rfind with position 0 can only match at the start, which makes it a "starts with" test. The
  // number after .tmp- is not fixed, so the text is checked in two pieces around it.
  EXPECT_EQ(note.rfind(prefix, 0), 0u) << note;
  EXPECT_NE(note.find(" " + param + ": "), std::string::npos) << note;
  EXPECT_EQ(note.back(), '\n');
  EXPECT_EQ(std::count(note.begin(), note.end(), '\n'), 1);
  EXPECT_EQ(ReadFileBytes(weights), "small weights");
  // The two are the weights file and the folder that was in the way.
  EXPECT_EQ(ListDir(models).size(), 2u) << "no temporary file may stay";
}

TEST_F(Extraction, FileInPlaceOfTheBinFolderFailsTheBinary) {
  ASSERT_FALSE(orven::osutil::MkdirAll(dir / "home/.orventarvo", 0755));
  WriteFileBytes(bin, "not a folder");
  Error err;
  extract(&err);
  ASSERT_TRUE(err);
  // The error comes from opening the temporary file below bin, which fails because bin is a plain
  // file.
  const std::string prefix = "failed to extract binary: open " + bin + "/realesrgan-ncnn-vulkan.tmp-";
  EXPECT_EQ(err.Text().rfind(prefix, 0), 0u) << err.Text();
  EXPECT_NE(err.Text().find(": not a directory"), std::string::npos) << err.Text();
  EXPECT_TRUE(ListDir(models).empty()) << "no model is copied after the binary failed";
}

TEST_F(Extraction, FailingSecondModelKeepsTheFirstAndNamesTheSecond) {
  // A name that leaves no room for the temporary suffix makes that one copy fail.
  const std::string longName = std::string(250, 'm') + ".param";
  // The failing name sits between a.bin and z.param. Copying stops at the first failure, so a.bin
  // stays, z.param is not written, and the error names the middle one.
  tree = orven::embedfs::FS({
      {"assets/bin/realesrgan-ncnn-vulkan", toolBytes},
      {"assets/models/a.bin", "first"},
      {"assets/models/" + longName, "second"},
      {"assets/models/z.param", "third"},
  });
  Error err;
  extract(&err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("failed to extract model " + longName + ": open ", 0), 0u) << err.Text();
  EXPECT_EQ(ReadFileBytes(models + "/a.bin"), "first");
  EXPECT_EQ(ListDir(models), std::vector<std::string>{"a.bin"});
}

TEST_F(Extraction, LibrariesBesideTheToolGoWithIt) {
  // Only names with the platform's library suffix go along with the tool; README.txt in the same
  // embedded folder is left out.
  const std::string lib = std::string("omp") + orven::osutil::kSharedLibrarySuffix;
  tree = orven::embedfs::FS({
      {"assets/bin/realesrgan-ncnn-vulkan", toolBytes},
      {"assets/bin/" + lib, "library"},
      {"assets/bin/README.txt", "not for the bin folder"},
      {"assets/models/realesrgan-x4plus.param", "graph"},
  });
  Error err;
  EXPECT_EQ(extract(&err), "");
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(ListDir(bin), (std::vector<std::string>{lib, "realesrgan-ncnn-vulkan"}));
  EXPECT_EQ(ReadFileBytes(bin + "/" + lib), "library");
  EXPECT_EQ(statOf(bin + "/" + lib).st_mode & 07777, 0644u);
}

TEST_F(Extraction, FailingLibraryStopsBeforeTheModels) {
  // With .so this name has 253 bytes and would fit the usual Linux limit of 255, but .tmp- and a
  // digit bring it to 259, so opening the temporary file fails.
  const std::string longLib = std::string(250, 'l') + orven::osutil::kSharedLibrarySuffix;
  tree = orven::embedfs::FS({
      {"assets/bin/realesrgan-ncnn-vulkan", toolBytes},
      {"assets/bin/" + longLib, "library"},
      {"assets/models/realesrgan-x4plus.param", "graph"},
  });
  Error err;
  extract(&err);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text().rfind("failed to extract library " + longLib + ": open ", 0), 0u) << err.Text();
  // The tool is written before the libraries and stays when one of them fails.
  EXPECT_EQ(ListDir(bin), std::vector<std::string>{"realesrgan-ncnn-vulkan"});
  EXPECT_TRUE(ListDir(models).empty());
}

}  // namespace
}  // namespace tarvo_test
