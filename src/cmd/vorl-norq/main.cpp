#include <cstdio>

#include "base/version.h"

int main() {
  std::printf("vorl-norq %s\n", norq::base::kVersion);
  return 0;
}
