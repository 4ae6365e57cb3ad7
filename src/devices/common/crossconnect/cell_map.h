// The cross-connect map as the conference engine and the conference windows see it, whatever the family:
// streams × 32 timeslots of cells of 8 or 16 u16 words in host order. Word 0 is the header (bits 0-3
// conference number, 4-7 source count, 14 digital summing, 15 loop / hears itself); words 1..n are sources
// (bits 0-4 timeslot, stream − 1 from bit 5, bit 15 a source outside the board's timeslots).
#pragma once

#include <cstdint>
#include <span>

namespace devices::crossconnect {

inline constexpr int kSlots = 32;

// A channel of the map: stream 1..streams, timeslot 0..31; stream 0 = none.
struct ChannelRef {
  int stream = 0, slot = 0;
  bool empty() const { return stream == 0; }
  bool operator==(const ChannelRef&) const = default;
};

class CellMap {
 public:
  virtual ~CellMap() = default;
  // 16 (ЧЮ-51) or 20 (ЯЧ-32).
  virtual int streamCount() const = 0;
  // Words per cell: 16 (32-byte cells) or 8 (16-byte cells).
  virtual int cellWords() const = 0;
  // The cell of stream 1..streamCount(), timeslot 0..31: cellWords() words.
  virtual std::span<std::uint16_t> cell(int stream, int slot) = 0;
  // The signalling option byte of the channel (bit 2 signalling bit a controls summing, bit 1 invert a,
  // bit 0 invert b).
  virtual std::uint8_t& option(int stream, int slot) = 0;
  // The timeslot is reserved for the dispatcher network.
  virtual bool dsReserved(int stream, int slot) = 0;
  // The stream's signalling (ВСК) timeslot: 0 none, 16.
  virtual int vsk(int stream) = 0;
  virtual void setVsk(int stream, int value) = 0;
};

}  // namespace devices::crossconnect
