#include <gtest/gtest.h>

#include "support.h"

// The same binary also plays the outside tool for the service tests.
int main(int argc, char** argv) {
  int code = 0;
  if (tarvo_test::RunAsFakeTool(argc, argv, &code)) return code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
