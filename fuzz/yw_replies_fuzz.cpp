// Channel block replies: every decoder of port 11268, the log reader, the console reply, the activation and
// the older transfer machines and the DSL unit state take one datagram.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/channel_block/yw_activation.h"
#include "devices/channel_block/yw_dsl_state.h"
#include "devices/channel_block/yw_load_transfer.h"
#include "devices/channel_block/yw_log_codec.h"
#include "devices/channel_block/yw_protocol.h"
#include "devices/channel_block/yw_term_codec.h"
#include "support/fuzz_support.h"

using namespace devices::yw;

// Feeds one datagram to the stateless decoders first, then to the log reader, activation and
// transfer objects, which are built anew for each input so that no state carries over and a
// failing input replays alone. Most results are dropped, since reaching the decoding code is the
// point; decoded memory figures are also checked for consistency.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Payload p(data, size);
  for (std::uint16_t hw : {0x0300, 0x0400}) {
    (void)decodeState(p, hw);
    (void)decodeLine(p, hw);
  }
  (void)decodeIdentity(p);
  (void)decodeClimate(p);
  (void)decodeE1(p);
  (void)decodeModules(p);
  (void)decodeEthPorts(p);
  (void)decodeClock(p);
  (void)decodeChecksums(p);
  if (const auto m = decodeMemory(p))
    fuzz::requireMemoryFigures(m->total, {m->free, m->used, m->peakUsed}, {double(m->usedPercent), double(m->peakPercent)});
  (void)decodeHdlcOld(p);
  (void)decodeSysValues(p);
  (void)decodeHdlcRecords(p);
  (void)decodeEthStat(p);
  (void)decodeDebug(p);
  (void)decodeModuleStat(p);
  for (std::uint16_t hw : {0x0300, 0x0400}) {
    YwDslStateData d;
    // The views run only on state that was accepted, and d starts fresh for each hardware value.
    if (YwDslStateTake(d, p, hw)) {
      for (const auto& pair : d.pairs) (void)YwPairView(pair, false);
      (void)YwStreamView(d.e1, 0, true);
      (void)YwStreamView(d.e1, 1, true);
    }
  }
  if (auto t = ywTermParseReply(p)) (void)ywTermListingLine(t->entry);
  for (YwLogOp op : {YwLogOp::Files, YwLogOp::Records}) {
    YwLogReader r;
    r.start(op, "LOG");
    // The first bytes as the count, the whole as a part.
    if (size >= 4) r.onReply(std::vector<std::uint8_t>{0xF0, std::uint8_t(op == YwLogOp::Files ? 1 : 3), data[2], data[3]});
    // Below four bytes no count reply is made up, so this datagram is the first the reader gets
    // after start.
    r.onReply(p);
    (void)r.fileNames();
    (void)r.records();
  }
  YwActivation a;
  (void)a.onReply(p);
  (void)a.imageText();
  YwConfigSet cfg;
  YwLoadTransfer t(cfg);
  t.start(YwLoadTransfer::Mode::Read);
  // Each round ticks before replying, so the same bytes meet whatever state the previous round
  // left, up to twelve rounds deep.
  for (int i = 0; i < 12; ++i) {
    t.tick();
    t.onReply(p);
  }
  return 0;
}
