#pragma once

namespace ostrel::app {

// Makes the app's classes known to the platform's runtime.
void registerAppClasses();

// The process entry: runs the platform's application main loop with
// AppDelegate as the delegate, and returns the host's exit status. The host
// has been set before.
int main(int argc, char** argv);

// True when the command line asks for the usage (--help or -h), which a host
// prints once, to standard output, before anything else.
bool wantsHelp(int argc, char** argv);

}  // namespace ostrel::app
