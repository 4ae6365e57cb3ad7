// Memory figures of the families' statistics windows, one rule for every device: a device reporting more free
// than it has shows all of it free and nothing used, a fewest-free count above its blocks shows no peak, a heap used past its size
// shows nothing free, and every percentage is computed in integers and kept within 0 to 100 before it becomes
// a number to show.
#pragma once

#include <cstdint>

namespace devices {

// trunc(part × 100 / total), at most 100; 0 for a total of 0.
int memoryPercent(std::uint64_t part, std::uint64_t total);

// A pool of `blocks` usable blocks of `blockSize` bytes, `freeBlocks` of them free now and `lowestFree` the
// fewest free so far.
struct PoolMemory {
  std::uint32_t total = 0, free = 0, used = 0, peakUsed = 0;
  int usedPercent = 0, peakPercent = 0;  // 0 when the total is 0
};
PoolMemory poolMemory(std::uint16_t blockSize, std::uint16_t blocks, std::uint16_t freeBlocks,
                      std::uint16_t lowestFree);

// A heap of `size` bytes with `used` of them taken: what is free, 0 when used exceeds the size.
std::uint32_t heapFree(std::uint32_t used, std::uint32_t size);

}  // namespace devices
