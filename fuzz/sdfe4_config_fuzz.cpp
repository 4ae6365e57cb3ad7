// Fuzz target: the SHDSL modem configuration from outside: a ".yqf" file through its reader (what loads is
// applied to the editor model of a basic and of an extended modem, rebuilt, saved and read back), and a run
// of transfer replies offered to a read and a write.
// Input: a selector byte (0 file, 1 replies), then the bytes; replies are parts led by a 16-bit length.
#include <cstdint>
#include <cstdlib>

#include "devices/line_rack/Sdfe4EditorModel.h"
#include "devices/line_rack/sdfe4_config.h"
#include "devices/line_rack/sdfe4_transfer.h"
#include "support/fuzz_support.h"

using namespace devices::rack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool replies = in.u8() & 1;
  if (!replies) {
    const auto bytes = in.rest();
    const auto f = decodeYqf(bytes);
    if (!f) return 0;
    if (bytes.size() != kYqfFileSize && bytes.size() != kYqfShortFileSize) std::abort();
    for (std::uint8_t status : {std::uint8_t(0), std::uint8_t(0x0C)}) {
      Sdfe4EditorModel m;
      m.unit.status = status;
      m.unit.maxChannels = 127;
      m.unit.software = 0x0902;
      m.reset();
      Sdfe4ModemConfig rec = f->record;
      if (!m.extended()) foldSharedStreamsToLineB(rec);
      m.apply(rec, f->map);
      m.normalize();
      for (const auto& l : m.line)
        if (l.speed < Sdfe4EditorModel::kMinSpeed || l.speed > m.currentMax()) std::abort();
      const auto [r, map] = m.build();
      const auto again = decodeYqf(encodeYqf(r, map));
      if (!again || again->record != r || again->map != map) std::abort();
    }
    return 0;
  }
  Sdfe4Transfer read = Sdfe4Transfer::read();
  Sdfe4Transfer write = Sdfe4Transfer::write(Sdfe4ModemConfig{}, Sdfe4TimeslotMap::filled());
  while (in.left()) {
    const auto r = in.part();
    read.tick();
    write.tick();
    read.reply(r);
    write.reply(r);
    if (read.progress() > 100 || write.progress() > 100) std::abort();
  }
  return 0;
}
