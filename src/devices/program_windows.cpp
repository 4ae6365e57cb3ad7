/*
 * Runs the registration functions of the network, netui, device and dispatch layers in one pass,
 * so that a single call makes their windows available to the program. Control goes straight down
 * one function that takes nothing and returns nothing, and whatever a call fills in is kept by the
 * layer it belongs to. The only logic held here is a captureless lambda stored in a netui hook,
 * which hands the page widget on to the dispatch layer when netui calls it.
 */
#include "devices/program_windows.h"

#include "devices/channel_block/channel_block_windows.h"
#include "devices/clock_board/clock_board_windows.h"
#include "devices/dts/dts_windows.h"
#include "devices/e1_block/e1_block_windows.h"
#include "devices/common/ds_phone_set_dialog.h"
#include "devices/common/ds_stat_transfer.h"
#include "devices/converter/converter_windows.h"
#include "devices/e1_board/e1_board_windows.h"
#include "devices/interface_board/interface_board_windows.h"
#include "devices/line_kit/TGEZ_Form.h"
#include "devices/line_rack/line_rack_windows.h"
#include "devices/optical_path/optical_path_windows.h"
#include "devices/polling_controller/polling_controller_windows.h"
#include "devices/optical_ring/optical_ring_windows.h"
#include "devices/power_feed/power_feed_windows.h"
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/tdm_gateway/tdm_gateway_windows.h"
#include "devices/v5_unit/v5_unit_windows.h"
#include "devices/voice_block/voice_block_windows.h"
#include "dispatch/dispatch_windows.h"
#include "dispatch/windows/TwndDsSettings.h"
#include "net/socks5.h"
#include "netui/dialup_windows.h"
#include "netui/scan_route_commands.h"
#include "netui/scan_windows.h"
#include "netui/service_tool_windows.h"
#include "netui/service_windows.h"
#include "netui/settings_windows.h"

namespace devices {

// A new window family needs two edits here, the include of its header and a call in this list. A
// family whose call is left out still compiles, but nothing here registers it.
void ProvideProgramWindows() {
  net::RegisterSocks5Link();
  netui::provideSettingsWindows();
  // netui and dispatch do not include each other: the settings window's dispatcher page is tied here.
  netui::dsSettingsPageHook() = [](QWidget* page) { dispatch::windows::ShowDsSettings(page); };
  netui::provideDialupWindows();
  netui::provideScanWindows();
  netui::provideScanRouteCommands();
  netui::ProvideServiceToolWindows();
  netui::ProvideServiceWindows();
  // The device families follow, each in its own namespace under devices. Register and Provide
  // names are used alike, and no result is read from them.
  devices::yw::RegisterChannelBlockWindows();
  devices::zt::ProvideSiteControllerWindows();
  devices::yq32::ProvideShdslE1BoardWindows();
  devices::qy51::ProvideE1BlockWindows();
  devices::lys::ProvideE1BoardWindows();
  devices::rack::ProvideLineRackWindows();
  devices::kit::ProvideLineKitWindows();
  devices::voice::ProvideVoiceBlockWindows();
  devices::ring::ProvideOpticalRingWindows();
  devices::jupath::ProvideOpticalPathWindows();
  devices::gw::ProvideTdmGatewayWindows();
  devices::v5::ProvideV5UnitWindows();
  devices::feed::ProvidePowerFeedWindows();
  devices::ja::ProvidePollingControllerWindows();
  devices::dts::ProvideDtsWindows();
  dispatch::ProvideDispatcherWindows();
  devices::InstallDsPhoneSetDialog();
  // netui's transfer window fetches the statistics collection's log files.
  devices::InstallDsStatTransfer();
  devices::hv::ProvideConverterWindows();
  devices::yh::ProvideInterfaceBoardWindows();
  devices::jx42::ProvideClockBoardWindows();
}

}  // namespace devices
