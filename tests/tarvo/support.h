#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "embedfs/embedfs.h"

namespace tarvo_test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets (or with nullopt, unsets) an environment variable for the guard's lifetime.
class EnvGuard {
 public:
  EnvGuard(std::string name, const std::optional<std::string>& value);
  ~EnvGuard();

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Makes `dir` the current folder for the guard's lifetime.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& data);
bool Exists(const std::string& path);
// Names in a folder, sorted; empty when it does not exist.
std::vector<std::string> ListDir(const std::string& path);

// Path of the running test binary.
std::string SelfExe();
// A small real photo (32 x 32 PNG) from the test data.
std::string PhotoPath();

// The test binary acts as the outside tool when ORVEN_FAKE_TOOL is set; these
// variables say what it does. Returns true when it ran as the tool (status in *code).
bool RunAsFakeTool(int argc, char** argv, int* code);

struct FakeTool {
  std::string stderrBytes;        // written to the error stream as they are
  std::string exit = "0";         // exit status, or "kill" to die of SIGKILL
  std::optional<std::string> copyToOutput;  // file copied to the -o path
  std::string argsFile;           // where to record the arguments, if set
  int sleepMs = 0;                // pause after writing, before exiting
};

// The arguments that the fake tool recorded in `argsFile`, in order.
std::vector<std::string> RecordedArgs(const std::string& argsFile);

// Sets the environment so that the test binary, started as a tool, does `tool`.
class FakeToolEnv {
 public:
  FakeToolEnv(const FakeTool& tool, const TempDir& dir);

 private:
  std::vector<std::unique_ptr<EnvGuard>> guards_;
};

// A tree shaped like the real one, with the given tool bytes and small model files.
orven::embedfs::FS SmallTree(const std::string& toolBytes);

struct RunOutput {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program with its output captured; `env` entries override (or with nullopt remove) variables.
RunOutput RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& cwd);

}  // namespace tarvo_test
