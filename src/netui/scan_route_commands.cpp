#include "netui/scan_route_commands.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "app/journal/TwndEventLog.h"
#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "common/cp1251.h"
#include "common/device_names.h"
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
// planner's log; `goOnAfterScanError` lets reading continue after 2 and 3. `planned` tells whether the nodes
// now hold the planned tables.
bool plan(ScanRoutesWindow& w, bool goOnAfterScanError, bool* planned = nullptr) {
  const std::string folder = w.profileFolder();
  const std::uint16_t code = net::BuildRouteTables(w.scanner(), folder);
  if (planned) *planned = code == 0;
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

// What a read of the routing tables found on each node, told when it ends however it ends: in the scan log
// (and so in the window's log pane) and in a box. The read goes through the result list in its order, so the
// nodes it counted done are the first ones of the list.
class ReadTablesReport {
 public:
  using Tables = std::array<std::array<std::uint8_t, common::devrec::kTableBytes>, 3>;

  // Before the read: the tables the planner left in the nodes (none when it did not plan).
  ReadTablesReport(const common::NodeList* results, bool planned) {
    if (!planned) return;
    for (const common::DeviceRecord* r = results->first; r; r = r->next) m_planned.push_back(r->tables);
  }

  struct Lines {
    std::vector<std::string> log;  // every node
    std::vector<std::string> box;  // the nodes with tables or not read, the others counted
  };
  Lines lines(net::NetworkScanner& s, std::size_t read, bool complete, const std::string& folder) const {
    Lines out;
    const std::string head = complete ? "Маршрутные таблицы прочитаны" : "Чтение маршрутных таблиц прервано";
    out.log.push_back(head);
    out.box = {head, std::string()};
    std::size_t i = 0, withoutTables = 0;
    for (const common::DeviceRecord* r = s.results()->first; r; r = r->next, ++i) {
      const std::string line = nodeText(*r) + ": " + nodeResult(*r, i, read);
      out.log.push_back(line);
      if (i < read && r->table_width == 0) ++withoutTables;
      else out.box.push_back(line);
    }
    if (withoutTables) out.box.push_back("Узлов без маршрутных таблиц: " + std::to_string(withoutTables));
    out.box.emplace_back();
    for (std::string l : {"Построенные таблицы и ошибки построения: " + common::joinPath(folder, net::kRoutesLogName),
                          "Проверка маршрутов: " + common::joinPath(folder, net::kRoutesTestLogName),
                          "Журнал сканирования: " + s.log().path(0),
                          std::string("Прочитанные таблицы сохраняются в профиле (conf_nodes.cfg) кнопкой "
                                      "\"Сохранить и закрыть\"")}) {
      out.log.push_back(l);
      out.box.push_back(std::move(l));
    }
    return out;
  }

 private:
  static std::string nodeText(const common::DeviceRecord& r) {
    const auto& a = r.reported_address;
    char addr[24];
    std::snprintf(addr, sizeof addr, " [%d.%d.%d.%d]", a[0], a[1], a[2], a[3]);
    return common::cp1251ToUtf8(common::GetDeviceDisplayName(r)) + addr;
  }

  std::string nodeResult(const common::DeviceRecord& r, std::size_t index, std::size_t read) const {
    if (index >= read) return "таблицы не прочитаны";
    if (r.table_width == 0) return "маршрутных таблиц нет";
    if (index >= m_planned.size()) return "таблицы прочитаны";
    static const char* const kNames[3] = {"таблица зон", "таблица магистралей", "таблица блоков"};
    const std::size_t len = std::min<std::size_t>(std::size_t(r.table_width) * 32, common::devrec::kTableBytes);
    std::string differ;
    for (std::size_t k = 0; k < 3; ++k)
      if (!std::equal(r.tables[k].begin(), r.tables[k].begin() + std::ptrdiff_t(len), m_planned[index][k].begin()))
        differ += (differ.empty() ? "" : ", ") + std::string(kNames[k]);
    return differ.empty() ? "таблицы прочитаны, совпадают с построенными"
                          : "таблицы прочитаны, отличаются от построенных (" + differ + ")";
  }

  std::vector<Tables> m_planned;
};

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
  bool planned = false;
  if (!plan(w, true, &planned)) return;
  const ReadTablesReport report(s.results(), planned);
  w.ShowScanProgress();
  const std::uint16_t started = s.StartReadRouteTables();
  const std::uint16_t r = w.WaitForScanOperation();
  if (r != 0) w.ShowScanError(r);
  else w.setRoutesDone(true);
  w.HideScanProgress();
  // The read counts its nodes from 0; a refused start read none (the count is an earlier operation's).
  const std::size_t read = started == 0 && s.results()->first ? s.GetScanProgress()[net::kProgressDone] : 0;
  const bool complete = started == 0 && r == 0;
  const auto lines = report.lines(s, read, complete, w.profileFolder());
  for (const auto& l : lines.log) s.log().write(l, net::kScanLogPlain);
  QStringList text;
  for (const auto& l : lines.box) text << QString::fromStdString(l);
  w.askBox(text.join(QLatin1Char('\n')), kRouteCaption,
           app::kMbOk | (complete ? app::kMbIconInformation : app::kMbIconWarning));
}

}  // namespace netui
