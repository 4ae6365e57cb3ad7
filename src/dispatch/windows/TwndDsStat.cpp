/*
 * Shows the counters of the node selected in the routing window and connects the statistics
 * windows to that window's menu hooks. A show or a refresh first calls DsRoutingReadStats and then
 * DsStatRenew, which decodes the raw counter blocks held in the engine's DsNode into grid cells
 * and read-only fields. The drawing step does no reading of its own, so it shows whatever the node
 * record holds at that moment. The detail buttons and the hooks open the other windows on the same
 * routing window, and a mode number picks the detailed view.
 */
#include "dispatch/windows/TwndDsStat.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dispatch/windows/TwndDsPcktStat.h"
#include "dispatch/windows/TwndDsPhoneStat.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/ds_stat_fields.h"
#include "dispatch/windows/TwndDsStatOv.h"

namespace dispatch::windows {

namespace {

// The built-in headers are hidden because row 0 serves as the caption row, which FormShow fills;
// data starts at row 1.
QTableWidget* dsStatGrid(QWidget* owner, const char* name) {
  auto* g = new QTableWidget(1, 4, owner);
  g->setObjectName(QLatin1String(name));
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return g;
}

// A cell of a new row has no item until one is set, so item() returns null there and one is
// created; the grid then owns it. Later refreshes reuse the item and change its text.
void dsStatCell(QTableWidget* g, int row, int col, const QString& text) {
  auto* it = g->item(row, col);
  if (!it) g->setItem(row, col, it = new QTableWidgetItem);
  it->setText(text);
}

// Low byte first: bytes 34 12 (hex) give 0x1234 = 4660. Reading byte by byte works at any offset
// and on any host byte order.
unsigned dsStatU16(const std::uint8_t* p) { return unsigned(p[0] | (p[1] << 8)); }
// Low word first: bytes 01 00 02 00 give 1 + 2 * 65536 = 131073.
unsigned dsStatU32(const std::uint8_t* p) { return dsStatU16(p) | (dsStatU16(p + 2) << 16); }

}  // namespace

// Keeps a reference to the routing window, which must therefore outlive this one; the blockStats
// hook ensures that by making it the parent as well. Qt::Window keeps it a separate top-level
// window despite the parent.
TwndDsStat::TwndDsStat(TwndDsRouting& routing, QWidget* parent) : QWidget(parent, Qt::Window), m_routing(routing) {
  setObjectName(QStringLiteral("wndDsStat"));
  setWindowTitle(QStringLiteral("Статистика ДС"));
  auto* lay = new QGridLayout(this);
  auto* ki = new QGroupBox(QStringLiteral("Ки"), this);
  (new QVBoxLayout(ki))->addWidget(sgTS = dsStatGrid(ki, "sgTS"));
  auto* routes = new QGroupBox(QStringLiteral("Таблица маршрутов"), this);
  auto* rf = new QFormLayout(routes);
  edRouteCnt = dsStatReadOnlyField(routes, rf, "edRouteCnt", "Записей:");
  edRouteGet = dsStatReadOnlyField(routes, rf, "edRouteGet", "Запросов:");
  edRouteCache = dsStatReadOnlyField(routes, rf, "edRouteCache", "Попаданий в кэш:");
  edRouteErr = dsStatReadOnlyField(routes, rf, "edRouteErr", "Ошибок:");
  edRouteCacheIdx = dsStatReadOnlyField(routes, rf, "edRouteCacheIdx", "Индекс записи в кэше:");
  edRouteTime = dsStatReadOnlyField(routes, rf, "edRouteTime", "Макс. время поиска:");
  Button5 = new QPushButton(QStringLiteral("Подробно"), routes);
  rf->addRow(Button5);
  auto* dsnet = new QGroupBox(QStringLiteral("Сканирование:"), this);
  auto* df = new QFormLayout(dsnet);
  edDsnetRx = dsStatReadOnlyField(dsnet, df, "edDsnetRx", "Принято:");
  edDsnetTx = dsStatReadOnlyField(dsnet, df, "edDsnetTx", "Ответов:");
  edDsnetFrwdSrv = dsStatReadOnlyField(dsnet, df, "edDsnetFrwdSrv", "Дальше:");
  edDsnetFrwdClient = dsStatReadOnlyField(dsnet, df, "edDsnetFrwdClient", "Обратно:");
  edDsnetBadRx = dsStatReadOnlyField(dsnet, df, "edDsnetBadRx", "Ошибок\n приема:");
  edDsnetBadTx = dsStatReadOnlyField(dsnet, df, "edDsnetBadTx", "Ошибок\n передачи:");
  edDsnetLen = dsStatReadOnlyField(dsnet, df, "edDsnetLen", "Макс. длина:");
  auto* packets = new QGroupBox(QStringLiteral("Пакеты"), this);
  auto* pl = new QGridLayout(packets);
  auto* rx = new QGroupBox(QStringLiteral("Прием"), packets);
  (new QVBoxLayout(rx))->addWidget(sgRx = dsStatGrid(rx, "sgRx"));
  auto* tx = new QGroupBox(QStringLiteral("Передача"), packets);
  (new QVBoxLayout(tx))->addWidget(sgTx = dsStatGrid(tx, "sgTx"));
  Button4 = new QPushButton(QStringLiteral("Подробно"), packets);
  pl->addWidget(rx, 0, 0);
  pl->addWidget(tx, 0, 1);
  pl->addWidget(Button4, 1, 1);
  auto* open = new QGroupBox(QStringLiteral("Время откытия канала"), this);
  auto* of = new QFormLayout(open);
  edOpenMax = dsStatReadOnlyField(open, of, "edOpenMax", "Максимальное:");
  edOpen = dsStatReadOnlyField(open, of, "edOpen", "Последнее:");
  Button6 = new QPushButton(QStringLiteral("Подробно"), open);
  of->addRow(Button6);
  auto* buttons = new QHBoxLayout;
  const auto button = [this, buttons](const char* name, const char* text) {
    return dsStatButton(this, buttons, name, text);
  };
  btnHistory = button("btnHistory", "История вызовов");
  btn1 = button("btn1", "trace1");
  btn2 = button("btn2", "trace2");
  buttons->addStretch();
  Button1 = button("Button1", "Обновить");
  Button3 = button("Button3", "Очистить");
  Button2 = button("Button2", "Закрыть");
  Button4->setObjectName(QStringLiteral("Button4"));
  Button5->setObjectName(QStringLiteral("Button5"));
  Button6->setObjectName(QStringLiteral("Button6"));
  lay->addWidget(ki, 0, 0, 2, 1);
  lay->addWidget(routes, 0, 1);
  lay->addWidget(dsnet, 0, 2);
  lay->addWidget(packets, 1, 1, 1, 2);
  lay->addWidget(open, 2, 1);
  lay->addLayout(buttons, 3, 0, 1, 3);
  connect(Button1, &QPushButton::clicked, this, &TwndDsStat::Button1Click);
  connect(Button3, &QPushButton::clicked, this, &TwndDsStat::Button3Click);
  // Closing just hides the window, as no delete-on-close attribute is set here, so the blockStats
  // hook can show the same object again.
  connect(Button2, &QPushButton::clicked, this, &QWidget::close);
  // The mode is captured by value because the connected lambda runs long after the constructor has
  // returned. Mode 4 is absent from the calls below: the callHistory hook uses it.
  const auto detail = [this](QPushButton* b, int mode) {
    connect(b, &QPushButton::clicked, this, [this, mode] { ShowDsPcktStat(m_routing, mode); });
  };
  detail(Button4, 0);
  detail(Button5, 1);
  detail(Button6, 2);
  detail(btnHistory, 3);
  detail(btn1, 5);
  detail(btn2, 6);
  resize(900, 560);
}

// Reading here means that each time the window is opened it starts from a new read, not from the
// numbers left when it was closed.
void TwndDsStat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TwndDsStat::FormShow() {
  const auto header = [](QTableWidget* g, const char* a, const char* b, const char* c, const char* d) {
    // Row 0 must exist before the captions are set, or they would have no cell to go to.
    if (g->rowCount() < 1) g->setRowCount(1);
    const char* texts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) dsStatCell(g, 0, i, QString::fromUtf8(texts[i]));
  };
  header(sgTS, "Порт", "Количество", "Занято", "Ошибок");
  header(sgRx, "Порт", "Принято", "Ошибок", "Макс. длина");
  header(sgTx, "Порт", "Отправлено", "Ошибок", "Повторов");
  DsRoutingReadStats(m_routing, kDsStatWindowMask, 0, this);
  DsStatRenew();
}

void TwndDsStat::Button1Click() {
  DsRoutingReadStats(m_routing, kDsStatWindowMask, 0, this);
  DsStatRenew();
}

void TwndDsStat::Button3Click() {
  // The mask becomes 0x023D | 0x00C0 = 0x02FD, two groups more than a plain refresh asks for, and
  // the third argument is 1 where the other reads pass 0.
  DsRoutingReadStats(m_routing, kDsStatWindowMask | 0x00C0, 1, this);
  DsStatRenew();
}

// The node is looked up anew on each call, so the window follows the selection at the next
// refresh. With no node selected it returns early and the previous numbers stay on screen.
void TwndDsStat::DsStatRenew() {
  const engine::DsNode* node = DsSelectedNode();
  if (!node) return;
  const auto num = [](unsigned v) { return QString::number(v); };
  // One extra row for the captions: a count of 3 gives 4 rows, with rows 1..3 taken from
  // ts_items[0..2]. A count of 0 leaves just the captions, and a smaller count than before drops
  // the surplus rows.
  sgTS->setRowCount(node->ts_item_count + 1);
  for (int i = 1; i <= node->ts_item_count; ++i) {
    const auto& t = node->ts_items[std::size_t(i - 1)];
    dsStatCell(sgTS, i, 0, num(unsigned(i)));
    // Three adjacent 16-bit counters at bytes 0, 2 and 4 go to columns 1, 2 and 3.
    for (int c = 0; c < 3; ++c) dsStatCell(sgTS, i, c + 1, num(dsStatU16(t.data() + 2 * c)));
  }
  // The order in the block is not the order on screen: hits (byte 2) come before requests (byte
  // 4). Match the offsets, not the field positions, when changing this.
  const std::uint8_t* cache = node->cache_counters.data();
  edRouteCnt->setText(num(dsStatU16(cache)));
  edRouteCache->setText(num(dsStatU16(cache + 2)));
  edRouteGet->setText(num(dsStatU16(cache + 4)));
  edRouteErr->setText(num(dsStatU16(cache + 6)));
  edRouteCacheIdx->setText(num(dsStatU16(cache + 8)));
  edRouteTime->setText(num(dsStatU16(cache + 10)));
  const std::uint8_t* link = node->link_counters.data();
  edDsnetLen->setText(num(dsStatU16(link)));
  edDsnetBadTx->setText(num(dsStatU16(link + 2)));
  edDsnetBadRx->setText(num(dsStatU16(link + 4)));
  edDsnetTx->setText(num(dsStatU16(link + 6)));
  edDsnetRx->setText(num(dsStatU16(link + 8)));
  edDsnetFrwdSrv->setText(num(dsStatU16(link + 10)));
  edDsnetFrwdClient->setText(num(dsStatU16(link + 12)));
  // Both packet grids take their rows from the same port records, so they are resized together.
  const int ports = node->port_item_count;
  sgRx->setRowCount(ports + 1);
  sgTx->setRowCount(ports + 1);
  for (int i = 1; i <= ports; ++i) {
    const std::uint8_t* p = node->port_items[std::size_t(i - 1)].data();
    // Group 4 (bytes 0..7): errors, sent, -, repeats; group 5 (bytes 50..57): errors, received, maximum length.
    dsStatCell(sgRx, i, 0, num(unsigned(i)));
    dsStatCell(sgRx, i, 1, num(dsStatU16(p + 52)));
    dsStatCell(sgRx, i, 2, num(dsStatU16(p + 50)));
    dsStatCell(sgRx, i, 3, num(dsStatU16(p + 54)));
    // The last port is marked as the loop, in the transmit grid alone: with 5 ports, rows 1..4
    // read "1".."4" and row 5 reads "5 (петля)".
    dsStatCell(sgTx, i, 0, i == ports ? QStringLiteral("%1 (петля)").arg(i) : num(unsigned(i)));
    dsStatCell(sgTx, i, 1, num(dsStatU16(p + 2)));
    dsStatCell(sgTx, i, 2, num(dsStatU16(p)));
    dsStatCell(sgTx, i, 3, num(dsStatU16(p + 6)));
  }
  // Two 32-bit values: the maximum in bytes 0..3, the latest in bytes 4..7.
  edOpenMax->setText(num(dsStatU32(node->open_times.data())));
  edOpen->setText(num(dsStatU32(node->open_times.data() + 4)));
}

void InstallDsStatHooks() {
  DsRoutingHooks& h = dsRoutingHooks();
  // A filled blockStats stands for the whole set, so a repeated call changes none of the five
  // hooks.
  if (h.blockStats) return;
  h.blockStats = [](QWidget* owner) {
    auto* routing = qobject_cast<TwndDsRouting*>(owner);
    if (!routing) return;
    // QPointer turns null when the window is destroyed along with its parent, so the next call
    // makes a new one instead of using a dangling pointer.
    static QPointer<TwndDsStat> w;
    if (!w) w = new TwndDsStat(*routing, routing);
    // show() on a visible window raises no show event, so the refresh is called directly; on a
    // hidden one showEvent does it. Calling both would read the node twice.
    if (w->isVisible()) w->FormShow();
    else w->show();
    w->raise();
  };
  h.callHistory = [](QWidget* owner) {
    if (auto* routing = qobject_cast<TwndDsRouting*>(owner)) ShowDsPcktStat(*routing, 4);
  };
  h.phoneStats = [](QWidget* owner) {
    if (auto* routing = qobject_cast<TwndDsRouting*>(owner)) ShowDsPhoneStat(*routing);
  };
  h.netStats = [](QWidget* owner) {
    if (auto* routing = qobject_cast<TwndDsRouting*>(owner)) ShowDsStatOv(*routing, nullptr);
  };
  // Differs from netStats in passing the node selected at the time of the call instead of null.
  h.collectBlockStats = [](QWidget* owner) {
    if (auto* routing = qobject_cast<TwndDsRouting*>(owner)) ShowDsStatOv(*routing, DsSelectedNode());
  };
}

}  // namespace dispatch::windows
