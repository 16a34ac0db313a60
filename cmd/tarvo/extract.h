#pragma once

#include <string>

#include "embedfs/embedfs.h"
#include "errors/error.h"

namespace orven::tarvo {

// File name of the outside tool, in the embedded tree's "assets/bin" and in the bin folder.
std::string ToolFileName();

// Writes the tool and the run-time libraries beside it into binDir and every
// file of "assets/models" into modelsDir, leaving files that already hold the
// same bytes untouched.
Error extractAssets(const embedfs::FS& assets, const std::string& binDir, const std::string& modelsDir);

// Writes one embedded file to dest with the given permissions, through a
// temporary file beside it and one rename. A destination that cannot be
// replaced but exists is kept, with a note on the error stream.
Error copyEmbed(const embedfs::FS& assets, const std::string& src, const std::string& dest,
                unsigned mode);

}  // namespace orven::tarvo
