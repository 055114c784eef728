#pragma once

// Start-up: creates the login window, the main window (hidden) and the about window, in this
// order, and runs the message loop.
int RunApplication(int argc, char *argv[]);
