// The V5 unit's configuration window.
#include "devices/v5_unit/TW305_wndConfig.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/v5_unit/W305_config_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_texts.h"
#include "devices/v5_unit/v5_view_apply.h"

namespace devices::v5 {

namespace {

// Shows the unit's registers as groups and timeslot grids and turns the operator's edits into
// queued writes. The page builders fill m_edits, which ties a group's object name to a dialog and
// a register; eventFilter passes a click to groupClick, which runs the dialog, stores the value in
// the register image and queues the write. Replies arrive in decodeReply, which refreshes labels,
// cells and the selected board. Image, queue and selected board live in the shared w305Exchange(),
// so FormShow claims it before queueing requests. A V5CONF write ends with afterStep closing the
// window.
constexpr std::uint8_t kW305PstnPlace = 0xFF, kW305IsdnPlace = 0xFE;

// ImageList_KI: free, signalling, transit, loop, leased, undefined.
QPixmap w305KiIcon(int index) {
  // Colours and marks are parallel arrays read with no range check, so the index must be 0 to 5.
  static const QColor colours[6] = {QColor(255, 255, 255), QColor(255, 255, 0), QColor(0, 160, 255),
                                    QColor(0, 200, 0),     QColor(255, 128, 0), QColor(160, 160, 160)};
  static const char* const marks[6] = {"", "С", "Т", "З", "А", "?"};
  QPixmap p(20, 20);
  p.fill(colours[index]);
  QPainter g(&p);
  g.setPen(Qt::black);
  // A one-pixel outline is drawn one pixel wider and higher than the rectangle given, so 19 frames
  // the full 20 x 20 icon.
  g.drawRect(0, 0, 19, 19);
  g.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, marks[index]);
  return p;
}

// A one-row table that serves as a timeslot row or as a row of choices. Cells cannot be edited;
// callers fill them and colour the chosen one themselves.
QTableWidget* w305CfgGrid(QWidget* parent, const char* name, int columns, int width, int height = 24) {
  auto* g = new QTableWidget(1, columns, parent);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setRowHeight(0, height);
  g->setFixedHeight(height + 4);
  for (int c = 0; c < columns; ++c) {
    g->setColumnWidth(c, width);
    auto* it = new QTableWidgetItem;
    it->setTextAlignment(Qt::AlignCenter);
    // Each cell gets its item here, because later code uses item(0, c) with no null test.
    g->setItem(0, c, it);
  }
  return g;
}

// A timeslot grid's cells as large as its largest content needs (the leased icon with its four lines for the
// widest board and channel texts) and never below the 44 x 56 they are drawn at; the one row wholly in view
// and every cell beside it without scrolling.
void w305FitTimeslotGrid(QTableWidget* g) {
  // Cell 0 is filled with the largest content for the measurement and gets its own text and icon
  // back afterwards.
  QTableWidgetItem* cell = g->item(0, 0);
  const QString text = cell->text();
  const QIcon icon = cell->icon();
  QString channel;
  // Compares the labels by their width in pixels in the grid's font, since the longest word need
  // not be the widest.
  for (int c = 0; c < 8; ++c)
    if (g->fontMetrics().horizontalAdvance(QString::fromUtf8(v5ChannelLabel(c))) >
        g->fontMetrics().horizontalAdvance(channel))
      channel = QString::fromUtf8(v5ChannelLabel(c));
  cell->setText(QStringLiteral("Плата\n15\nКанал\n") + channel);
  cell->setIcon(QIcon(w305KiIcon(4)));
  // The size hints are public in QAbstractItemView but protected in QTableView, so they are called
  // through the base class.
  const QAbstractItemView* view = g;
  // A hint of 39 keeps the width at 44, while a hint of 71 raises the height to 71.
  const int width = std::max(44, view->sizeHintForColumn(0)), height = std::max(56, view->sizeHintForRow(0));
  cell->setText(text);
  cell->setIcon(icon);
  for (int c = 0; c < g->columnCount(); ++c) g->setColumnWidth(c, width);
  g->setRowHeight(0, height);
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The frame takes space on both sides, so it is added twice; otherwise the row would be cut.
  g->setFixedHeight(height + 2 * g->frameWidth());
  g->setMinimumWidth(width * g->columnCount() + 2 * g->frameWidth());
}

}  // namespace

// Builds one register's box with its labels from top to bottom in list order. The object names are
// working keys: m_edits is searched by the box's name, and label updates address their targets by
// name. Qt parents own everything created here.
QGroupBox* TW305_wndConfig::group(QWidget* page, QGridLayout* grid, int row, int col, const char* name,
                                  const QString& title, std::initializer_list<const char*> labels) {
  auto* g = new QGroupBox(title, page);
  g->setObjectName(name);
  auto* lay = new QVBoxLayout(g);
  for (const char* l : labels) {
    auto* lb = new QLabel(g);
    lb->setObjectName(l);
    // A click on a label is delivered to the label first, so it needs the filter as well as the
    // box; eventFilter then climbs to the box.
    lb->installEventFilter(this);
    lay->addWidget(lb);
  }
  g->installEventFilter(this);
  grid->addWidget(g, row, col);
  return g;
}

TW305_wndConfig::TW305_wndConfig(QWidget* parent)
    : W305WindowBase("TW305_wndConfig", "Кофигурирование блока Ш-305.", parent) {
  auto* lay = new QVBoxLayout(this);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName("pcMain");
  const char* pages[4] = {"Системные настройки", "Идентификаторы", "Канальные интервалы", "Платы КО"};
  std::array<QWidget*, 4> p{};
  for (int i = 0; i < 4; ++i) {
    p[std::size_t(i)] = new QWidget(pcMain);
    p[std::size_t(i)]->setObjectName(QString("tsPage%1").arg(i + 1));
    pcMain->addTab(p[std::size_t(i)], pages[i]);
  }
  lay->addWidget(pcMain, 1);
  auto* bottom = new QHBoxLayout;
  lbHint = new QLabel("Для изменения регистра нажмите кнопку соответствующую изменяемому регистру", this);
  lbHint->setObjectName("lbHint");
  btnReadCfg = new QPushButton("Прочитать состояние группы регистров", this);
  btnReadCfg->setObjectName("btnReadCfg");
  bottom->addWidget(lbHint, 1);
  bottom->addWidget(btnReadCfg);
  lay->addLayout(bottom);
  addStatusPanels(lay);

  buildSystemPage(p[0]);
  buildIdentifierPage(p[1]);
  buildTimeslotPage(p[2]);
  buildBoardPage(p[3]);

  connect(btnReadCfg, &QPushButton::clicked, this, &TW305_wndConfig::btnReadCfgClick);
  // Connected after the pages are added: QTabWidget emits currentChanged for its first page, when
  // lbHint does not exist yet and pcMainChange would use it.
  connect(pcMain, &QTabWidget::currentChanged, this, &TW305_wndConfig::pcMainChange);
  resize(820, 600);
}

TW305_wndConfig::~TW305_wndConfig() = default;

void TW305_wndConfig::buildSystemPage(QWidget* page) {
  auto* g = new QGridLayout(page);
  group(page, g, 0, 0, "gbE1MODE", " E1MODE ", {"lb1_1", "lb1_2", "lb1_3"});
  QGroupBox* v5 = group(page, g, 1, 0, "gbV5CONF", " V5CONF ", {"lb2_1", "lb2_2", "lb2_3", "lb2_4"});
  auto* restart = new QLabel(" после записи блок перезапускается ", v5);
  restart->setObjectName("lbV5CONF_note");
  v5->layout()->addWidget(restart);
  group(page, g, 2, 0, "gbT0LCH", " T0LCH ", {"lb3_1"});
  QGroupBox* t1 = group(page, g, 3, 0, "gbT1LCH", " T1LCH ", {"lb4_1"});
  auto* t1note = new QLabel(" T1LCH = T0LCH ", t1);
  t1note->setObjectName("lbT1LCH_note");
  // The filter lets a click on this note reach eventFilter, which opens the V5CONF dialog for it.
  t1note->installEventFilter(this);
  t1->layout()->addWidget(t1note);
  // The list sets the order on screen, so lb5_3 stands above lb5_2.
  group(page, g, 0, 1, "gbLCHCTL", " LCHCTL ", {"lb5_1", "lb5_3", "lb5_2", "lb5_4"});
  group(page, g, 1, 1, "gbLETYPE", " LETYPE ", {"lb6_1"});
  group(page, g, 2, 1, "gbLFTIME", " LFTIME ", {"lb7_1"});
  // Each entry holds the dialog, the object byte and the register number. groupClick looks the
  // register up by the last two and builds the write from them, so they must match the group's
  // caption.
  m_edits["gbE1MODE"] = {new TW305_dlgE1MODE(this), 0x80, 4};
  m_edits["gbV5CONF"] = {new TW305_dlgV5CONF(this), 0x80, 15};
  m_edits["gbT0LCH"] = {new TW305_dlgT0LCH(this), 0x80, 12};
  m_edits["gbT1LCH"] = {new TW305_dlgT1LCH(this), 0x80, 13};
  m_edits["gbLCHCTL"] = {new TW305_dlgLCHCTL(this), 0x80, 14};
  m_edits["gbLETYPE"] = {new TW305_dlgLETYPE(this), 0x80, 11};
  // This dialog is given the image's own lftime field and edits it in place, which is why
  // groupClick later takes the value from the image and not from the dialog.
  m_dlgLftime = new TW305_dlgLFTIME(w305Exchange().state().image.lftime, this);
  m_edits["gbLFTIME"] = {m_dlgLftime, 0x80, 2};
}

void TW305_wndConfig::buildIdentifierPage(QWidget* page) {
  auto* g = new QGridLayout(page);
  group(page, g, 0, 0, "gbINT0", " INT0 ", {"lb8_1"});
  group(page, g, 1, 0, "gbINT1", " INT1 ", {"lb9_1"});
  group(page, g, 2, 0, "gbVAR0", " VAR0 ", {"lb10_1"});
  group(page, g, 3, 0, "gbVAR1", " VAR1 ", {"lb11_1"});
  group(page, g, 0, 1, "gbLCH16", " LCH16 ", {"lb12_1"});
  group(page, g, 1, 1, "gbLCH15A", " LCH15A ", {"lb13_1"});
  group(page, g, 2, 1, "gbLCH31A", " LCH31A ", {"lb14_1"});
  group(page, g, 3, 1, "gbLCH15B", " LCH15B ", {"lb15_1"});
  group(page, g, 4, 1, "gbLCH31B", " LCH31B ", {"lb16_1"});
  group(page, g, 4, 0, "gbLINK0", " LINK0 ", {"lb17_1"});
  QGroupBox* l1 = group(page, g, 5, 0, "gbLINK1", " LINK1 ", {"lb18_1"});
  auto* note = new QLabel(" LINK1 = LINK0 ", l1);
  note->setObjectName("lbLINK1_note");
  note->installEventFilter(this);
  l1->layout()->addWidget(note);
  // One dialog object serves several registers on this page. That works because groupClick sets
  // the caption and the current value before each run.
  auto* int0 = new TW305_dlgINT0(this);
  auto* var0 = new TW305_dlgVAR0(this);
  auto* lch = new TW305_dlgLCH16(this);
  auto* link = new TW305_dlgLINK0(this);
  m_edits["gbINT0"] = {int0, 0x90, 4};
  m_edits["gbINT1"] = {int0, 0x90, 5};
  m_edits["gbVAR0"] = {var0, 0x90, 6};
  m_edits["gbVAR1"] = {var0, 0x90, 7};
  const char* lchGroups[5] = {"gbLCH16", "gbLCH15A", "gbLCH31A", "gbLCH15B", "gbLCH31B"};
  // Registers 8 to 12 in array order: gbLCH16 is 8 and gbLCH31B is 12.
  for (int i = 0; i < 5; ++i) m_edits[lchGroups[i]] = {lch, 0x90, std::uint8_t(8 + i)};
  m_edits["gbLINK0"] = {link, 0x90, 14};
  m_edits["gbLINK1"] = {link, 0x90, 15};
}

void TW305_wndConfig::buildTimeslotPage(QWidget* page) {
  auto* v = new QVBoxLayout(page);
  auto* a = new QLabel("  КИ тракта Е1А  ", page);
  a->setObjectName("lbKI_E1A");
  v->addWidget(a);
  auto* l0 = new QLabel(" L0TS1..L0TS15, L0TS17..L0TS31 ", page);
  l0->setObjectName("lbL0TS");
  v->addWidget(l0);
  const char* names[4] = {"sgKI_A1", "sgKI_A2", "sgKI_B1", "sgKI_B2"};
  for (int i = 0; i < 4; ++i) {
    if (i == 2) {
      auto* b = new QLabel("  КИ тракта Е1Б  ", page);
      b->setObjectName("lbKI_E1B");
      v->addWidget(b);
      auto* l1 = new QLabel(" L1TS1..L1TS15, L1TS17..L1TS31 ", page);
      l1->setObjectName("lbL1TS");
      v->addWidget(l1);
    }
    sgKI[std::size_t(i)] = w305CfgGrid(page, names[i], 15, 44, 56);
    sgKI[std::size_t(i)]->setProperty("Tag", i);
    sgKI[std::size_t(i)]->setIconSize(QSize(20, 20));
    // Comes after setIconSize, because the measured cell size depends on the size at which the
    // icon is drawn.
    w305FitTimeslotGrid(sgKI[std::size_t(i)]);
    v->addWidget(sgKI[std::size_t(i)]);
  }
  auto* legend = new QGridLayout;
  // The tag is the byte written to a timeslot when the icon is dropped on it. The entry with -1 is
  // explanation only.
  const struct {
    const char* name;
    int icon, tag;
    const char* text;
  } items[] = {{"imFree", 0, 0, "- свободный канал"},
               {"imSignal", 1, 32, "- сигнальный канал"},
               {"imTransit", 2, 64, "- передача из приемника Е1 соседнего направления (транзит)"},
               {"imLoop", 3, 96, "- передача из приемника Е1 своего направления (заворот)"},
               {"imLeased", 4, 128, "- канал порта PSTN(плата ЧТ)/ISDN(плата КЧ):"},
               {"imUndefined", 5, -1, "- неопределенное состояние"}};
  int row = 0;
  for (const auto& it : items) {
    auto* icon = new QLabel(page);
    icon->setObjectName(it.name);
    icon->setPixmap(w305KiIcon(it.icon));
    icon->setProperty("Tag", it.tag);
    // Only icons with a value to write get the filter and a place in icons, so the undefined one
    // cannot be dragged.
    if (it.tag >= 0) {
      icon->installEventFilter(this);
      icons[it.name] = icon;
    }
    legend->addWidget(icon, row, 0);
    legend->addWidget(new QLabel(it.text, page), row, 1);
    ++row;
  }
  sgPorts = w305CfgGrid(page, "sgPorts", 8, 52);
  for (int c = 0; c < 8; ++c) sgPorts->item(0, c)->setText(v5ChannelLabel(c));
  // Row 4 is the row of imLeased, the fifth legend entry, so the channel choice stands beside the
  // icon it changes.
  legend->addWidget(sgPorts, 4, 2);
  legend->addWidget(new QLabel("- канальная плата:", page), 6, 1);
  sgPlates = w305CfgGrid(page, "sgPlates", 16, 26);
  for (int c = 0; c < 16; ++c) sgPlates->item(0, c)->setText(QString::number(c));
  legend->addWidget(sgPlates, 6, 2);
  v->addLayout(legend);
  v->addStretch();
  // Each of the two grids changes its own half of the choice and passes the stored other half
  // along.
  connect(sgPlates, &QTableWidget::cellClicked, this, [this](int, int c) { sgPortsSelectCell(c, m_leasedChannel); });
  connect(sgPorts, &QTableWidget::cellClicked, this, [this](int, int c) { sgPortsSelectCell(m_leasedBoard, c); });
  for (QTableWidget* g : sgKI) g->viewport()->installEventFilter(this);
}

void TW305_wndConfig::buildBoardPage(QWidget* page) {
  auto* v = new QVBoxLayout(page);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Плата :", page));
  sgPlateNum = w305CfgGrid(page, "sgPlateNum", 16, 26);
  for (int c = 0; c < 16; ++c) sgPlateNum->item(0, c)->setText(QString::number(c));
  row->addWidget(sgPlateNum, 1);
  sgPlateType = w305CfgGrid(page, "sgPlateType", 2, 60);
  sgPlateType->item(0, 0)->setText("PSTN");
  sgPlateType->item(0, 1)->setText("ISDN");
  row->addWidget(sgPlateType);
  v->addLayout(row);
  gbKO = new QGroupBox(" Выберите плату ", page);
  gbKO->setObjectName("gbKO");
  auto* ko = new QVBoxLayout(gbKO);
  gbPSTN = new QGroupBox("Порты PSTN", gbKO);
  gbPSTN->setObjectName("gbPSTN");
  auto* pg = new QGridLayout(gbPSTN);
  group(gbPSTN, pg, 0, 0, "gbT03ACT", " T03ACT ", {"lb19_1", "lb19_2", "lb19_3", "lb19_4"});
  group(gbPSTN, pg, 0, 1, "gbT47ACT", " T47ACT ", {"lb20_1", "lb20_2", "lb20_3", "lb20_4"});
  auto* t03 = new TW305_dlgT03ACT(this);
  auto* tport = new TW305_dlgT0PORT(this);
  m_edits["gbT03ACT"] = {t03, kW305PstnPlace, 2};
  m_edits["gbT47ACT"] = {t03, kW305PstnPlace, 3};
  // Name, label, position and register all follow from the port number: port 5 gives gbT5PORT,
  // lb26_1, row 2, column 1 and register 13. The byte arrays are named variables so that the
  // pointers passed to group() stay valid.
  for (int p = 0; p < 8; ++p) {
    const QByteArray name = QString("gbT%1PORT").arg(p).toLatin1();
    const QByteArray label = QString("lb%1_1").arg(21 + p).toLatin1();
    group(gbPSTN, pg, 1 + p % 4, p / 4, name.constData(), QString(" T%1PORT ").arg(p), {label.constData()});
    m_edits[name] = {tport, kW305PstnPlace, std::uint8_t(8 + p), p};
  }
  ko->addWidget(gbPSTN);
  gbISDN = new QGroupBox("Порты ISDN", gbKO);
  gbISDN->setObjectName("gbISDN");
  auto* ig = new QGridLayout(gbISDN);
  auto* imode = new TW305_dlgI0MODE(this);
  auto* iport = new TW305_dlgI0PORT(this);
  auto* lchDlg = new TW305_dlgDS0LCH(this);
  for (int p = 0; p < 2; ++p) {
    // Labels of port 0 start at lb29 and those of port 1 at lb34, five numbers for each port: the
    // mode, the port and three LCH registers.
    const int base = p == 0 ? 29 : 34;
    const QByteArray mode = QString("gbI%1MODE").arg(p).toLatin1();
    const QByteArray l1 = QString("lb%1_1").arg(base).toLatin1(), l2 = QString("lb%1_2").arg(base).toLatin1(),
                     l21 = QString("lb%1_2_1").arg(base).toLatin1(), l22 = QString("lb%1_2_2").arg(base).toLatin1();
    group(gbISDN, ig, 0, p, mode.constData(), QString(" I%1MODE ").arg(p),
          {l1.constData(), l2.constData(), l21.constData(), l22.constData()});
    m_edits[mode] = {imode, kW305IsdnPlace, std::uint8_t(2 + p), p};
    const QByteArray port = QString("gbI%1PORT").arg(p).toLatin1();
    const QByteArray pl = QString("lb%1_1").arg(base + 1).toLatin1();
    group(gbISDN, ig, 1, p, port.constData(), QString(" I%1PORT ").arg(p), {pl.constData()});
    m_edits[port] = {iport, kW305IsdnPlace, std::uint8_t(p == 0 ? 8 : 12), p};
    const char* kinds[3] = {"DS", "DP", "DF"};
    for (int k = 0; k < 3; ++k) {
      const QByteArray n = QString("gb%1%2LCH").arg(kinds[k]).arg(p).toLatin1();
      const QByteArray lb = QString("lb%1_1").arg(base + 2 + k).toLatin1();
      group(gbISDN, ig, 2 + k, p, n.constData(), QString(" %1%2LCH ").arg(kinds[k]).arg(p), {lb.constData()});
      // The three LCH registers follow the port register, which is 8 or 12. For port 1 and DF this
      // gives gbDF1LCH, lb38_1 and register 15.
      m_edits[n] = {lchDlg, kW305IsdnPlace, std::uint8_t((p == 0 ? 9 : 13) + k), p};
    }
  }
  ko->addWidget(gbISDN);
  v->addWidget(gbKO, 1);
  // Both boxes stay hidden until sgPlateTypeSelectCell shows the one that fits the column.
  gbPSTN->hide();
  gbISDN->hide();
  connect(sgPlateNum, &QTableWidget::cellClicked, this, [this](int, int c) { sgPlateNumSelectCell(c); });
  connect(sgPlateType, &QTableWidget::cellClicked, this, [this](int, int c) { sgPlateTypeSelectCell(c); });
}

void TW305_wndConfig::openFor(const common::DeviceRecord& device) {
  openForDevice(device);
  raise();
  activateWindow();
}

void TW305_wndConfig::FormShow() {
  // Comes first, since the steps below already queue a request in the shared exchange.
  claimExchange();
  m_closeAfter.clear();
  v5ApplyUpdates(*this, v5ConfigBareLabels());
  v5ApplyUpdates(*this, v5BoardBareLabels());
  // These updates carry a colour and no text, so the captions and labels just reset keep their
  // wording.
  V5Updates normal;
  for (const char* g : {"gbLFTIME", "gbLINK0", "gbLINK1", "gbINT1", "gbVAR1", "gbT1LCH", "gbLCHCTL", "gbLCH16",
                        "gbLCH15A", "gbLCH31A", "gbLCH15B", "gbLCH31B", "lbKI_E1B", "lbL1TS"}) {
    V5Update u;
    u.name = g;
    u.colour = V5Update::Colour::Normal;
    normal.push_back(u);
  }
  v5ApplyUpdates(*this, normal);
  // The result is used with no null test, so the name must match the one set when the page was
  // built.
  findChild<QLabel*>("lbT1LCH_note")->hide();
  findChild<QLabel*>("lbLINK1_note")->hide();
  // All 60 cells start as undefined, so no value from an earlier showing is taken for the unit's
  // present state.
  for (int g = 0; g < 4; ++g)
    for (int c = 0; c < 15; ++c) setTimeslot(g, c, kV5Undefined);
  panels[2]->clear();
  // Type 0 means no board type is known; drawBoardGrids then marks neither PSTN nor ISDN.
  m_plateTypes.fill(0);
  sgPortsSelectCell(0, 0);
  sgPlateNumSelectCell(0);
  m_plateColumn = 0;
  drawBoardGrids();
  pcMain->setCurrentIndex(0);
  // Called directly because setCurrentIndex emits nothing when page 0 is already current.
  pcMainChange(0);
  // Started last, so that the first tick finds the window reset and the board request queued.
  TimerReq->start();
}

void TW305_wndConfig::FormClose() {
  // Forgets the awaited write before the base class closes up, so a later step cannot call close()
  // on its account.
  m_closeAfter.clear();
  W305WindowBase::FormClose();
}

// The V5CONF write restarts the unit: the window closes once that write has left, not before (a request still
// in flight when it was queued would otherwise take the write with it when the queue is freed).
void TW305_wndConfig::afterStep() {
  if (m_closeAfter.empty()) return;
  const auto p = w305Exchange().pending();
  // The write counts as sent when the exchange is busy and its pending bytes equal the stored
  // ones. With another request in flight, the window stays open and the next step tests again.
  if (!w305Exchange().state().idle && std::equal(p.begin(), p.end(), m_closeAfter.begin(), m_closeAfter.end())) {
    // Cleared before close(), so a step that runs during closing finds nothing to wait for.
    m_closeAfter.clear();
    close();
  }
}

void TW305_wndConfig::pcMainChange(int page) {
  lbHint->setText(page == 2 ? "Для изменения КИ перетащите соответствующую пиктограмму к изменяемому КИ"
                            : "Для изменения регистра нажмите кнопку соответствующую изменяемому регистру");
}

void TW305_wndConfig::btnReadCfgClick() {
  const int page = pcMain->currentIndex();
  const int place = w305Exchange().state().selectedBoard;
  const int column = m_plateColumn;
  // The board page needs a chosen type column, because the column decides which registers are
  // read.
  if (page == 3 && (column < 0 || column > 1)) return;
  // Queues one request per register group of the page; the answers arrive one by one in
  // decodeReply.
  for (const auto& q : v5PageReads(page, place, column == 1)) w305Exchange().put(q);
  if (page == 3 && place >= 0) sgPlateTypeSelectCell(column);
}

// Asks for the type of the board at this place and shows question marks meanwhile. The selected
// board is left as it is here; decodeReply sets it when the answer arrives.
void TW305_wndConfig::sgPlateNumSelectCell(int place) {
  if (place < 0 || place > 15) return;
  w305Exchange().put({std::uint8_t(place), 0x17});
  gbKO->setTitle(" Плата ???.  Тип платы : ??? ");
  v5ApplyUpdates(*this, v5BoardBareLabels());
}

// Column 0 shows the PSTN ports and column 1 the ISDN ports; another value hides both.
void TW305_wndConfig::sgPlateTypeSelectCell(int column) {
  m_plateColumn = column;
  gbPSTN->setVisible(column == 0);
  gbISDN->setVisible(column == 1);
}

void TW305_wndConfig::drawBoardGrids() {
  const int place = w305Exchange().state().selectedBoard;
  const QColor highlight = palette().color(QPalette::Highlight), base = palette().color(QPalette::Base);
  for (int c = 0; c < 16; ++c) sgPlateNum->item(0, c)->setBackground(c == place ? highlight : base);
  // A negative place means that no board is selected, so the test also guards the array index.
  const int type = place >= 0 ? m_plateTypes[std::size_t(place)] : 0;
  sgPlateType->item(0, 0)->setBackground(place >= 0 && type == 1 ? highlight : base);
  // Types 2 and 3 are both ISDN boards and share one cell; the title tells them apart.
  sgPlateType->item(0, 1)->setBackground(place >= 0 && (type == 2 || type == 3) ? highlight : base);
  if (place < 0) gbKO->setTitle(" Выберите плату ");
  else if (type == 1) gbKO->setTitle(" Назначена плата QT-36 (PSTN) ");
  else if (type == 2) gbKO->setTitle(" Назначена плата KЧ-65 (ISDN) ");
  else if (type == 3) gbKO->setTitle(" Назначена плата KЧ-64 (ISDN) ");
  else gbKO->setTitle(" Плата не назначена ");
}

// Returns the raw value that setTimeslot stored in the cell, not something read back from its
// text. A position outside the grids gives kV5Undefined.
std::uint16_t TW305_wndConfig::timeslotCell(int grid, int column) const {
  if (grid < 0 || grid > 3 || column < 0 || column > 14) return kV5Undefined;
  return std::uint16_t(sgKI[std::size_t(grid)]->item(0, column)->data(Qt::UserRole).toInt());
}

void TW305_wndConfig::setTimeslot(int grid, int column, std::uint16_t value) {
  if (grid < 0 || grid > 3 || column < 0 || column > 14) return;
  QTableWidgetItem* it = sgKI[std::size_t(grid)]->item(0, column);
  const V5TimeslotCell cell = v5TimeslotCell(value);
  // The raw value is kept beside the icon and text derived from it, so timeslotCell can return it
  // unchanged.
  it->setData(Qt::UserRole, int(value));
  it->setIcon(QIcon(w305KiIcon(cell.icon)));
  QStringList lines;
  for (const auto& l : cell.lines) lines << QString::fromStdString(l);
  it->setText(lines.join("\n"));
  // Replaces the centring set by w305CfgGrid, so the text stands at the right of the cell.
  it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Stores the board and channel a leased timeslot will get and redraws the imLeased icon with them.
// Values out of range are clamped, not refused.
void TW305_wndConfig::sgPortsSelectCell(int board, int channel) {
  m_leasedBoard = std::clamp(board, 0, 15);
  m_leasedChannel = std::clamp(channel, 0, 7);
  const QColor highlight = palette().color(QPalette::Highlight), base = palette().color(QPalette::Base);
  for (int c = 0; c < 16; ++c) sgPlates->item(0, c)->setBackground(c == m_leasedBoard ? highlight : base);
  for (int c = 0; c < 8; ++c) sgPorts->item(0, c)->setBackground(c == m_leasedChannel ? highlight : base);
  // The entry is made by buildTimeslotPage, so that page must exist before this runs; otherwise
  // the lookup would yield a null pointer.
  QLabel* leased = icons["imLeased"];
  QPixmap p(60, 52);
  p.fill(palette().color(QPalette::Button));
  QPainter g(&p);
  g.drawPixmap(0, 0, w305KiIcon(4));
  const QString lines[4] = {"Плата", QString::number(m_leasedBoard), "Канал", v5ChannelLabel(m_leasedChannel)};
  for (int i = 0; i < 4; ++i) g.drawText(QRect(0, i * 12, 60, 12), Qt::AlignRight, lines[i]);
  // The painter must finish before the pixmap is handed to the label, which shares its data.
  g.end();
  leased->setPixmap(p);
  // Bit 7 marks a leased channel, the low four bits hold the board and the bits from 4 up the
  // channel: board 5 and channel 3 give 128 + 5 + 48 = 181.
  leased->setProperty("Tag", 128 + m_leasedBoard + m_leasedChannel * 16);
}

void TW305_wndConfig::sgKI_DragDrop(int grid, int column, const QString& icon) {
  if (grid < 0 || grid > 3) return;
  // Column -1 stands for a release on the grid but beside its cells. m_dropped stays false, so the
  // icon slides back after the beep.
  if (column < 0 || column > 14) {
    QApplication::beep();
    return;
  }
  auto it = icons.find(icon);
  if (it == icons.end()) return;
  const int tag = it->second->property("Tag").toInt();
  // The cell shows undefined until a reply brings a value for it, so a queued write is not
  // mistaken for a confirmed one.
  setTimeslot(grid, column, kV5Undefined);
  // The grid chooses the object and the column the register, counted from 0x31. Dropping imTransit
  // on grid 2, column 4 sends 0x60, 0x35, 64.
  w305Exchange().put({std::uint8_t(0x40 + grid * 0x10), std::uint8_t(0x30 + column + 1), std::uint8_t(tag)});
  m_dropped = true;
}

void TW305_wndConfig::slideBack(QLabel* icon, QPoint home) {
  const QPoint from = icon->pos();
  // Whole-number division drops the remainder: from 57 pixels away the step is 5, so the icon
  // first jumps to 50 and then moves evenly to its home.
  const QPoint step((from.x() - home.x()) / 10, (from.y() - home.y()) / 10);
  for (int k = 10; k >= 0; --k) {
    icon->move(home + step * k);
    // Draws at once, since the event loop does not run during this loop. The ten pauses hold the
    // window's thread for about 100 ms.
    icon->repaint();
    if (k > 0) QThread::msleep(10);
  }
  icon->move(home);
}

// Serves two kinds of clicks. Draggable legend icons are handled first and use up their press,
// move and release; for other widgets a left release opens the dialog of the group around them.
bool TW305_wndConfig::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  const QEvent::Type t = event->type();
  // The legend icons: press, follow the mouse, drop.
  if (auto* icon = qobject_cast<QLabel*>(watched); icon && icons.count(icon->objectName()) &&
                                                     icons.at(icon->objectName()) == icon) {
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseMove && t != QEvent::MouseButtonRelease)
      return W305WindowBase::eventFilter(watched, event);
    // The cast is valid because the test above lets only mouse events through.
    auto* me = static_cast<QMouseEvent*>(event);
    if (t == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
      m_dragIcon = icon;
      // Remembers where the icon was gripped and where it stood, for following the mouse and for
      // the way back.
      m_grab = me->pos();
      m_home = icon->pos();
      m_dropped = false;
      icon->raise();
      return true;
    }
    if (t == QEvent::MouseMove && m_dragIcon == icon) {
      QWidget* page = icon->parentWidget();
      // Taking off the grip point keeps the same spot of the icon under the mouse instead of its
      // corner.
      const QPoint at = page->mapFromGlobal(me->globalPosition().toPoint()) - m_grab;
      icon->move(at);
      for (int g = 0; g < 4; ++g) {
        QTableWidget* grid = sgKI[std::size_t(g)];
        const QPoint local = grid->viewport()->mapFromGlobal(me->globalPosition().toPoint());
        const int col = grid->columnAt(local.x());
        if (grid->viewport()->rect().contains(local) && col >= 0) {
          // The grid is no ancestor of the icon's page: its cell is taken to the page through the screen.
          const QRect cell = grid->visualItemRect(grid->item(0, col));
          const QPoint topLeft = page->mapFromGlobal(grid->viewport()->mapToGlobal(cell.topLeft()));
          const QPoint bottom = page->mapFromGlobal(grid->viewport()->mapToGlobal(cell.bottomLeft()));
          // Over a cell the icon snaps beside it, so the cell stays visible: below it for grids 1
          // and 3, above it for grids 0 and 2.
          icon->move(topLeft.x(), g == 1 || g == 3 ? bottom.y() + 2 : topLeft.y() - icon->height() - 2);
        }
      }
      return true;
    }
    if (t == QEvent::MouseButtonRelease && m_dragIcon == icon) {
      for (int g = 0; g < 4; ++g) {
        QTableWidget* grid = sgKI[std::size_t(g)];
        // Tested against the whole grid with its frame, while columns exist only in the viewport.
        // A release on the frame thus passes -1, which sgKI_DragDrop answers with a beep.
        const QPoint local = grid->mapFromGlobal(me->globalPosition().toPoint());
        if (grid->rect().contains(local)) {
          const QPoint vp = grid->viewport()->mapFromGlobal(me->globalPosition().toPoint());
          sgKI_DragDrop(g, grid->viewport()->rect().contains(vp) ? grid->columnAt(vp.x()) : -1, icon->objectName());
        }
      }
      // After an accepted drop the icon jumps home; otherwise it slides back, showing that nothing
      // was written.
      if (m_dropped) icon->move(m_home);
      else slideBack(icon, m_home);
      m_dragIcon = nullptr;
      return true;
    }
    return W305WindowBase::eventFilter(watched, event);
  }
  if (t == QEvent::MouseButtonRelease && w && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    // Tested before the climb below: the notes lie inside gbT1LCH and gbLINK1, whose own dialogs
    // would open otherwise.
    if (w->objectName() == "lbT1LCH_note" || w->objectName() == "lbLINK1_note") {
      groupClick("gbV5CONF");
      return true;
    }
    // Climbs from the clicked widget to the nearest one named in m_edits, so a click on a label
    // counts as a click on its box.
    for (QWidget* g = w; g; g = g->parentWidget())
      if (m_edits.count(g->objectName())) {
        groupClick(g->objectName());
        return true;
      }
  }
  return W305WindowBase::eventFilter(watched, event);
}

// Returns null for a group without an entry. Several groups may share the returned dialog.
QDialog* TW305_wndConfig::dialogFor(const QString& groupName) const {
  auto it = m_edits.find(groupName);
  return it == m_edits.end() ? nullptr : it->second.dialog;
}

// Runs one edit from click to queued write. Returns without effect when the group is unknown, no
// board is selected for a board register, or the register is not found.
void TW305_wndConfig::groupClick(const QString& groupName) {
  auto it = m_edits.find(groupName);
  if (it == m_edits.end()) return;
  const Edit& e = it->second;
  W305Exchange& ex = w305Exchange();
  W305ExchangeState& s = ex.state();
  std::uint8_t object = e.object;
  // The two place codes are stand-bys for the selected board, which is known only at the click:
  // board 5 gives object 0x05 for PSTN and 0x15 for ISDN.
  if (object == kW305PstnPlace || object == kW305IsdnPlace) {
    if (s.selectedBoard < 0) return;
    object = std::uint8_t((e.object == kW305IsdnPlace ? 0x10 : 0x00) + s.selectedBoard);
  }
  const V5RegisterKey key = v5FindRegister(object, e.number);
  if (!key.def) return;
  const std::uint32_t current = v5ImageValue(s.image, key);
  auto* box = findChild<QGroupBox*>(groupName);
  const QString caption = "Изменение" + (box ? box->title() : QString());
  // The labels without a value serve twice: the first names the register in a number dialog, and
  // all of them replace the old texts once the write is queued.
  const V5Updates bare = v5RegisterLabels(key, std::nullopt, s.image.v5conf);
  if (auto* num = qobject_cast<W305NumberDialog*>(e.dialog)) {
    num->setWindowTitle(caption);
    num->setIdText(bare.empty() ? QString() : QString::fromStdString(*bare.front().text));
    num->setValue(current);
  } else if (auto* bits = qobject_cast<W305BitsDialog*>(e.dialog)) {
    if (bits->property("captionFromGroup").toBool()) bits->setWindowTitle(caption);
    // One dialog covers both activation registers; register 2 holds ports 0 to 3 and register 3
    // starts at port 4.
    if (auto* t03 = qobject_cast<TW305_dlgT03ACT*>(bits)) t03->setFirstPort(e.number == 2 ? 0 : 4);
    bits->preset(current);
  }
  if (box) e.dialog->move(box->mapToGlobal(QPoint(0, box->height() + 4)));
  // A dialog that is not accepted ends here, before a value is stored or a write queued by this
  // method.
  if (!runW305Dialog(*e.dialog)) return;
  std::uint32_t value = current;
  if (auto* num = qobject_cast<W305NumberDialog*>(e.dialog)) value = num->value();
  else if (auto* bits = qobject_cast<W305BitsDialog*>(e.dialog)) value = bits->value();
  else value = s.image.lftime;  // the spin edited the image itself
  // Keeps the image in step with the write, so the next opening of the dialog starts from the new
  // value.
  v5StoreRegister(s.image, key, value);
  v5ApplyUpdates(*this, bare);
  const std::vector<std::uint8_t> write = v5RegisterWrite(object, e.number, value);
  ex.put(write);
  if (key.def->reg == V5Reg::V5CONF) {
    // Set before the step below runs, so that afterStep can recognise the write by its bytes even
    // if it leaves at once.
    m_closeAfter = write;
    TimerReqTimer();
  }
}

// Decodes a reply against the request still pending and passes the result to the matching part of
// the window. A reply that cannot be decoded changes nothing on screen here.
void TW305_wndConfig::decodeReply(std::span<const std::uint8_t> reply) {
  W305Exchange& ex = w305Exchange();
  const V5ConfigReply r = v5DecodeConfigReply(ex.state().image, reply, ex.pending());
  if (r.decoded) {
    if (r.key.def->reg == V5Reg::Timeslot) {
      setTimeslot(r.key.row, r.key.column, std::uint16_t(r.value & 0xFF));
    } else if (r.key.def->reg == V5Reg::BoardType) {
      // The low four bits of the first byte name the board's place, 0 to 15, which fits
      // m_plateTypes.
      const int place = reply[0] & 0x0F;
      const int type = int(r.value & 0x0F);
      ex.state().selectedBoard = place;
      m_plateTypes[std::size_t(place)] = type;
      // Reads both the selected board and its type, so the two are stored first.
      drawBoardGrids();
      // Turns to the ports that fit the board; with another type the column chosen before stays.
      if (type == 1) sgPlateTypeSelectCell(0);
      else if (type == 2 || type == 3) sgPlateTypeSelectCell(1);
    }
    v5ApplyUpdates(*this, r.updates);
  }
}

}  // namespace devices::v5
