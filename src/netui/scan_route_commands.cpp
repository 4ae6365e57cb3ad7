#include "netui/scan_route_commands.h"

#include "app/journal/TwndEventLog.h"
#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/route_planner.h"
#include "net/route_writes.h"
#include "netui/TwndNetScan.h"

namespace netui {

namespace {

const QString kRouteCaption = QStringLiteral("Линкоскоп");

// The reference list lives only for one command: freed on every way out.
class ReferenceCopies {
 public:
  explicit ReferenceCopies(net::NetworkScanner& s) : m_s(s) {}
  ~ReferenceCopies() { common::NodeListFree(m_s.references()); }
  ReferenceCopies(const ReferenceCopies&) = delete;
  ReferenceCopies& operator=(const ReferenceCopies&) = delete;
  bool fill() { return net::CopyForReference(m_s.results(), m_s.references()); }

 private:
  net::NetworkScanner& m_s;
};

// The planner; false when the command stops. Codes 2 and 3 are scan errors, the others are explained by the
// planner's log; `goOnAfterScanError` lets reading continue after 2 and 3.
bool plan(ScanRoutesWindow& w, bool goOnAfterScanError) {
  const std::string folder = w.profileFolder();
  const std::uint16_t code = net::BuildRouteTables(w.scanner(), folder);
  if (code == 0) return true;
  if (code == 2 || code == 3) {
    w.ShowScanError(code);
    return goOnAfterScanError;
  }
  w.showPlannerLog(common::joinPath(folder, net::kRoutesLogName));
  return false;
}

// Starts an operation and waits for it; false (after the error box) when its start or its result is not 0.
bool runOperation(ScanRoutesWindow& w, std::uint16_t (net::NetworkScanner::*start)()) {
  net::NetworkScanner& s = w.scanner();
  if (const std::uint16_t started = (s.*start)(); started != 0) {
    // A refused start leaves the last result of an earlier operation: the refusal is the error to show.
    w.ShowScanError(s.lastResult() ? s.lastResult() : started);
    return false;
  }
  if (const std::uint16_t r = w.WaitForScanOperation(); r != 0) {
    w.ShowScanError(r);
    return false;
  }
  return true;
}

std::function<void(const std::string&)>& plannerLogSeam() {
  static std::function<void(const std::string&)> seam;
  return seam;
}

// The scan window as the commands see it.
class NetScanRoutes final : public ScanRoutesWindow {
 public:
  explicit NetScanRoutes(TwndNetScan& w) : m_w(w) {}
  net::NetworkScanner& scanner() override { return m_w.scanner(); }
  int askBox(const QString& text, const QString& caption, std::uint32_t type) override {
    return m_w.askBox(text, caption, type);
  }
  std::uint16_t WaitForScanOperation() override { return m_w.WaitForScanOperation(); }
  void ShowScanProgress() override { m_w.ShowScanProgress(); }
  void HideScanProgress() override { m_w.HideScanProgress(); }
  std::uint16_t InitPathToNode(common::DeviceRecord* node) override { return m_w.InitPathToNode(node); }
  void ShowScanError(std::uint16_t code) override { m_w.ShowScanError(code); }
  void setRoutesDone(bool done) override { m_w.setRoutesDone(done); }
  bool loadedFromProfile() const override { return m_w.loadedFromProfile(); }
  std::string profileFolder() const override { return m_w.profileFolder(); }
  bool smartRoutesLoading() const override { return app::settings().knetSmartRoutesLoading != 0; }
  void showPlannerLog(const std::string& path) override {
    if (plannerLogSeam()) {
      plannerLogSeam()(path);
      return;
    }
    app::TwndError dialog(&m_w);
    dialog.loadFile(path);
    dialog.exec();
  }

 private:
  TwndNetScan& m_w;
};

}  // namespace

void setPlannerLogSeam(std::function<void(const std::string& path)> seam) { plannerLogSeam() = std::move(seam); }

void provideScanRouteCommands() {
  TwndNetScan::setRoutesCommands(
      [](TwndNetScan& w) {
        NetScanRoutes routes(w);
        WriteRoutesCommand(routes);
      },
      [](TwndNetScan& w) {
        NetScanRoutes routes(w);
        ReadRoutesCommand(routes);
      });
}

void WriteRoutesCommand(ScanRoutesWindow& w) {
  if (w.askBox(QStringLiteral("Вы действительно хотите изменить маршрутные таблицы?"), kRouteCaption,
               app::kMbOkCancel | app::kMbIconQuestion) == kRoutesIdCancel)
    return;
  net::NetworkScanner& s = w.scanner();
  s.ResetScanProgress();
  s.ClearScanCancel();
  bool faulty = false;
  for (const common::DeviceRecord* r = s.results()->first; r && !faulty; r = r->next) faulty = (r->state & 0x80) != 0;
  if (faulty && w.askBox(QStringLiteral("Список устройств содержит узлы с ошибками. Продолжить построение таблиц?"),
                         kRouteCaption, app::kMbYesNo | app::kMbIconError) == kRoutesIdNo)
    return;
  ReferenceCopies copies(s);
  if (!copies.fill()) {
    w.ShowScanError(2);
    return;
  }
  if (!plan(w, false)) return;
  const bool smart = w.smartRoutesLoading();
  s.protocol().SetSmartRoutesLoading(smart);
  net::ClearRouteWriteFlags(s.results());
  net::MarkAddressAndTableWrites(s.results(), s.references(), smart);
  w.ShowScanProgress();
  struct Hide {
    ScanRoutesWindow& w;
    ~Hide() { w.HideScanProgress(); }
  } hide{w};
  if (w.loadedFromProfile()) {
    for (common::DeviceRecord* r = s.results()->first; r; r = r->next) {
      if (!(r->write_address & 1) && !r->write_name) continue;
      const std::uint16_t path = w.InitPathToNode(r);
      s.setLastResult(path);
      if (path != 0) {
        w.ShowScanError(path);
        return;
      }
    }
  }
  net::MarkChangedRouteTables(s.results(), s.references(), smart);
  if (!runOperation(w, &net::NetworkScanner::StartWriteAddresses)) return;
  if (!runOperation(w, &net::NetworkScanner::StartWriteRouteTables)) return;
  w.setRoutesDone(true);
}

void ReadRoutesCommand(ScanRoutesWindow& w) {
  if (w.askBox(QStringLiteral("Вы действительно хотите прочитать маршрутные таблицы?"), QStringLiteral("Предупреждение"),
               app::kMbOkCancel | app::kMbIconQuestion) == kRoutesIdCancel)
    return;
  net::NetworkScanner& s = w.scanner();
  s.ClearScanCancel();
  if (!plan(w, true)) return;
  w.ShowScanProgress();
  s.StartReadRouteTables();
  if (const std::uint16_t r = w.WaitForScanOperation(); r != 0) w.ShowScanError(r);
  else w.setRoutesDone(true);
  w.HideScanProgress();
}

}  // namespace netui
