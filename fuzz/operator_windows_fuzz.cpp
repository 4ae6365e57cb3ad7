// Every family window and the operator console the way the operator meets them. Once per process the
// program's windows are made by their start-up factories, and "Тестовая сеть" (the simulated sample profile,
// with its DevCfg files and the console's DSControl files) is loaded by the profile's own load steps, the main
// window's tree included (no session is opened: nothing goes on a link). Each input then opens one family's
// window through the tree's opener on that family's device of the profile (the console through the main
// window's "Управление ДС"), and hands its bytes to the program's session as the transport hands over a
// received datagram: the session's reply handling (hello, status and board status bookkeeping) and the
// router's rows take each reply to the window that owns its port, or on to queue D for the console. Between
// replies the windows' timers run (the receive-ring drains, the poll steps, the console's steps) and the
// operator presses buttons and menu items of the windows shown. Message boxes are answered at once and any
// modal dialog is closed; at the end of the input every window it opened is closed again and the device
// table is put back, so that an input replays the same way on its own.
// Input: a family byte, then events, each an op byte: op % 4 == 0 a reply (a part led by a 16-bit length; op
// bits 2-4 pick one of the family's ports, or for a family of more than eight ports the byte after the op;
// op bit 7 another sender than the device), op % 4 == 1 a tick of the shown windows' timers, op % 4 == 2 a
// reply followed by a tick, op % 4 == 3 a press: the byte after it picks an enabled button of the shown
// windows (bit 7 clear) or one of their enabled menu items (bit 7 set).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "app/session/packet_routing.h"
#include "app/session/session.h"
#include "app/users/access_level.h"
#include "devices/clock_board/jx42_codec.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/converter/hv_settings.h"
#include "devices/dts/TFNU83M_wndMain.h"
#include "devices/dts/fnu83m_config.h"
#include "devices/e1_board/lys_link.h"
#include "devices/interface_board/board_codec.h"
#include "devices/line_kit/kit_frame.h"
#include "devices/optical_path/path_codec.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/polling_controller/ja_transfer.h"
#include "devices/power_feed/feed_codec.h"
#include "devices/power_supply/oy5657_codec.h"
#include "devices/power_supply/supply_codec.h"
#include "devices/program_windows.h"
#include "devices/v5_unit/v5_exchange.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "net/ConnectionRecord.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "platform/program_folder.h"
#include "support/fuzz_support.h"
#include "support/offscreen_app.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using app::FamilyWindow;

constexpr std::uint16_t kStatusReplyPort = 0x2002;

struct OperatorFamily {
  FamilyWindow window;  // None: the operator console
  std::vector<std::uint16_t> ports;
};

std::vector<std::uint16_t> operatorPortRange(std::uint16_t first, int count) {
  std::vector<std::uint16_t> p;
  for (int i = 0; i < count; ++i) p.push_back(std::uint16_t(first + i));
  return p;
}

// The families in a fixed order (the input's first byte picks one; the seeds depend on it). The status reply
// port ends every short list: the session's own handling of it runs too.
const std::vector<OperatorFamily>& operatorFamilies() {
  using namespace devices;
  static const std::vector<OperatorFamily> f = {
      {FamilyWindow::TWY007_wndStat, {yh::kWyRs485Port, yh::kWyPppPort, yh::kWyRamPort, kStatusReplyPort}},
      {FamilyWindow::Tfrm_YH_25,
       {yh::kYhStatePort, yh::kYhRs485Port, yh::kYhPppPort, yh::kYhRamPort, yh::kYhChecksumPort, yh::kYhEthPort,
        yh::kYhClockPort, kStatusReplyPort}},
      {FamilyWindow::TJX42_FORM, {jx42::kJxIdentPort, jx42::kJxStatePort, jx42::kJxOffsetPort, kStatusReplyPort}},
      {FamilyWindow::TZG72_FORM,
       {feed::kZg72StatusPort, feed::kZg72IdentPort, feed::kZg72SettingsPort, feed::kZg72TakePort, kStatusReplyPort}},
      {FamilyWindow::TLYS_Config_Form,
       {lys::kPortRead, lys::kPortRead + 1, lys::kPortRead + 2, lys::kPortRead + 3, lys::kPortSettingsRead,
        lys::kPortErrors, lys::kPortErrorReset, lys::kPortErrorStopped, lys::kPortIdentity, lys::kPortKeepAlive,
        lys::kPortChecksum, lys::kPortWrite, lys::kPortWrite + 3, lys::kPortSettingsWrite, lys::kPortGreeting,
        kStatusReplyPort}},
      {FamilyWindow::TLYS62_Form,
       {lys::kPortRead, lys::kPortRead + 1, lys::kPortRead + 2, lys::kPortRead + 3, lys::kPortSettingsRead,
        lys::kPortErrors, lys::kPortErrorReset, lys::kPortErrorStopped, lys::kPortIdentity, lys::kPortKeepAlive,
        lys::kPortChecksum, lys::kPortWrite, lys::kPortWrite + 3, lys::kPortSettingsWrite, lys::kPortGreeting,
        kStatusReplyPort}},
      {FamilyWindow::TGEZ_Form, {kit::kKitPort, kit::kDirectPort, kStatusReplyPort}},
      {FamilyWindow::TFNU83M_wndMain, {dts::kDtsServicePort, kStatusReplyPort}},
      {FamilyWindow::TW305_wndTest, {v5::kW305Port, kStatusReplyPort}},
      {FamilyWindow::TwndJAtune, {ja::kJaServicePort, kStatusReplyPort}},
      {FamilyWindow::TYQ47_MainForm, {0x2C02, 0x2C04, 0x2C15, kStatusReplyPort}},
      {FamilyWindow::TYW_wndMain, {0x2C04, kStatusReplyPort}},
      {FamilyWindow::TF57_conf, operatorPortRange(0x1400, 64)},
      {FamilyWindow::TZT73_MainForm, {0x2C05, kStatusReplyPort}},
      {FamilyWindow::Tfrm_JU_MAIN, {jupath::kPathPort, kStatusReplyPort}},
      {FamilyWindow::Tfrm_UW36, {supply::kUw36Port, kStatusReplyPort}},
      {FamilyWindow::Tfrm_ZG77, {0x2C08, kStatusReplyPort}},
      {FamilyWindow::Tfrm_OY55, {supply::kOy55Port, kStatusReplyPort}},
      {FamilyWindow::Tfrm_JU21, {ring::kRingPort, kStatusReplyPort}},
      {FamilyWindow::Tfrm_OY_56_57_main, {supply::kOy5657Port, kStatusReplyPort}},
      {FamilyWindow::Tfrm_HV_Main, {hv::kHvPort, kStatusReplyPort}},
      {FamilyWindow::Tfrm_QY51, {0x2C0F, kStatusReplyPort}},
      {FamilyWindow::Tfrm_ZG78_main, {feed::kZg78Port, kStatusReplyPort}},
      {FamilyWindow::Tfrm_ZG79, {0x2C14, kStatusReplyPort}},
      {FamilyWindow::Tfrm_YQ32, {0x2C15, kStatusReplyPort}},
      {FamilyWindow::TwndHN45_main, {0x2C16, 0x2C19, 0x2C1A, kStatusReplyPort}},
      {FamilyWindow::TZT74_MainForm, {0x2C17, kStatusReplyPort}},
      {FamilyWindow::None, {app::kQueueDPort}},
  };
  return f;
}

// What start-up left: the profile's device table as loaded, each family's device, the windows shown then (the
// voice block's packet object), the console.
struct OperatorProgram {
  std::vector<common::DeviceRecord> devices;
  std::vector<app::DevicePollNode> poll;
  std::vector<std::uint16_t> familyDevice;  // device index per family; 0: the console's gateway
  std::vector<QTreeWidgetItem*> familyItem;  // its item in the main window's tree
  std::set<QWidget*> resident;
  std::string devCfg, lastConfig;
  std::map<std::string, std::vector<std::uint8_t>> devCfgFiles;  // as the profile brought them, by path
  dispatch::Tfrm_DS_CONTROL* console = nullptr;
  common::Addr4 gateway{};
  QTimer* modalCloser = nullptr;
};

OperatorProgram& operatorProgram() {
  static OperatorProgram p;
  return p;
}

[[noreturn]] void operatorFailed(const char* what) {
  std::fprintf(stderr, "operator_windows: %s\n", what);
  std::abort();
}

// A modal dialog met inside a nested loop (a question, a file dialog, a tool's exec) is closed as an operator
// closes it; one that refuses is hidden, which ends its loop.
void operatorCloseModal() {
  static QPointer<QWidget> refused;
  if (QWidget* p = QApplication::activePopupWidget()) p->close();
  QWidget* m = QApplication::activeModalWidget();
  if (!m) return;
  if (m == refused) {
    m->hide();
    return;
  }
  refused = m;
  if (auto* box = qobject_cast<QMessageBox*>(m)) box->done(QMessageBox::Cancel);
  else if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
  else m->close();
}

// The windows shown now, `first` first, the others in a fixed order.
// (From the platform's windows: the program holds thousands of widgets, and QApplication::topLevelWidgets walks
// all of them.)
std::vector<QPointer<QWidget>> operatorShownWindows(QWidget* first) {
  std::vector<QWidget*> shown;
  for (QWindow* native : QGuiApplication::topLevelWindows()) {
    if (!native->isVisible()) continue;
    QWidget* w = QWidget::find(native->winId());
    if (w && w->isWindow() && w->isVisible() && w != first) shown.push_back(w);
  }
  auto key = [](QWidget* w) {
    return std::string(w->metaObject()->className()) + '\n' + w->objectName().toStdString() + '\n' +
           w->windowTitle().toStdString();
  };
  std::stable_sort(shown.begin(), shown.end(), [&](QWidget* a, QWidget* b) { return key(a) < key(b); });
  std::vector<QPointer<QWidget>> out;
  if (first && first->isVisible()) out.emplace_back(first);
  for (QWidget* w : shown) out.emplace_back(w);
  return out;
}

std::map<std::string, std::vector<std::uint8_t>> operatorFilesIn(const std::string& folder) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().string()] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

// The profile's DevCfg files as they were before the input: what a button saved, a window's journal and
// anything new are undone, so that the next input's windows read the same files.
void operatorRestoreDevCfg() {
  const auto& p = operatorProgram();
  const auto now = operatorFilesIn(p.devCfg);
  std::error_code ec;
  for (const auto& [path, bytes] : now)
    if (!p.devCfgFiles.count(path)) std::filesystem::remove(path, ec);
  for (const auto& [path, bytes] : p.devCfgFiles) {
    const auto it = now.find(path);
    if (it != now.end() && it->second == bytes) continue;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    fuzz::writeBytes(path, bytes);
  }
}

void operatorPostedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the active timers of the shown windows as if their time had come: those of at most `maxInterval` ms
// (the receive-ring drains and the console's step), or all of them.
void operatorRunTimers(QWidget* first, int maxInterval) {
  std::vector<QPointer<QTimer>> timers;
  for (const auto& w : operatorShownWindows(first))
    if (w)
      for (QTimer* t : w->findChildren<QTimer*>()) timers.emplace_back(t);
  for (const auto& t : timers) {
    if (!t || !t->isActive() || t->interval() > maxInterval) continue;
    QTimerEvent e(t->timerId());
    QCoreApplication::sendEvent(t.data(), &e);
  }
  operatorPostedEvents();
}

// Message boxes queued by the windows are answered: each shown one is closed.
void operatorAnswerBoxes() {
  for (const auto& w : operatorShownWindows(nullptr))
    if (auto* box = qobject_cast<QMessageBox*>(w.data())) box->done(QMessageBox::Cancel);
}

void operatorPress(QWidget* first, std::uint8_t pick) {
  const auto windows = operatorShownWindows(first);
  if (pick & 0x80) {
    std::vector<QPointer<QAction>> actions;
    for (const auto& w : windows)
      if (w)
        for (QAction* a : w->findChildren<QAction*>())
          if (a->isEnabled() && a->isVisible() && !a->isSeparator() && !a->menu()) actions.emplace_back(a);
    if (actions.empty()) return;
    if (QAction* a = actions[(pick & 0x7F) % actions.size()]) a->trigger();
  } else {
    std::vector<QPointer<QAbstractButton>> buttons;
    for (const auto& w : windows)
      if (w)
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
          if (b->isEnabled() && b->isVisible()) buttons.emplace_back(b);
    if (buttons.empty()) return;
    if (QAbstractButton* b = buttons[pick % buttons.size()]) b->click();
  }
  operatorPostedEvents();
}

// Closes every window the input opened (questions on the way answered), then hides what refused.
void operatorCloseAll() {
  const auto& p = operatorProgram();
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& w : operatorShownWindows(nullptr)) {
      if (!w || p.resident.count(w.data())) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w.data())) box->done(QMessageBox::Cancel);
      else if (auto* d = qobject_cast<QDialog*>(w.data())) d->reject();
      else if (pass == 0) w->close();
      else w->hide();
    }
    operatorPostedEvents();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::offscreenApplication("fuzz_operator_windows");
  auto& p = operatorProgram();
  const std::string program = fuzz::tempFolder() + "/program";
  const std::string folder = fuzz::tempFolder() + "/profile";
  std::filesystem::create_directories(program);
  platform::setProgramFolderForTests(program);
  app::settings() = app::Settings{};
  std::string error;
  if (!app::writeSimProfile(app::makeSimNetwork({}), folder, &error)) operatorFailed(error.c_str());

  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return false; }});
  app::SetCurrentUser("administrator", app::kAccessAdmin);
  app::SetAccessRefusalPresenter([](const QString&) {});
  devices::ProvideProgramWindows();
  app::startupWindows().createAll();

  // The transport runs with no link (nothing goes out, and its threads are not started): the console takes its
  // frames from queue D only while it runs.
  static net::ConnectionTable noLinks;
  net::NetStartOptions net;
  net.runThreads = false;
  net.bindTunnelSocket = false;
  net.refreshAdapters = false;
  if (net::NetStart(noLinks, net) != 0) operatorFailed("the transport did not start");
  // The profile opens as the main window opens it, but for its session: no link is opened.
  app::setProfileLoadStep(app::kStepSession, [](app::ProfileLoadContext&) {});
  app::profile().DevTreePath = folder + "/DevTree.dtr";
  app::ProfileLoadContext ctx{app::profile(), app::mainForm(), false, {}};
  app::runProfileLoad(ctx);
  app::DeviceTables& t = app::deviceTables();
  if (!t.hasTable() || t.DeviceCount == 0) operatorFailed("the profile did not load");

  for (const auto& f : operatorFamilies()) {
    std::uint16_t found = 0;
    for (std::uint16_t i = 1; f.window != FamilyWindow::None && i <= t.DeviceCount && !found; ++i)
      if (app::chooseDeviceWindow(t.DeviceTable[i]).window == f.window && t.DeviceTable[i].tree_index > 0) found = i;
    // The profile has no ЦТ-74: its second site controller of the segment stands in for one.
    if (f.window == FamilyWindow::TZT74_MainForm && !found) {
      for (std::uint16_t i = t.DeviceCount; i >= 1 && !found; --i)
        if (t.DeviceTable[i].type_code == 18 && t.DeviceTable[i].tree_index > 0 &&
            std::find(p.familyDevice.begin(), p.familyDevice.end(), i) == p.familyDevice.end())
          found = i;
      if (found) t.DeviceTable[found].type_code = 37;
    }
    if (f.window != FamilyWindow::None && !found) {
      std::fprintf(stderr, "operator_windows: no device for %s\n", app::familyWindowClassName(f.window));
      std::abort();
    }
    p.familyDevice.push_back(found);
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItemIterator it(app::mainForm()->tvMain); found && *it && !item; ++it)
      if ((*it)->data(0, Qt::UserRole).toInt() == t.DeviceTable[found].node_id) item = *it;
    if (found && !item) operatorFailed("a family's device is not in the tree");
    p.familyItem.push_back(item);
  }
  p.console = dispatch::dsConsoleWindow();
  if (!p.console) operatorFailed("no console window");
  // The digits' pauses of a dialled external number would hold every input for seconds.
  p.console->engine().wait = [](int) {};
  p.console->messageBox = [](const QString&, const QString&, std::uint32_t) {};
  p.console->confirm = [](const QString&, const QString&) { return true; };
  p.console->LoadDsControlIni(false);
  p.gateway = p.console->state().ini.gatewayAddress;

  // The ФНУ-83М window keeps its last configuration beside the program (in the working folder by default).
  if (auto* fnu = qobject_cast<devices::dts::TFNU83M_wndMain*>(app::startupWindows().window("TFNU83M_wndMain")))
    fnu->lastConfigPath = program + "/" + devices::dts::kLastConfigFile;
  else
    operatorFailed("no ФНУ-83М window");
  p.lastConfig = program + "/" + devices::dts::kLastConfigFile;
  p.devCfg = app::profile().ProfileDevCfgDir;
  p.devCfgFiles = operatorFilesIn(p.devCfg);
  p.devices = t.DeviceTable;
  p.poll = t.PollTable;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) p.resident.insert(w);
  p.modalCloser = new QTimer();
  QObject::connect(p.modalCloser, &QTimer::timeout, operatorCloseModal);
  p.modalCloser->start(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& p = operatorProgram();
  const auto& families = operatorFamilies();
  app::DeviceTables& t = app::deviceTables();
  fuzz::Input in(data, size);
  const std::size_t k = in.u8() % families.size();
  const OperatorFamily& f = families[k];

  QWidget* window = nullptr;
  common::Addr4 device{};
  app::TMainForm* main = app::mainForm();
  if (f.window == FamilyWindow::None) {
    main->btnDSControlClick();
    window = p.console;
    device = p.gateway;
  } else {
    // The operator picks the device's item in the tree and double-clicks it.
    device = t.DeviceTable[p.familyDevice[k]].net_address;
    QTreeWidgetItem* item = p.familyItem[k];
    emit main->tvMain->itemPressed(item, 0);
    emit main->tvMain->itemDoubleClicked(item, 0);
    window = app::startupWindows().window(app::familyWindowClassName(f.window));
  }
  operatorPostedEvents();
  // Every input starts with every window closed: the double click must bring the family's window up.
  if (!window || !window->isVisible()) operatorFailed("the family's window did not open");
  // Another sender: the next address up (for the ФНУ-83М station its remote unit).
  common::Addr4 other = device;
  other[3] = std::uint8_t(other[3] + 1);

  for (int i = 0; i < 64 && in.left(); ++i) {
    const std::uint8_t op = in.u8();
    if (op % 4 == 3) {
      operatorPress(window, in.u8());
      continue;
    }
    if (op % 4 == 0 || op % 4 == 2) {
      const std::uint16_t port = f.ports.size() > 8 ? f.ports[in.u8() % f.ports.size()]
                                                    : f.ports[std::size_t((op >> 2) & 7) % f.ports.size()];
      auto rec = net::MakeRxPacket();
      rec->data = fuzz::toVector(in.part());
      rec->innerSrc = (op & 0x80) ? other : device;
      rec->innerSrcPort = port;
      rec->innerDstPort = 5121;
      app::sessionModule().handleReply(std::move(rec));
      operatorRunTimers(window, 10);
    }
    if (op % 4 == 1 || op % 4 == 2) {
      operatorRunTimers(window, 1 << 30);
      operatorAnswerBoxes();
    }
  }
  operatorCloseAll();
  net::ClearQueueD();
  operatorRestoreDevCfg();
  std::error_code ec;
  std::filesystem::remove(p.lastConfig, ec);
  t.DeviceTable = p.devices;
  t.PollTable = p.poll;
  return 0;
}
