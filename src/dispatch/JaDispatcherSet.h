// The polling controller's dispatcher console image: the 17-byte header, the group records ("Оператор" and
// nine more), the subscriber records and the route buffer (u16 0, u16 data length, the data). The dispatcher
// window builds and shows it; the polling controller's transfers move it to and from the device, reached
// through the function pair that family installs at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace dispatch {

struct JaDispatcherSet {
  static constexpr std::size_t kHeaderSize = 17, kGroupSize = 21, kSubscriberSize = 27, kBufferHeader = 4;
  static constexpr int kMaxGroups = 10, kMaxSubscribers = 255;

  std::array<std::uint8_t, kHeaderSize> header{};
  std::array<std::array<std::uint8_t, kGroupSize>, kMaxGroups> groups{};
  std::array<std::array<std::uint8_t, kSubscriberSize>, kMaxSubscribers> subscribers{};
  std::vector<std::uint8_t> buffer;  // empty, or its 4-byte header and the data

  int groupCount() const { return header[5]; }
  int subscriberCount() const { return header[6] | (header[7] << 8); }
  int headerBufferBytes() const { return header[8] | (header[9] << 8); }
  // The data length the buffer's own header gives, bounded by what it holds.
  int bufferDataBytes() const;
  void clear() { *this = JaDispatcherSet{}; }
};

inline int JaDispatcherSet::bufferDataBytes() const {
  if (buffer.size() < kBufferHeader) return 0;
  const int n = buffer[2] | (buffer[3] << 8);
  const int held = int(buffer.size() - kBufferHeader);
  return n < held ? n : held;
}

// The process-wide image.
JaDispatcherSet& jaDispatcherSet();

// The transfers in dispatcher mode; each returns the transfer window's result (1 done, 3 no answer, and for
// the read 16 nothing stored, 32 read failure). Without an installed pair both answer 3.
using JaDispatcherTransfer = std::function<int(JaDispatcherSet&)>;
void installJaDispatcherTransfers(JaDispatcherTransfer write, JaDispatcherTransfer read);
int jaDispatcherWrite(JaDispatcherSet& set);
int jaDispatcherRead(JaDispatcherSet& set);
bool jaDispatcherTransfersInstalled();

}  // namespace dispatch
