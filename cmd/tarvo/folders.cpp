/*
 * Builds each path from the ones set before it, so the order of the assignments matters; nothing
 * is created on disk.
 */
#include "folders.h"

#include "extract.h"
#include "osutil/paths.h"

namespace orven::tarvo {

Folders FoldersFor(const std::string& home) {
  Folders f;
  f.user = osutil::JoinPath({home, ".orventarvo"});
  f.bin = osutil::JoinPath({f.user, "bin"});
  f.models = osutil::JoinPath({f.user, "models"});
  f.tool = osutil::JoinPath({f.bin, ToolFileName()});
  return f;
}

}  // namespace orven::tarvo
