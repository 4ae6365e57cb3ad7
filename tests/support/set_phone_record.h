// A telephone-set record as the set-phone tests start from: a 5-digit number, the flags word and the type byte,
// calls to zone 1 allowed.
#pragma once

#include <cstdint>

#include "dispatch/engine/ds_node.h"

namespace dstest {

inline dispatch::engine::DsPhoneRecord setPhoneTestRecord(const char* number, std::uint16_t flags,
                                                          std::uint8_t type = 0) {
  dispatch::engine::DsPhoneRecord r;
  dispatch::engine::phone_number_t n;
  dispatch::engine::ds_number_to_bcd(number, n, 5);
  r.setNumber(n);
  r.bytes[2] = std::uint8_t(flags);
  r.bytes[3] = std::uint8_t(flags >> 8);
  r.bytes[20] = type;
  r.bytes[12] = 1;
  return r;
}

}  // namespace dstest
