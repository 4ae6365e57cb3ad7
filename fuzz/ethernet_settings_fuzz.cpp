// Ethernet settings input: the device's replies to the Ethernet properties exchange in every state, and the
// typed fields of both Ethernet settings dialogs as the dialogs read them.
// Input: six 16-bit-length fields (MAC, IP, gateway, mask, ARP wait, retries), then replies (port flag, part).
#include <cstdint>
#include <string>

#include "netui/wiznet_props.h"
#include "support/fuzz_support.h"

namespace {

std::string text(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  netui::WiznetTexts t;
  t.mac = text(in.part());
  t.ip = text(in.part());
  t.gateway = text(in.part());
  t.mask = text(in.part());
  t.arpWaitMs = text(in.part());
  t.arpRetries = text(in.part());
  netui::WiznetSettings s;
  const bool parsed = netui::WiznetParse(t, s) == netui::FieldError::None;
  if (parsed && (s.arpWait < 10 || s.arpWait > 65530 || s.arpRetries == 0)) std::abort();
  netui::LocalDeviceSettings l;
  netui::ParseLocalDeviceSettings(t.mac, t.ip, t.gateway, t.mask, l);

  const netui::WiznetTarget target = in.flag() ? netui::SiteControllerWiznetTarget() : netui::InterfaceBoardWiznetTarget();
  netui::WiznetExchange x(target, in.flag() ? std::optional<std::uint32_t>(in.u16()) : std::nullopt);
  x.start();
  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t op = in.u8();
    switch (op % 4) {
      case 0: {
        const std::uint16_t port = (op & 4) ? target.readPort : std::uint16_t(in.u16());
        auto step = x.reply(port, in.part());
        if (step.showBlock) (void)netui::WiznetShow(netui::DecodeWiznetBlock(x.block()));
        break;
      }
      case 1:
        x.tick();
        break;
      case 2: {
        netui::WiznetExchange::Step step;
        if (parsed) x.write(s, step);
        break;
      }
      default:
        x.start();
        break;
    }
  }
  return 0;
}
