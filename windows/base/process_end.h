// What must happen however the process ends: the C runtime's exit, the fatal exits (which end
// through ExitProcess) and the Java side's System.exit (which ends through the JVM's own C runtime);
// the last two pass this program's exit handlers.
#pragma once

namespace qdr {

// Adds `action` to run once at the end of the process, after those added later.
void atProcessEnd(void (*action)());

// Runs the actions not run yet, the last added first. The fatal exits and the JVM's exit hook call
// it; the C runtime's exit runs it by itself.
void runProcessEndActions();

}  // namespace qdr
