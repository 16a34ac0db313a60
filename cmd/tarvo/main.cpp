#include <string>
#include <vector>

#include "app.h"
#include "embedded_assets.h"

int main(int argc, char** argv) {
  return orven::tarvo::Run(std::vector<std::string>(argv, argv + argc), orven::tarvo::EmbeddedAssets());
}
