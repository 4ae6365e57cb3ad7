// The status poll of the subscribers: one step over a range of the combined tree sends at most one status
// request, counts it against the telephone and marks the telephone unavailable past its limit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dispatch/console/console_state.h"

namespace dispatch::console {

// The number a subscriber item is polled by: the text after '#' for a telephone, its gateway line's number for
// an external subscriber.
std::string SubscriberNumberText(const ConsoleState& s, int node);

// Sends one status request (number as text, request code).
using PollSender = std::function<void(const std::string& number, std::uint8_t code)>;

// The main limit of a node: poll cycles of its range that fit into the timeout (250 above 255).
int PollLimit(const ConsoleState& s, int node);

void PollSubscribers(ConsoleState& s, PollRange& range, const PollSender& send);

}  // namespace dispatch::console
