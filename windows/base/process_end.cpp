#include "base/process_end.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace qdr {

namespace {

std::mutex actionsLock;
std::vector<void (*)()> pendingActions;

// The next action to run, taken off the list so that no other end runs it too; null when none.
void (*nextAction())() {
    const std::lock_guard<std::mutex> held(actionsLock);
    if (pendingActions.empty()) return nullptr;
    void (*action)() = pendingActions.back();
    pendingActions.pop_back();
    return action;
}

}  // namespace

void atProcessEnd(void (*action)()) {
    const std::lock_guard<std::mutex> held(actionsLock);
    if (pendingActions.empty()) atexit(runProcessEndActions);
    pendingActions.push_back(action);
}

void runProcessEndActions() {
    while (void (*action)() = nextAction()) action();
}

}  // namespace qdr
