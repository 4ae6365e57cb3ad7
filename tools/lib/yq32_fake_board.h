// A ЯЧ-32 board's configuration transfer side for tests and benchmarks: it keeps a container, answers every
// transfer request at once (or stays silent), stages writes until "apply", and records the requests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace tools {

// The board's side: its container, the requests seen, replies queued for the next delivery.
struct Yq32FakeBoard {
  std::vector<std::uint8_t> container;
  std::vector<std::uint8_t> staged;
  std::uint16_t version = 0x0102;
  bool silent = false;
  bool duplicateAcks = false;
  std::vector<std::vector<std::uint8_t>> requests;
  std::deque<std::vector<std::uint8_t>> replies;

  void onRequest(std::span<const std::uint8_t> q) {
    requests.emplace_back(q.begin(), q.end());
    if (silent) return;
    std::vector<std::uint8_t> r;
    switch (q[0]) {
      case 0x20:
        r.assign(9, 0);
        r[0] = 0x20;
        common::storeU32Le(&r[1], std::uint32_t(container.size()));
        common::storeU16Be(&r[5], version);
        break;
      case 0x30:
        staged = container;
        r.assign(7, 0);
        r[0] = 0x30;
        common::storeU16Be(&r[5], version);
        break;
      case 0x23: {
        const auto off = common::loadU32Le(&q[1]);
        const auto len = common::loadU16Le(&q[5]);
        r.assign(q.begin(), q.begin() + 7);
        r.resize(9);
        common::storeU16Le(&r[7], Crc16Update(0xFFFF, container.data() + off, len));
        break;
      }
      case 0x21: {
        const auto off = common::loadU32Le(&q[1]);
        const auto len = common::loadU16Le(&q[5]);
        r.assign(q.begin(), q.begin() + 7);
        r.insert(r.end(), container.begin() + off, container.begin() + off + len);
        break;
      }
      case 0x31: {
        const auto off = common::loadU32Le(&q[1]);
        const auto len = common::loadU16Le(&q[5]);
        std::copy_n(q.begin() + 7, len, staged.begin() + off);
        r.assign(q.begin(), q.begin() + 7);
        if (duplicateAcks) replies.push_back(r);
        break;
      }
      case 0x22: r = {0x22}; break;
      case 0x50:
        container = staged;
        r = {0x50};
        break;
    }
    replies.push_back(r);
  }
  std::size_t count(std::uint8_t code) const {
    return std::size_t(std::count_if(requests.begin(), requests.end(), [&](const std::vector<std::uint8_t>& b) { return b[0] == code; }));
  }
};

}  // namespace tools
