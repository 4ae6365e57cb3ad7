// The windows of the ring terminal, the optical path device, the TDM-over-packet gateway, the V5 unit's test
// window, the ЗГ-78 feed, the ФНУ-83М station (its remote unit is the other sender), the HV-04 converter, the
// ЮД-57 supply, the ЯХ-25 interface board, the ЩЮ-007 unit's statistics, the ЖХ-42 clock board, the line path
// kit's КЮ board, the ЗГ-72, ЗГ-77 and ЗГ-79 feeds, the ЮД-55 and УШ-36 supplies, the voice block Ф-57 (its main
// window over the block's packet object) and the ЯА-09 polling controller (its statistics window open)
// offscreen, their replies fed through each window's receive ring as the packet routing hands them over, with
// the windows' poll timers run between them: the window logic behind the decoders (grids, panels, unit slots,
// the poll steps and their exchanges) meets replies of every length and content.
// Input: a family byte, then events, each an op byte: op % 4 == 0 a reply (its bytes a part led by a 16-bit
// length; op bits 2-3 pick one of the family's ports, or for the voice block the byte after the op one of its
// 64 ports; op bit 7 another sender than the device), op % 4 == 1 a tick of the window's timers, op % 4 == 2 a
// reply at once followed by a tick.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/clock_board/TJX42_FORM.h"
#include "devices/clock_board/jx42_codec.h"
#include "devices/converter/Tfrm_HV_Main.h"
#include "devices/converter/hv_settings.h"
#include "devices/dts/TFNU83M_wndMain.h"
#include "devices/line_kit/TGEZ_Form.h"
#include "devices/line_kit/kit_frame.h"
#include "devices/dts/fnu83m_config.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"
#include "devices/optical_path/path_codec.h"
#include "devices/optical_ring/Tfrm_JU21.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/interface_board/TWY007_wndStat.h"
#include "devices/interface_board/Tfrm_YH_25.h"
#include "devices/interface_board/board_codec.h"
#include "devices/polling_controller/TwndJAtune.h"
#include "devices/polling_controller/ja_dialogs.h"
#include "devices/polling_controller/ja_transfer.h"
#include "devices/power_feed/TZG72_FORM.h"
#include "devices/power_feed/Tfrm_ZG77.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_feed/feed_codec.h"
#include "devices/power_supply/Tfrm_OY_56_57_main.h"
#include "devices/power_supply/oy5657_codec.h"
#include "devices/power_supply/supply_codec.h"
#include "devices/power_supply/Tfrm_OY55.h"
#include "devices/power_supply/Tfrm_UW36.h"
#include "devices/tdm_gateway/TwndHN45_main.h"
#include "devices/v5_unit/TW305_wndTest.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/voice_block/Top.h"
#include "devices/voice_block/voice_block_windows.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"

namespace {

const common::Addr4 kDeviceWindowsAddr{1, 1, 2, 9}, kDeviceWindowsStranger{1, 1, 2, 10};

struct DeviceWindowFamily {
  std::uint16_t type;
  std::vector<std::uint16_t> ports;  // the op picks one; none: the byte after the op picks one of 0x1400-0x143F
  std::function<app::TNetDevice*()> make;
  std::function<void(app::TNetDevice&, const common::DeviceRecord&)> open;
  std::function<void(app::TNetDevice&)> tick;
  // How a reply reaches the window: by default through its receive ring, as the packet routing hands it over.
  std::function<void(app::TNetDevice&, std::uint16_t port, const common::Addr4&, std::vector<std::uint8_t>&)> deliver =
      nullptr;
};

template <class W>
W& as(app::TNetDevice& w) {
  return static_cast<W&>(w);
}

// The voice block's main window; the family's packet object is its Top.
devices::voice::TF57_conf*& deviceWindowsVoiceMain() {
  static devices::voice::TF57_conf* w = nullptr;
  return w;
}

const std::vector<DeviceWindowFamily>& deviceWindowFamilies() {
  static const std::vector<DeviceWindowFamily> f = {
      {25, {devices::ring::kRingPort, devices::ring::kRingPort}, [] { return new devices::ring::Tfrm_JU21(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { as<devices::ring::Tfrm_JU21>(w).openFromTree(r); },
       [](app::TNetDevice& w) { as<devices::ring::Tfrm_JU21>(w).Timer1Timer(); }},
      {19, {devices::jupath::kPathPort, devices::jupath::kPathPort},
       [] { return new devices::jupath::Tfrm_JU_MAIN(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { as<devices::jupath::Tfrm_JU_MAIN>(w).openFromTree(r); },
       [](app::TNetDevice& w) { as<devices::jupath::Tfrm_JU_MAIN>(w).Timer1Timer(); }},
      {36, {0x2C12, 0x2C12}, [] { return new devices::gw::TwndHN45_main(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) {
         as<devices::gw::TwndHN45_main>(w).openFromTree(r, 36, 0x0100, 0x0103);
       },
       [](app::TNetDevice& w) { as<devices::gw::TwndHN45_main>(w).tmrMainTimer(); }},
      {12, {devices::v5::kW305Port, devices::v5::kW305Port}, [] { return new devices::v5::TW305_wndTest(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { as<devices::v5::TW305_wndTest>(w).openFor(r, 0); },
       [](app::TNetDevice& w) {
         as<devices::v5::TW305_wndTest>(w).TimerReqTimer();
         as<devices::v5::TW305_wndTest>(w).Timer_1secTimer();
       }},
      {30, {devices::feed::kZg78Port, devices::feed::kZg78Port}, [] { return new devices::feed::Tfrm_ZG78_main(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::feed::Tfrm_ZG78_main>(w).tmrSendRequestTimer(); }},
      {11, {devices::dts::kDtsServicePort, devices::dts::kDtsServicePort},
       [] {
         auto* w = new devices::dts::TFNU83M_wndMain();
         w->lastConfigPath = fuzz::tempFolder() + "/fnu83m_last.dat";
         w->setUnitAddresses(kDeviceWindowsAddr, kDeviceWindowsStranger);
         return w;
       },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::dts::TFNU83M_wndMain>(w).Timer1Timer(); }},
      {28, {devices::hv::kHvPort, devices::hv::kHvPort}, [] { return new devices::hv::Tfrm_HV_Main(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); }, [](app::TNetDevice&) {}},
      {27, {devices::supply::kOy5657Port}, [] { return new devices::supply::Tfrm_OY_56_57_main(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::supply::Tfrm_OY_56_57_main>(w).tmrSendRequestTimer(); }},
      {2, {devices::yh::kYhStatePort, devices::yh::kYhRs485Port, devices::yh::kYhPppPort, devices::yh::kYhRamPort},
       [] { return new devices::yh::Tfrm_YH_25(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::yh::Tfrm_YH_25>(w).Timer1Timer(); }},
      {1, {devices::yh::kWyRs485Port, devices::yh::kWyPppPort, devices::yh::kWyRamPort},
       [] { return new devices::yh::TWY007_wndStat(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::yh::TWY007_wndStat>(w).tmr1Timer(); }},
      {3, {devices::jx42::kJxIdentPort, devices::jx42::kJxStatePort, devices::jx42::kJxOffsetPort},
       [] { return new devices::jx42::TJX42_FORM(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) {
         as<devices::jx42::TJX42_FORM>(w).Timer1Timer();
         as<devices::jx42::TJX42_FORM>(w).Timer2Timer();
       }},
      {7, {devices::kit::kKitPort, devices::kit::kDirectPort}, [] { return new devices::kit::TGEZ_Form(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { as<devices::kit::TGEZ_Form>(w).openFromTree(r); },
       [](app::TNetDevice& w) {
         as<devices::kit::TGEZ_Form>(w).TimerReqTimer();
         as<devices::kit::TGEZ_Form>(w).GEZ_TimerBufGetTimer();
       },
       // The kit window takes its answers into the kit's own ring.
       [](app::TNetDevice& w, std::uint16_t port, const common::Addr4& from, std::vector<std::uint8_t>& reply) {
         as<devices::kit::TGEZ_Form>(w).sinkPut(port, from, std::uint16_t(reply.size()), reply.data());
         as<devices::kit::TGEZ_Form>(w).GEZ_TimerBufGetTimer();
       }},
      {4,
       {devices::feed::kZg72StatusPort, devices::feed::kZg72IdentPort, devices::feed::kZg72SettingsPort,
        devices::feed::kZg72TakePort},
       [] { return new devices::feed::TZG72_FORM(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::feed::TZG72_FORM>(w).Timer1Timer(); }},
      {21, {0x2C08}, [] { return new devices::feed::Tfrm_ZG77(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::feed::Tfrm_ZG77>(w).Timer1Timer(); }},
      {34, {0x2C14}, [] { return new devices::feed::Tfrm_ZG79(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::feed::Tfrm_ZG79>(w).Timer1Timer(); }},
      {23, {devices::supply::kOy55Port}, [] { return new devices::supply::Tfrm_OY55(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::supply::Tfrm_OY55>(w).tmrSendRequestTimer(); }},
      {20, {devices::supply::kUw36Port}, [] { return new devices::supply::Tfrm_UW36(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) { w.openForDevice(r); },
       [](app::TNetDevice& w) { as<devices::supply::Tfrm_UW36>(w).Timer1Timer(); }},
      {17, {},
       [] {
         auto* top = new devices::voice::Top();
         deviceWindowsVoiceMain() = new devices::voice::TF57_conf(*top);
         return top;
       },
       [](app::TNetDevice&, const common::DeviceRecord& r) { deviceWindowsVoiceMain()->openFromTree(r); },
       [](app::TNetDevice& w) {
         auto& top = as<devices::voice::Top>(w);
         top.exchange.Timer1Timer();
         top.exchange.Tmr1Timer();
         top.exchange.Timer2Timer();
         top.statTimerTimer();
       }},
      {13, {devices::ja::kJaServicePort}, [] { return new devices::ja::TwndJAtune(); },
       [](app::TNetDevice& w, const common::DeviceRecord& r) {
         w.openForDevice(r);
         as<devices::ja::TwndJAtune>(w).STATClick();
       },
       [](app::TNetDevice& w) { as<devices::ja::TwndJAtune>(w).statWindow()->Timer_Get_Stat_1secTimer(); }},
  };
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_device_windows");
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return false; }});
  app::SetCurrentUser("admin", app::kAccessAdmin);
  app::SetAccessRefusalPresenter([](const QString&) {});
  devices::kit::TGEZ_Form::newDeviceSeam() = [](QWidget*, bool&) { return true; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& families = deviceWindowFamilies();
  static std::vector<app::TNetDevice*> windows(families.size(), nullptr);
  fuzz::Input in(data, size);
  const std::size_t k = in.u8() % families.size();
  const DeviceWindowFamily& f = families[k];
  if (!windows[k]) windows[k] = f.make();
  app::TNetDevice& w = *windows[k];
  common::DeviceRecord record;
  record.node_id = 5;
  record.type_code = f.type;
  record.net_address = kDeviceWindowsAddr;
  f.open(w, record);
  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t op = in.u8();
    if (op % 4 == 0 || op % 4 == 2) {
      const std::uint16_t port = f.ports.empty() ? std::uint16_t(0x1400 + (in.u8() & 0x3F))
                                                 : f.ports[std::size_t((op >> 2) & 3) % f.ports.size()];
      auto reply = fuzz::toVector(in.part());
      if (reply.size() > 4000) reply.resize(4000);
      const common::Addr4& from = (op & 0x80) ? kDeviceWindowsStranger : kDeviceWindowsAddr;
      if (f.deliver) {
        f.deliver(w, port, from, reply);
      } else {
        w.PutPacket(port, from, std::uint16_t(reply.size()), reply.data());
        w.TimerBufGetTimer();
      }
    }
    if (op % 4 == 1 || op % 4 == 2) f.tick(w);
  }
  w.hide();
  if (f.type == 17) deviceWindowsVoiceMain()->hide();
  return 0;
}
