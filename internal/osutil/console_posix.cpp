#include "osutil/console.h"

namespace orven::osutil {

// Arguments already are the bytes the user typed, and the streams write bytes.
std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {}

}  // namespace orven::osutil
