// Ring terminal configuration input as the family meets it: the input is handed to the read and write
// exchanges as a reply in every step, and read as a ".juf" file that both editors' map model shows, edits and writes out again;
// a file written reads back to the configuration that writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/optical_ring/ring_config.h"
#include "devices/optical_ring/ring_map_model.h"
#include "devices/optical_ring/ring_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::ring;
  const std::span<const std::uint8_t> in(data, size);
  RingReadTransfer read;
  read.start();
  RingWriteTransfer write;
  write.start(RingConfigRecord{}, {});
  for (int i = 0; i < 8; ++i) {
    (void)read.tick();
    (void)read.take(in);
    (void)write.tick();
    (void)write.take(in);
    if (write.askingApply()) (void)write.answerApply(true, RingDateTime{});
  }
  const RingJufRead file = decodeRingJuf(in);
  if (file.status == RingJufStatus::Ok) {
    const auto juf = encodeRingJuf(file.config.record, file.config.maps);
    const RingJufRead back = decodeRingJuf(juf);
    if (back.status != RingJufStatus::Ok || encodeRingJuf(back.config.record, back.config.maps) != juf) std::abort();
    // Both editors show the file, free every channel in turn and build the record again.
    for (bool ring : {false, true}) {
      RingConfig working = file.config;
      RingMapModel model(working, ring);
      model.opened(ring);
      const RingUnitFacts unit{1 + (data[5] & 1), data[6] & 7, data[7] & 3, 0x0104};
      model.ShowConfiguration(unit);
      for (int i = 0; i < int(kRingMapSize); ++i) {
        (void)model.channelMenu(i & 1, i);
        (void)model.drop(RingDragSource{RingDragSource::Mapper, i, 1 - (i & 1)}, i & 1, i);
        model.disableChannel(i & 1, i);
      }
      (void)encodeRingJuf(model.BuildConfigRecord(), working.maps);
    }
  }
  if (read.result() == devices::OpticalTransferResult::Ok) {
    const auto juf = encodeRingJuf(read.config().record, read.config().maps);
    const RingJufRead back = decodeRingJuf(juf);
    if (back.status != RingJufStatus::Ok || encodeRingJuf(back.config.record, back.config.maps) != juf) std::abort();
  }
  return 0;
}
