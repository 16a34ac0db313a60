#pragma once

#include <string>
#include <vector>

#include "embedfs/embedfs.h"

namespace orven::tarvo {

// One run of tarvo: argv as the program got it, the embedded tree it carries.
// Returns the exit status.
int Run(const std::vector<std::string>& argv, const embedfs::FS& assets);

}  // namespace orven::tarvo
