// Waiting for something that another process or thread brings about.
#pragma once

#include <cstdint>
#include <functional>

namespace qdrkit {

// Polls `reached` every 100 ms for at most `limitMs`; whether it came true. A limit only ends a wait
// for what never comes, so it is generous: a machine busy with other work is slow, not wrong.
bool waitUntil(const std::function<bool()>& reached, std::uint32_t limitMs = 60000);

}  // namespace qdrkit
