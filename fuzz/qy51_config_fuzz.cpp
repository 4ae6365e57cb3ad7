// The ЧЮ-51 configuration parsers: the read and write machines fed with arbitrary replies (each a part led by a
// 16-bit length, the first byte choosing read or write and fast mode), then the cache file and the ".qyf" file
// decoded from the rest; what loads must be written back the same once loaded again.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_transfer.h"
#include "support/fuzz_support.h"

using namespace devices::qy51;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  const std::uint16_t soft = in.u16();
  auto img = std::make_unique<Qy51ConfigImage>();
  Qy51Reader reader(*img, [](std::span<const std::uint8_t>) {});
  Qy51Writer writer({[](std::span<const std::uint8_t>) {}, [] { return true; }, [] {}, [] { return std::tm{}; }});
  if (mode & 1) writer.start(img->buildWriteImage(mode & 2, soft), soft);
  else reader.start(soft, mode & 2);
  for (int i = 0; i < 64 && in.left() > 2; ++i) {
    const auto reply = in.part();
    if (mode & 1) writer.handleReply(reply);
    else reader.handleReply(reply);
    if (mode & 4) (mode & 1) ? writer.tick() : reader.tick();
  }
  img->finishRead();
  const auto file = in.rest();
  decodeCacheFile(file, *img, {1, 1, 2, 3}, Name64{});
  decodeQyf(file, *img);
  img->buildWriteImage(true, soft);

  // A cache file that loads (for the address and name it carries) is written again byte for byte once loaded
  // again; the same for a ".qyf" file.
  if (file.size() >= 72) {
    std::array<std::uint8_t, 4> addr{};
    Name64 name{};
    std::copy_n(file.begin() + 4, 4, addr.begin());
    std::copy_n(file.begin() + 8, 64, name.begin());
    auto a = std::make_unique<Qy51ConfigImage>(), b = std::make_unique<Qy51ConfigImage>();
    if (decodeCacheFile(file, *a, addr, name) == 1) {
      const auto once = encodeCacheFile(*a, addr, name);
      if (decodeCacheFile(once, *b, addr, name) != 1 || encodeCacheFile(*b, addr, name) != once) std::abort();
    }
  }
  auto a = std::make_unique<Qy51ConfigImage>(), b = std::make_unique<Qy51ConfigImage>();
  if (decodeQyf(file, *a) == QyfResult::Ok) {
    const auto once = encodeQyf(*a);
    if (decodeQyf(once, *b) != QyfResult::Ok || encodeQyf(*b) != once) std::abort();
  }
  return 0;
}
