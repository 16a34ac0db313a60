#pragma once

#include <string>

namespace orven::tarvo {

// Where a run keeps the outside tool and the models.
struct Folders {
  std::string user;    // ".orventarvo" under the home folder
  std::string bin;
  std::string models;
  std::string tool;    // the tool inside bin
};

// From the user's home folder; an empty home puts the folder under the current one.
Folders FoldersFor(const std::string& home);

}  // namespace orven::tarvo
