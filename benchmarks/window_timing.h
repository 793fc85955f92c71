// Times an installer started as a double-click starts it: when its progress window shows, and when
// the application's first window does.
#pragma once

#include <string>

namespace bench {

struct WindowTimes {
    double progress = -1;  // the launcher's progress window visible, in ms after the start
    double frame = -1;     // the application's first window visible; below zero: the run failed
};

// Starts the command, notes when each window first shows, closes the application's window (which
// ends the application) and waits for a normal end. The application's window is any visible
// top-level window of the process other than the progress window, whatever toolkit made it.
WindowTimes timeWindows(const std::string& commandLine);

// timeWindows, tried again after a failure up to `attempts` runs in all (a loaded machine can miss
// a wait's limit), with the work directories of every run removed from `root`.
WindowTimes timeWindowsWithRetries(const std::string& commandLine, const std::string& root, int attempts);

// Removes the launcher work directories ("vtl*") that runs left in `root`.
void removeWorkDirs(const std::string& root);

}  // namespace bench
