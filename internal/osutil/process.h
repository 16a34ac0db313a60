#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.h"
#include "io/reader.h"
#include "osutil/context.h"

namespace orven::osutil {

// Ending of executable file names: "" here, ".exe" on Windows.
extern const char* const kExecutableSuffix;

// Ending of the run-time libraries that a program loads from its own folder
// (".dll" on Windows; ".so" elsewhere, where the loader does not look there).
extern const char* const kSharedLibrarySuffix;

// Windows process-creation flag that keeps a console child from getting a window.
constexpr uint32_t kCreateNoWindow = 0x08000000;

// Process attributes that only Windows acts on.
struct SysProcAttr {
  bool hideWindow = false;
  uint32_t creationFlags = 0;
};

// A child process run from a program path and an argument list, without a shell.
// Standard input and output are the null device; the error stream goes to a
// pipe when StderrPipe was called, else to the null device too. The child
// shares the launcher's working folder and environment.
class Cmd {
 public:
  // A cancelled `ctx` kills the child.
  Cmd(Context ctx, std::string path, std::vector<std::string> args);
  ~Cmd();
  Cmd(const Cmd&) = delete;
  Cmd& operator=(const Cmd&) = delete;

  std::string path;
  std::vector<std::string> args;  // after the program path
  std::optional<SysProcAttr> sysProcAttr;

  // The read end of the child's error stream, owned by this Cmd and closed by Wait.
  Expected<io::Reader*> StderrPipe();
  Error Start();
  // Waits for the child to exit. Fails with "exit status N" or "signal: killed" and the like.
  Error Wait();

 private:
  struct Impl;
  Context ctx_;
  std::unique_ptr<Impl> impl_;
};

// Hides the child's window and keeps it from getting a console of its own.
// Only Windows acts on this.
void PrepareCommand(Cmd& cmd);

// "exit status N", in decimal below 65536, else in hexadecimal as 0x... (crash codes).
std::string ExitStatusText(uint32_t code);

// The Windows command line for argv (argv[0] the program): each element comes
// back unchanged when the C run time splits the line into arguments.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace orven::osutil
