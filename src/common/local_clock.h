// The poll statistics' clock: local time as seconds since 1970.
#pragma once

#include <cstdint>

namespace common {

// Local time (the zone's offset added to UTC) as seconds since 1970. Every send and receive time of the poll
// statistics is taken from here, so their differences are round-trip times whatever the zone.
std::uint32_t LocalSecondsNow();

}  // namespace common
