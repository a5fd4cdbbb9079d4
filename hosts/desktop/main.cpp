/*
 * Runs the desktop host with the plug-ins that allPlugins returns and exits with its result.
 */
#include "hosts/desktop/DesktopMain.h"
#include "plugins/AllPlugins.h"

int main(int argc, char** argv) { return ostrel::desktop::runDesktop(argc, argv, ostrel::plugins::allPlugins()); }
