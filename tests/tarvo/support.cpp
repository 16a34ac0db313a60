/*
 * Gives the tests scoped changes to process state, small file helpers and ways to start programs.
 * The fake tool works across a process boundary: FakeToolEnv describes the wanted behaviour in
 * environment variables, the test binary started as the tool inherits them, and RunAsFakeTool acts
 * them out. Environment and current folder belong to the whole process, so nested guards on the
 * same one must end in reverse order.
 */
#include "support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "extract.h"

extern char** environ;

namespace tarvo_test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvo-test-XXXXXX";
  // mkdtemp fills in the X characters in place, so path_ can be taken only after the call.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // chmod comes first because rm cannot empty a folder whose owner rights a test removed. The
  // status checked below is that of rm alone.
  std::string cmd = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
  if (std::system(cmd.c_str()) != 0) {
    // Left behind in the temporary folder; nothing else to do.
  }
}

EnvGuard::EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // The old value is copied before setenv can invalidate getenv's pointer. A variable that was
  // unset leaves old_ without a value, which is distinct from being set to an empty string.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
  old_ = buf;
  // If this throws, the destructor does not run, and none is needed because the folder has not
  // changed.
  if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot change to " + dir);
}

ScopedChdir::~ScopedChdir() {
  if (chdir(old_.c_str()) != 0) std::abort();  // later tests would run in the wrong folder
}

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string, with no error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still exists here.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::string SelfExe() {
  char buf[4096];
  // readlink adds no terminating null, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe failed");
  return std::string(buf, static_cast<size_t>(n));
}

std::string PhotoPath() { return std::string(TARVO_TEST_DATA_DIR) + "/tarvo-photo-32.png"; }

namespace {

const char* const kFakeVar = "ORVEN_FAKE_TOOL";
const char* const kStderrVar = "ORVEN_FAKE_TOOL_STDERR";
const char* const kExitVar = "ORVEN_FAKE_TOOL_EXIT";
const char* const kCopyVar = "ORVEN_FAKE_TOOL_COPY";
const char* const kArgsVar = "ORVEN_FAKE_TOOL_ARGS";
const char* const kSleepVar = "ORVEN_FAKE_TOOL_SLEEP_MS";

// write may take only part of the data, hence the loop. An interrupted call is retried; another
// error drops the rest silently.
void writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    off += static_cast<size_t>(n);
  }
}

}  // namespace

bool RunAsFakeTool(int argc, char** argv, int* code) {
  // Only the variable's presence counts, not its value.
  if (!std::getenv(kFakeVar)) return false;
  std::string out;
  // The last -o wins, and one without a following argument is ignored.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-o") out = argv[i + 1];
  }
  if (const char* args = std::getenv(kArgsVar)) {
    std::string all;
    // A null byte ends each argument because argv strings cannot contain one, so blanks and empty
    // arguments survive. The arguments -s and 4 take five bytes.
    for (int i = 1; i < argc; ++i) all += std::string(argv[i]) + '\0';
    WriteFileBytes(args, all);
  }
  if (const char* script = std::getenv(kStderrVar)) writeAll(2, ReadFileBytes(script));
  if (const char* copy = std::getenv(kCopyVar)) WriteFileBytes(out, ReadFileBytes(copy));
  // The pause follows all writing, so a tool stopped during it has already left its records and
  // output.
  if (const char* ms = std::getenv(kSleepVar)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
  }
  std::string exit = std::getenv(kExitVar) ? std::getenv(kExitVar) : "0";
  // SIGKILL cannot be caught, so "kill" never reaches the status below.
  if (exit == "kill") ::raise(SIGKILL);
  *code = std::atoi(exit.c_str());
  return true;
}

std::vector<std::string> RecordedArgs(const std::string& argsFile) {
  const std::string recorded = ReadFileBytes(argsFile);
  std::vector<std::string> args;
  for (size_t pos = 0, end; (end = recorded.find('\0', pos)) != std::string::npos; pos = end + 1) {
    args.push_back(recorded.substr(pos, end - pos));
  }
  return args;
}

FakeToolEnv::FakeToolEnv(const FakeTool& tool, const TempDir& dir) {
  // The bytes go through a file because an environment value cannot hold null bytes. The folder
  // must outlive the tool's run.
  std::string script = dir / "fake-tool-stderr";
  WriteFileBytes(script, tool.stderrBytes);
  auto set = [&](const char* name, const std::optional<std::string>& value) {
    // The guards are held by pointer because a growing vector would copy EnvGuard objects and
    // destroy the originals, restoring the variables too early. Options that are not in use are
    // unset, which hides values inherited from outside.
    guards_.push_back(std::make_unique<EnvGuard>(name, value));
  };
  set(kFakeVar, "1");
  set(kStderrVar, script);
  set(kExitVar, tool.exit);
  set(kCopyVar, tool.copyToOutput);
  set(kArgsVar, tool.argsFile.empty() ? std::nullopt : std::optional<std::string>(tool.argsFile));
  set(kSleepVar, tool.sleepMs ? std::optional<std::string>(std::to_string(tool.sleepMs)) : std::nullopt);
}

orven::embedfs::FS SmallTree(const std::string& toolBytes) {
  static const std::string weights = "small weights";
  static const std::string graph = "7767517\n1 1\nInput data 0 1 data\n";
  return orven::embedfs::FS({
      {"assets/bin/" + orven::tarvo::ToolFileName(), toolBytes},
      {"assets/models/realesrgan-x4plus.bin", weights},
      {"assets/models/realesrgan-x4plus.param", graph},
  });
}

RunOutput RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env,
                     const std::string& cwd) {
  // Capturing in files lets the child write any amount without blocking on a full pipe. They are
  // read before this folder is removed on return.
  TempDir capture;
  const std::string outPath = capture / "stdout";
  const std::string errPath = capture / "stderr";

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string name = kv.substr(0, kv.find('='));
    // Names listed in env are dropped here even when they get a new value, so none appears twice.
    if (env.count(name) == 0) envStrings.push_back(kv);
  }
  for (const auto& [name, value] : env) {
    if (value) envStrings.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // These pointers reach into envStrings, which must not grow from here on.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argvStrings = {exe};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in the order added, so the capture files open before the folder changes, while a
  // relative exe is looked up in cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  RunOutput r;
  // A death by signal is reported as a shell does: SIGKILL, signal 9, gives 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadFileBytes(outPath);
  r.err = ReadFileBytes(errPath);
  return r;
}

}  // namespace tarvo_test
