#pragma once

#include "embedfs/embedfs.h"

namespace orven::tarvo {

// The tree built into the program: "assets/bin/<tool>" and "assets/models/*".
const embedfs::FS& EmbeddedAssets();

}  // namespace orven::tarvo
