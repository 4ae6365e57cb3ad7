// Key reader user base files and caches from disk.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_key_users.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  ZtKeyFileResult r = decodeKeyFile(in);
  if (r.error == ZtKeyFileError::None) {
    encodeUserBaseFile(r.list);
    for (std::size_t i = 0; i < r.list.count; ++i) keyCodeText(r.list.records[i].key);
    if (r.list.count) r.list.remove(r.list.count - 1);
  }
  keyCacheRecords(in);
  ZtKeyOwnerCache cache;
  cache.load(in);
  std::string text(reinterpret_cast<const char*>(data), size);
  parseKeyCode(text);
  return 0;
}
