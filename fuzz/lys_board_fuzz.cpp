// E1 board replies and files: a board link of either family fed a run of replies on its service ports (the
// mapper, settings, error, identity and checksum handlers check lengths themselves), then the input's tail
// as a ".lyt" and a ".ly62" file, which must be saved the same once opened again.
// Input: a family flag, then records of (u8 port offset from 0x1400, or 0xFF for 0x2003; 16-bit length part).
#include <cstdint>
#include <cstdlib>

#include "devices/e1_board/lys_files.h"
#include "devices/e1_board/lys_link.h"
#include "support/fuzz_support.h"

namespace {

struct NullView : devices::lys::LysLinkView {
  std::uint16_t variant = 10;
  common::Addr4 boardAddress() const override { return {1, 2, 3, 4}; }
  std::uint16_t variantCode() const override { return variant; }
  bool editorShown() const override { return true; }
  void setStatus(const std::string&) override {}
  void setNoLinkShown(bool) override {}
  void identityReceived() override {}
  void settingsApplied() override {}
  void setErrorStatus(const std::string&) override {}
  void errorCounters(const devices::lys::LysErrorCounters& c) override {
    (void)devices::lys::observationText(c);
    (void)devices::lys::esrText(c.es[0], c.observation() - c.us[0]);
  }
  void checksumReceived(std::uint32_t v) override { (void)devices::lys::checksumText(v); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::lys;
  fuzz::Input in(data, size);
  const Family family = in.flag() ? Family::TwoE1 : Family::FourE1;
  NullView view;
  view.variant = in.u8();
  std::uint64_t now = 0;
  LysLink link(family, [&] { return now; }, [](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  link.setView(&view);
  link.RequestBoardInfo();
  link.StartConfigRead();
  link.StartErrorReception();
  for (int i = 0; i < 32 && in.left() > 0; ++i) {
    const std::uint8_t off = in.u8();
    const auto payload = in.part();
    link.handleReply(off == 0xFF ? kPortChecksum : std::uint16_t(0x1400 + (off & 0x1F)), payload);
    now += 700;
    link.poll();
  }
  const auto rest = in.rest();
  LysBoardModel m;
  (void)decodeLyt(rest, view.variant, m);
  (void)decodeLy62(rest, m);
  // A file that opens is saved byte for byte once opened again.
  {
    LysBoardModel a, b;
    if (decodeLyt(rest, view.variant, a) == LysFileResult::Ok) {
      const auto once = encodeLyt(a, view.variant);
      if (decodeLyt(once, view.variant, b) != LysFileResult::Ok || encodeLyt(b, view.variant) != once) std::abort();
    }
  }
  {
    LysBoardModel a, b;
    if (decodeLy62(rest, a) == LysFileResult::Ok) {
      const auto once = encodeLy62(a);
      if (decodeLy62(once, b) != LysFileResult::Ok || encodeLy62(b) != once) std::abort();
    }
  }
  return 0;
}
