// ostrel: make an app of one's own: create it from the template, check its
// bundle, run it in the desktop host or on the simulated device.
#include <iostream>
#include <string>
#include <vector>

#include "tools/ostrel/Commands.h"

namespace ostrel::tool {

namespace {
// The help text for the bare command, sent to stderr with status 2 when no command is given, and
// to stdout with status 0 for --help, -h or help.
const char* mainUsage() {
  return "usage: ostrel COMMAND [options]\n"
         "\n"
         "commands:\n"
         "  create DIR --name NAME --id BUNDLE_ID   a new app bundle from the template\n"
         "  check DIR                               every problem of an app bundle, as file:line:column: message\n"
         "  run DIR [--sim] [host options]          the app in the desktop host, or on the simulated device\n"
         "\n"
         "ostrel COMMAND --help tells more. See docs/your-first-app.md.";
}
}  // namespace

// createUsage, checkUsage and runUsage sit outside the anonymous namespace, so other files can
// link to them, for instance to pass as the usage argument of usageError.
const char* createUsage() {
  return "usage: ostrel create DIR --name NAME --id BUNDLE_ID\n"
         "\n"
         "Makes a new app bundle in DIR (a new or empty folder): Info.plist with the keys the\n"
         "plug-ins need, ostrel.config.json with every plug-in's options at their defaults,\n"
         "LaunchScreen.storyboard, an asset catalog with the splash image at 1x, 2x and 3x, and\n"
         "a page in public/ that calls a few plug-ins.\n"
         "\n"
         "  --name NAME      the name people see (CFBundleDisplayName), such as \"Field Notes\"\n"
         "  --id BUNDLE_ID   a reverse-DNS id (CFBundleIdentifier), such as com.example.fieldnotes";
}

const char* checkUsage() {
  return "usage: ostrel check DIR\n"
         "\n"
         "Checks an app bundle and prints each problem as file:line:column: message: JSON and\n"
         "property-list syntax, the Info.plist keys the plug-ins need, the config's options,\n"
         "webDir, the launch storyboard and the images it names. Exit status 0 when there is\n"
         "none, 1 when there are problems, 2 for a bad command line.";
}

const char* runUsage() {
  return "usage: ostrel run DIR [--sim] [host options]\n"
         "\n"
         "Runs the app in DIR: in the desktop host (ostrel-desktop) when there is a display,\n"
         "else, or with --sim, on the simulated device (ostrel-sim, reading JSON lines from\n"
         "standard input). Every other option goes to the host as it is, for example\n"
         "--device pad, --data-dir DIR, --watch, --dev-url URL, --inspect (desktop) or\n"
         "--script FILE (simulated device); ostrel-desktop --help and ostrel-sim --help list them.";
}

// Prints "ostrel COMMAND: MESSAGE" followed by the usage text to stderr and returns 2, the
// bad-command-line status, so a caller can return its result directly.
int usageError(const std::string& command, const std::string& message, const char* usage) {
  std::cerr << "ostrel " << command << ": " << message << "\n" << usage << "\n";
  return 2;
}

}  // namespace ostrel::tool

int main(int argc, char** argv) {
  using namespace ostrel::tool;
  // Skips argv[0], the program's own path. run still receives it separately.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << mainUsage() << "\n";
    return 2;
  }
  const std::string command = args.front();
  // Removes the command name so that each handler sees only its own DIR and options.
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << mainUsage() << "\n";
    return 0;
  }
  // An exception from any handler ends the tool with status 1, which separates a failed command
  // from a bad command line (status 2).
  try {
    if (command == "create") return create(args);
    if (command == "check") return check(args);
    // run also gets argv[0], the path this tool was started by.
    if (command == "run") return run(args, argv[0]);
  } catch (const std::exception& e) {
    std::cerr << "ostrel " << command << ": " << e.what() << "\n";
    return 1;
  }
  // Reached only when no handler name matched, since each matching branch returns.
  std::cerr << "ostrel: unknown command \"" << command << "\"\n" << mainUsage() << "\n";
  return 2;
}
