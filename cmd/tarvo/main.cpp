/*
 * Prepares the console before Run, whose return value becomes the exit status.
 */
#include "app.h"
#include "embedded_assets.h"
#include "osutil/console.h"

int main(int argc, char** argv) {
  orven::osutil::PrepareConsole();
  return orven::tarvo::Run(orven::osutil::ProgramArguments(argc, argv), orven::tarvo::EmbeddedAssets());
}
