// A cross-connect map in memory for the conference engine and windows: any stream count and cell size.
#pragma once

#include <cstdint>
#include <vector>

#include "devices/common/crossconnect/cell_map.h"

namespace simtest {

using devices::crossconnect::ChannelRef;
using devices::crossconnect::kSlots;

// Keeps a cross-connect map in flat vectors sized once by the constructor. Streams count from 1
// and slots from 0, so cells and options subtract one from the stream. The vsk and ds vectors
// instead hold one spare entry and take the stream number directly.
class MemoryMap : public devices::crossconnect::CellMap {
 public:
  MemoryMap(int streams, int words) : m_streams(streams), m_words(words),
      m_cells(std::size_t(streams * kSlots * words)), m_options(std::size_t(streams * kSlots)), m_vsk(std::size_t(streams + 1)),
      m_ds(std::size_t(streams + 1)) {}
  int streamCount() const override { return m_streams; }
  int cellWords() const override { return m_words; }
  std::span<std::uint16_t> cell(int s, int t) override {
    // With 4 words a cell, stream 1 slot 3 starts at word 12.
    return {m_cells.data() + std::size_t(((s - 1) * kSlots + t) * m_words), std::size_t(m_words)};
  }
  std::uint8_t& option(int s, int t) override { return m_options[std::size_t((s - 1) * kSlots + t)]; }
  // Each stream has a 32-bit mask, one bit per slot, which tests set through ds().
  bool dsReserved(int s, int t) override { return (m_ds[std::size_t(s)] >> t) & 1; }
  int vsk(int s) override { return m_vsk[std::size_t(s)]; }
  void setVsk(int s, int v) override { m_vsk[std::size_t(s)] = v; }
  void connect(ChannelRef a, ChannelRef b) {
    cell(a.stream, a.slot)[0] = 0x10;
    // Each end names the other, so cells need at least two words; stream 2 slot 3 is stored as (1
    // << 5) | 3 = 35.
    cell(a.stream, a.slot)[1] = std::uint16_t(((b.stream - 1) << 5) | b.slot);
    cell(b.stream, b.slot)[0] = 0x10;
    cell(b.stream, b.slot)[1] = std::uint16_t(((a.stream - 1) << 5) | a.slot);
  }
  std::vector<std::uint32_t>& ds() { return m_ds; }

 private:
  int m_streams, m_words;
  std::vector<std::uint16_t> m_cells;
  std::vector<std::uint8_t> m_options;
  std::vector<int> m_vsk;
  std::vector<std::uint32_t> m_ds;
};

}  // namespace simtest
