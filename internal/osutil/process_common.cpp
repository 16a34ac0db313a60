#include <cstdio>

#include "osutil/process.h"

namespace orven::osutil {

void PrepareCommand(Cmd& cmd) {
  if (!cmd.sysProcAttr) cmd.sysProcAttr.emplace();
  cmd.sysProcAttr->hideWindow = true;
  cmd.sysProcAttr->creationFlags = kCreateNoWindow;
}

std::string ExitStatusText(uint32_t code) {
  char buf[32];
  if (code < 65536) {
    std::snprintf(buf, sizeof buf, "exit status %u", static_cast<unsigned>(code));
  } else {
    std::snprintf(buf, sizeof buf, "exit status 0x%x", static_cast<unsigned>(code));
  }
  return buf;
}

namespace {

// One argument after the program name, by the rules of the C run time's parser:
// blanks need quotes, a quote needs a backslash, and backslashes count only
// right before a quote (the closing one included).
std::string quoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

}  // namespace

std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) {
      line += ' ';
      line += quoteArgument(argv[i]);
      continue;
    }
    // The program name is read up to the next blank, or between quotes with no
    // escapes at all (a path cannot hold a quote).
    const std::string& prog = argv[0];
    if (prog.empty() || prog.find_first_of(" \t") != std::string::npos) {
      line += '"' + prog + '"';
    } else {
      line += prog;
    }
  }
  return line;
}

}  // namespace orven::osutil
