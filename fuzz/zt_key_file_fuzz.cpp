// Key reader user base files and caches from disk; a file that reads is written again and must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_key_users.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  ZtKeyFileResult r = decodeKeyFile(in);
  if (r.error == ZtKeyFileError::None) {
    // What was read is saved as it stands and reads back the same.
    const auto file = encodeUserBaseFile(r.list);
    ZtKeyFileResult back = decodeKeyFile(file);
    if (back.error != ZtKeyFileError::None || !(back.list == r.list) || encodeUserBaseFile(back.list) != file)
      std::abort();
    for (std::size_t i = 0; i < r.list.count; ++i) keyCodeText(r.list.records[i].key);
    if (r.list.count) r.list.remove(r.list.count - 1);
  }
  const auto cached = keyCacheRecords(in);
  if (cached.size() > kKeyUsersMax) std::abort();
  ZtKeyUserList fromCache;
  for (const auto& rec : cached) fromCache.add(rec);
  if (keyCacheRecords(encodeKeyFile(fromCache)) != cached) std::abort();
  ZtKeyOwnerCache cache;
  cache.load(in);
  std::string text(reinterpret_cast<const char*>(data), size);
  parseKeyCode(text);
  return 0;
}
