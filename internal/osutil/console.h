#pragma once

#include <string>
#include <vector>

namespace orven::osutil {

// The program's command line as UTF-8 strings, the program path first. On
// Windows the run time's narrow argv is in the ANSI code page, which cannot
// hold every path, so the wide command line is read instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes the standard output and error streams take bytes as they are: every
// line end stays a single "\n" and UTF-8 text shows as such on a Windows
// console. Call once, before anything is printed.
void PrepareConsole();

}  // namespace orven::osutil
