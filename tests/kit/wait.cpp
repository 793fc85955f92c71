/*
 * Polls a condition against a steady clock until it holds or the deadline passes.
 */
#include "kit/wait.h"

#include <chrono>
#include <thread>

namespace qdrkit {

bool waitUntil(const std::function<bool()>& reached, std::uint32_t limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before the deadline, so even a zero limit calls it once.
    while (!reached()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace qdrkit
