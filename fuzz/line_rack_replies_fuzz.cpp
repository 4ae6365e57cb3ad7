// Fuzz target: the line rack's replies: rack envelope replies through the rack's poll logic (a few slots,
// the head's address), the regenerator blocks, measurements and configuration reply, and the modem's own
// pair, E1 and Ethernet replies with their texts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/line_rack/modem_state_codec.h"
#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_poll.h"
#include "devices/line_rack/regen_codec.h"

using namespace devices::rack;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> p(data, size);
  const Addr head{1, 2, 3, 4};
  RackPoll poll;
  poll.hooks().sendToNode = [](const Addr&, std::uint16_t, std::span<const std::uint8_t>) {};
  poll.hooks().findDevice = [](const Addr&) -> std::optional<RackDevice> { return RackDevice{14, "x"}; };
  poll.reset(head);
  // The input as a run of packets, each led by its length byte.
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    const auto pkt = p.subspan(at + 1, n);
    at += 1 + n;
    const auto h = poll.handle(pkt, head);
    if (h.what == RackDisposition::Status) {
      const auto& s = poll.slot(h.slot);
      (void)slotHint(s.info, slotCaption(s.info, h.slot), s.label);
      (void)slotGlyph(s.info);
    }
    poll.tick();
  }
  if (p.size() >= kSideReplySize && sideIndex(p[3]) >= 0) {
    const auto b = decodeSideBlock(p.subspan(12).first<kSideBlockSize>());
    (void)g826Texts(b.es, b.ses, b.bbe, b.available(), b.uas);
  }
  RegenCalibration cal;
  if (auto m = decodeMeasurement(p, 22, 0x0902, cal)) (void)currentText(m->currentOut, m->calibrated);
  if (auto i = decodeConfigReply(p)) (void)regenLabelText(*i);
  if (auto a = decodePairReply(p)) (void)g826Texts(a->es, a->ses, a->bbe, a->available(), a->uas);
  if (auto e = decodeE1Reply(p))
    for (const auto& r : *e) (void)e1Texts(r);
  (void)decodeEthReply(p);
  (void)routeModemReply(p);
  return 0;
}
