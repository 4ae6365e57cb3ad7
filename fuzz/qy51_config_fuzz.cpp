// The ЧЮ-51 configuration parsers: the read and write machines fed with arbitrary replies (each a part led by a
// 16-bit length, the first byte choosing read or write and fast mode), then the cache file and the ".qyf" file
// decoded from the rest.
#include <cstdint>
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
  return 0;
}
