// Memory figures of the families' statistics windows.
#include "devices/common/memory_figures.h"

namespace devices {

int memoryPercent(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return 0;
  // Multiplies before dividing to keep the fraction: 1 of 3 gives 100 / 3 = 33.
  const std::uint64_t p = part * 100 / total;  // parts are 32-bit figures: no overflow
  return p > 100 ? 100 : int(p);
}

PoolMemory poolMemory(std::uint16_t blockSize, std::uint16_t blocks, std::uint16_t freeBlocks,
                      std::uint16_t lowestFree) {
  PoolMemory m;
  // Widened before multiplying: 65535 * 65535 fits in 32 unsigned bits but overflows a signed int.
  const std::uint32_t size = blockSize;
  m.total = size * blocks;
  m.free = size * std::uint32_t(freeBlocks > blocks ? blocks : freeBlocks);
  m.used = freeBlocks > blocks ? 0 : size * std::uint32_t(blocks - freeBlocks);
  // With 10 blocks of 100 bytes and a fewest-free count of 3, the peak is 700 bytes, or 70
  // percent.
  m.peakUsed = lowestFree > blocks ? 0 : size * std::uint32_t(blocks - lowestFree);
  m.usedPercent = memoryPercent(m.used, m.total);
  m.peakPercent = memoryPercent(m.peakUsed, m.total);
  return m;
}

// The comparison keeps the unsigned subtraction from wrapping to a huge figure.
std::uint32_t heapFree(std::uint32_t used, std::uint32_t size) { return used > size ? 0 : size - used; }

}  // namespace devices
