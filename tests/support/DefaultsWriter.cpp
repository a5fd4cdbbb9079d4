// Test helper: opens the defaults store at argv[1] and sets keys k0, k1, ...
// forever, printing each key's number once its set has returned.
// With "--die-in-batch PREFIX": removes the keys of PREFIX in one batch and,
// half-way through, prints "half" and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/linux/SqliteUserDefaults.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto store = ostrel::platform::SqliteUserDefaults::open(argv[1]);
  if (argc > 3 && std::string(argv[2]) == "--die-in-batch") {
    store->performBatch([&] {
      auto keys = store->keys(argv[3]);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        store->removeObject(keys[i]);
        if (i == keys.size() / 2) {
          std::printf("half\n");
          std::fflush(stdout);
          for (;;) ::pause();
        }
      }
    });
    return 1;
  }
  int start = argc > 2 ? std::stoi(argv[2]) : 0;
  for (int i = start;; ++i) {
    store->setObject(ostrel::platform::PlatformValue(std::string(100, 'v') + std::to_string(i)),
                     "k" + std::to_string(i));
    std::printf("%d\n", i);
    std::fflush(stdout);
  }
}
