// The COM link's outside input: serial bytes of a call cut into frames and decoded (link-channel packets,
// datagrams), and comm_hosts.sav / comm_con.sav through their loaders; what loads is written back and must
// read back the same.
// Input: a selector byte (0 serial bytes, 1 comm_hosts.sav, 2 comm_con.sav), then the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/comm_codec.h"
#include "net/comm_link.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t which = std::uint8_t(in.u8() % 3);
  const auto bytes = in.rest();
  if (which == 0) {
    std::vector<std::uint8_t> buf(bytes.begin(), bytes.end()), between;
    while (net::TakeCommFrame(buf, between)) {
      const auto f = net::UnescapeCommFrame(between);
      if (!f) continue;
      if (f->size() < net::kCommFrameMin || f->size() > net::kCommFrameMax) std::abort();
      const std::span<const std::uint8_t> packet(f->data() + 2, f->size() - 4);
      if (auto l = net::DecodeLch(packet)) {
        if (net::DecodeLch(net::EncodeLch(*l))->value != l->value) std::abort();
      }
      if (auto d = net::ParseCommDatagram(packet))
        if (d->payload.size() + 28 > packet.size()) std::abort();
      // Framing what was taken gives it back.
      std::vector<std::uint8_t> w = net::EncodeCommFrame(packet), again;
      if (!net::TakeCommFrame(w, again)) std::abort();
      const auto back = net::UnescapeCommFrame(again);
      if (!back || *back != *f) std::abort();
    }
    return 0;
  }
  const std::string folder = fuzz::freshFolder("comm");
  net::CommSetProfileFolder(folder);
  if (which == 1) {
    fuzz::writeBytes(folder + "/comm_hosts.sav", bytes);
    net::CommLoadHosts();
    const auto hosts = net::CommUsedHosts();
    if (!net::CommSaveHosts()) std::abort();
    if (!net::CommLoadHosts() || net::CommUsedHosts() != hosts) std::abort();
    net::CommClearHosts();
    return 0;
  }
  fuzz::writeBytes(folder + "/comm_con.sav", bytes);
  net::ConnectionRecord r;
  r.kind = net::kLinkCom;
  r.linkName = net::CommLinkName();
  r.text = "Modem";
  const std::vector<net::ConnectionRecord> table{r};
  net::CommLoadConnections(table);
  net::CommRemoveBlock(r.linkName);
  return 0;
}
