// Test helper: opens the defaults store at argv[1] and sets keys k0, k1, ...
// forever, printing each key's number once its set has returned.
#include <cstdio>
#include <string>

#include "platform/linux/SqliteUserDefaults.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto store = ostrel::platform::SqliteUserDefaults::open(argv[1]);
  int start = argc > 2 ? std::stoi(argv[2]) : 0;
  for (int i = start;; ++i) {
    store->setObject(ostrel::platform::PlatformValue(std::string(100, 'v') + std::to_string(i)),
                     "k" + std::to_string(i));
    std::printf("%d\n", i);
    std::fflush(stdout);
  }
}
