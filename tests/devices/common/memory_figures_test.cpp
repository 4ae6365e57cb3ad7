// The memory figures every family's statistics window shows: pools of blocks and heaps, hostile counts
// included.
#include "devices/common/memory_figures.h"

#include <gtest/gtest.h>

namespace {

// A free or lowest-free count above the number of blocks must act as the full pool: used or peak
// becomes 0 instead of wrapping below zero.
TEST(DeviceMemoryFigures, PoolsOfBlocks) {
  const struct {
    const char* what;
    std::uint16_t size, blocks, freeBlocks, lowest;
    std::uint32_t total, free, used, peak;
    // Percentages round down: 10 of 30 bytes is 33, and one free block out of 65535 already gives
    // 99.
    int usedPercent, peakPercent;
  } cases[] = {
      {"ordinary", 64, 100, 40, 10, 6400, 2560, 3840, 5760, 60, 90},
      {"one block in 3 used", 10, 3, 2, 2, 30, 20, 10, 10, 33, 33},
      {"everything used", 32, 50, 0, 0, 1600, 0, 1600, 1600, 100, 100},
      {"no blocks", 64, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"more free than blocks", 256, 1, 255, 256, 256, 256, 0, 0, 0, 0},
      {"fewest free above the blocks", 32, 10, 5, 11, 320, 160, 160, 0, 50, 0},
      {"largest counts", 65535, 65535, 1, 0, 4294836225u, 65535, 4294770690u, 4294836225u, 99, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto m = devices::poolMemory(c.size, c.blocks, c.freeBlocks, c.lowest);
    EXPECT_EQ(m.total, c.total);
    EXPECT_EQ(m.free, c.free);
    EXPECT_EQ(m.used, c.used);
    // The peak follows from the fewest blocks ever free: (100 - 10) * 64 = 5760 bytes, 90 percent
    // of 6400.
    EXPECT_EQ(m.peakUsed, c.peak);
    EXPECT_EQ(m.usedPercent, c.usedPercent);
    EXPECT_EQ(m.peakPercent, c.peakPercent);
  }
}

TEST(DeviceMemoryFigures, HeapsAndPercentages) {
  EXPECT_EQ(devices::heapFree(300, 200), 0u);
  EXPECT_EQ(devices::heapFree(200, 200), 0u);
  // Both values lie above the signed 32-bit range, so the subtraction has to stay unsigned.
  EXPECT_EQ(devices::heapFree(0x90000000u, 0xA0000000u), 0x10000000u);
  EXPECT_EQ(devices::memoryPercent(300, 200), 100);
  EXPECT_EQ(devices::memoryPercent(0xFFFFFFFFu, 1), 100);
  EXPECT_EQ(devices::memoryPercent(29, 100), 29);  // integers: no 28.999...
  // Multiplying this by 100 overflows 32 bits, so the percentage needs a wider intermediate value.
  EXPECT_EQ(devices::memoryPercent(0xFFFFFFFEu, 0xFFFFFFFFu), 99);
  EXPECT_EQ(devices::memoryPercent(5, 0), 0);
}

}  // namespace
