/*
 * Provides the POSIX side of leftover cleanup for SIGINT, SIGTERM and SIGHUP. Each handler removes
 * the recorded leftovers, puts back the default action and raises the signal again, so the process
 * still dies of it. The actions found at install time are kept in an array parallel to the signal
 * list so they can be restored. Holding off removal is done by blocking the same signals with
 * sigprocmask and restoring the saved mask afterwards.
 */
#include <signal.h>

#include <iterator>

#include "image/leftovers.h"
#include "image/leftovers_platform.h"

namespace qdrpack {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Entry i is the action that kCleanupSignals[i] had before installation.
struct sigaction previousActions[std::size(kCleanupSignals)];

// Cleans up, then dies of the signal as it would have without the handler.
extern "C" void onCleanupSignal(int signal) {
    removeRecordedLeftovers();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    // The signal being handled stays blocked until the handler returns, so the raised copy is
    // delivered then, under the default action.
    raise(signal);
}

}  // namespace

namespace leftovers_platform {

void installHandlers() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = onCleanupSignal;
        sigemptyset(&action.sa_mask);
        // All three signals are masked during the handler, so a second one cannot cut the removal
        // short.
        for (int signal : kCleanupSignals) sigaddset(&action.sa_mask, signal);
        sigaction(kCleanupSignals[i], nullptr, &previousActions[i]);
        // A signal the caller ignores (nohup) stays ignored.
        if (previousActions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
        sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
}

}  // namespace leftovers_platform

LeftoverSignalsBlocked::LeftoverSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    // SIG_BLOCK adds to the current mask and saves the old one; restoring that whole mask in the
    // destructor makes nested scopes unwind correctly.
    sigprocmask(SIG_BLOCK, &set, &previous_);
}

LeftoverSignalsBlocked::~LeftoverSignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace qdrpack
