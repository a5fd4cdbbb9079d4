#pragma once

namespace ostrel::app {

// Makes the app's classes known to the platform's runtime.
void registerAppClasses();

// The process entry: runs the platform's application main loop with
// AppDelegate as the delegate. The host has been set before.
int main(int argc, char** argv);

}  // namespace ostrel::app
