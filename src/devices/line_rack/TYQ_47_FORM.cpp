// The line terminal modem window.
#include "devices/line_rack/TYQ_47_FORM.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "platform/qt_text.h"
#include "devices/common/ratio_labels.h"

namespace devices::rack {

namespace {
using platform::u;


QLabel* yq47Label(QWidget* owner, const QString& name, const QString& textTYQ47FORM = {}) { return namedLabel(owner, name, textTYQ47FORM); }
void colour(QLabel* l, const char* c) { cellColour(l, c); }

// A group box holding a panel over its "blocked" label: hiding the panel uncovers the label.
QWidget* blockable(QWidget* owner, QLayout* into, const QString& title, const QString& box, const QString& blockedText,
                   const QString& panelName) {
  // Label and panel share one grid cell. The panel is created later and so lies on top.
  auto* g = new QGroupBox(title, owner);
  g->setObjectName(box);
  auto* stack = new QGridLayout(g);
  auto* blocked = new QLabel(blockedText, g);
  blocked->setAlignment(Qt::AlignCenter);
  stack->addWidget(blocked, 0, 0);
  auto* panel = new QWidget(g);
  panel->setObjectName(panelName);
  // Without a filled background the "blocked" label would show through the panel.
  panel->setAutoFillBackground(true);
  stack->addWidget(panel, 0, 0);
  into->addWidget(g);
  // The panel is returned, not the group box, since Timer1Timer shows and hides it by the unit's
  // mask while the box stays visible.
  return panel;
}


}  // namespace

// One set of hooks serves all modem windows, and each hook receives the window or the packet as an
// argument. Hooks not installed are empty, which updateWidgets turns into disabled controls.
ModemTools& TYQ_47_FORM::tools() {
  static ModemTools t;
  return t;
}

// Builds every widget once and files the labels by pair in m_pl and by E1 stream in m_el, so that
// the drawing code can work by index. The rack is held by reference and must outlive this window;
// OpenRackSlotWindow ensures that by also making it the parent.
TYQ_47_FORM::TYQ_47_FORM(TYQ47_MainForm& rack, QWidget* parent) : app::TNetDevice(parent), m_rack(rack) {
  setObjectName(QStringLiteral("TYQ_47_FORM"));
  setWindowFlag(Qt::Window);
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* n1 = menu->addMenu(QStringLiteral("Файл"));
  n1->setObjectName(QStringLiteral("N1"));
  N2 = n1->addAction(QStringLiteral("Считать файл из платы"));
  N2->setObjectName(QStringLiteral("N2"));
  n1->addSeparator();
  E13 = n1->addAction(QStringLiteral("Указатели потоков E1"));
  E13->setObjectName(QStringLiteral("E13"));
  root->setMenuBar(menu);

  // Top row.
  auto* top = new QHBoxLayout();
  m_indicator = addIndicator(this, top);
  btnCfg = new QPushButton(QStringLiteral("Конфигурация..."), this);
  btnCfg->setObjectName(QStringLiteral("btnCfg"));
  btnCfg->setToolTip(QStringLiteral("Чтение/запись конфигурации из/в устройство\r\nОткрытие/сохранение конфигурации в файл на диск"));
  btng826 = new QPushButton(QStringLiteral(" Рестарт G.826 "), this);
  btng826->setObjectName(QStringLiteral("btng826"));
  btng826->setToolTip(QStringLiteral("Запуск/останов накопления статистики по G.826"));
  top->addWidget(btnCfg);
  top->addWidget(btng826);
  top->addWidget(yq47Label(this, QStringLiteral("Label53"), QStringLiteral("Цифровой шлейф:")));
  lblLoop = yq47Label(this, QStringLiteral("lblLoop"));
  // This bold copy of the font is used again for the status labels of both pairs.
  QFont bold = lblLoop->font();
  bold.setBold(true);
  lblLoop->setFont(bold);
  top->addWidget(lblLoop);
  btLoop = new QPushButton(QStringLiteral("Включить"), this);
  btLoop->setObjectName(QStringLiteral("btLoop"));
  top->addWidget(btLoop);
  btnStat = new QPushButton(QStringLiteral("Статистика"), this);
  btnStat->setObjectName(QStringLiteral("btnStat"));
  top->addWidget(btnStat);
  top->addStretch(1);
  root->addLayout(top);

  // Pairs.
  auto* pairs = new QHBoxLayout();
  const char* pairNames[] = {"A", "B"};
  // Index 0 is pair A and index 1 pair B, here and wherever m_pl is used. The object names do not
  // follow that order for the boxes: pair A sits in GroupBox3 with Panel1, pair B in GroupBox2
  // with Panel2.
  for (int k = 0; k < 2; ++k) {
    const QString P = pairNames[k];
    auto* panel = blockable(this, pairs, QStringLiteral(" Пара  %1 ").arg(P), k ? "GroupBox2" : "GroupBox3",
                            QStringLiteral("Заблокирована"), QStringLiteral("Panel%1").arg(k + 1));
    auto* g = new QGridLayout(panel);
    PairLabels& l = m_pl[std::size_t(k)];
    l.panel = panel;
    // Adds a caption, a value label and, if given, a unit in the third column. It returns the
    // value label, the only one of the three that is written later.
    auto row = [&](int r, const QString& cap, const QString& name, const QString& unit = {}) {
      g->addWidget(new QLabel(cap, panel), r, 0);
      QLabel* v = yq47Label(panel, name);
      g->addWidget(v, r, 1);
      if (!unit.isEmpty()) g->addWidget(new QLabel(unit, panel), r, 2);
      return v;
    };
    l.status = row(0, QStringLiteral("Статус :"), QStringLiteral("lb%1_Status").arg(P));
    l.status->setFont(bold);
    l.statusA = yq47Label(panel, QStringLiteral("lb%1_StatusA").arg(P));
    l.statusA->setFont(bold);
    l.statusA->setStyleSheet(QStringLiteral("color: red;"));
    // The alarm text can use the third column because the status row was made without a unit.
    g->addWidget(l.statusA, 0, 2);
    l.rate = row(1, QStringLiteral("Число каналов :"), QStringLiteral("lb%1_Rate").arg(P));
    l.loss = row(2, QStringLiteral("Затухание     :"), QStringLiteral("lb%1_LineLoss").arg(P), QStringLiteral("дБ"));
    l.sigQual = row(3, QStringLiteral("Сигнал/шум    :"), QStringLiteral("lb%1_SigQual").arg(P), QStringLiteral("дБ"));
    // The caption is kept as well as the value, because drawPair hides both when the unit does not
    // report the line coding.
    l.tcpamCap = yq47Label(panel, QStringLiteral("lbTCPAM_%1").arg(P), QStringLiteral("Кодирование :"));
    l.tcpam = yq47Label(panel, QStringLiteral("capTCPAM_%1").arg(P));
    g->addWidget(l.tcpamCap, 4, 0);
    g->addWidget(l.tcpam, 4, 1);
  }
  root->addLayout(pairs);

  // Ethernet and information.
  auto* mid = new QHBoxLayout();
  Panel9 = blockable(this, mid, QStringLiteral(" Ethernet "), QStringLiteral("GroupBox7"), QStringLiteral("Заблокирован"),
                     QStringLiteral("Panel9"));
  {
    auto* g = new QGridLayout(Panel9);
    g->addWidget(new QLabel(QStringLiteral("Link :"), Panel9), 0, 0);
    lbEthernet_Link = yq47Label(Panel9, QStringLiteral("lbEthernet_Link"));
    g->addWidget(lbEthernet_Link, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Фильтрация пакетов :"), Panel9), 1, 0);
    lbEthernetFilt = yq47Label(Panel9, QStringLiteral("lbEthernetFilt"));
    g->addWidget(lbEthernetFilt, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Скорость :"), Panel9), 2, 0);
    lbEthernetSpeed = yq47Label(Panel9, QStringLiteral("lbEthernetSpeed"));
    g->addWidget(lbEthernetSpeed, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Кбит"), Panel9), 2, 2);
  }
  auto* info = new QGroupBox(QStringLiteral(" Информация "), this);
  info->setObjectName(QStringLiteral("GroupBox8"));
  auto* pnl8 = new QWidget(info);
  pnl8->setObjectName(QStringLiteral("Panel8"));
  auto* ig = new QGridLayout(info);
  ig->addWidget(pnl8, 0, 0);
  auto* ii = new QGridLayout(pnl8);
  l_polus_warning = yq47Label(pnl8, QStringLiteral("l_polus_warning"), QStringLiteral("Переполюсовка пар на линии !"));
  l_polus_warning->setStyleSheet(QStringLiteral("color: red;"));
  ii->addWidget(l_polus_warning, 0, 0, 1, 2);
  // The Subrate labels stand in the information box but belong to PairLabels, so drawPair shows
  // and hides them together with the rest of their pair.
  for (int k = 0; k < 2; ++k) {
    const QString P = pairNames[k];
    m_pl[std::size_t(k)].subCap = yq47Label(pnl8, QStringLiteral("lbSubRate_%1").arg(P), QStringLiteral("Subrate %1 :").arg(P));
    m_pl[std::size_t(k)].sub = yq47Label(pnl8, QStringLiteral("capSubrate_%1").arg(P));
    ii->addWidget(m_pl[std::size_t(k)].subCap, k + 1, 0);
    ii->addWidget(m_pl[std::size_t(k)].sub, k + 1, 1);
  }
  mid->addWidget(info);
  root->addLayout(mid);

  // E1 streams.
  auto* e1row = new QHBoxLayout();
  const char* e1Boxes[] = {"GroupBox4", "GroupBox1", "GroupBox5", "GroupBox6"};
  // Stream k has its labels in m_el[k] and its panel is named Panel3 to Panel6, following the two
  // pair panels.
  for (int k = 0; k < 4; ++k) {
    const QString S = QStringLiteral("%1E1").arg(k + 1);
    auto* panel = blockable(this, e1row, QStringLiteral(" %1 E1 ").arg(k + 1), e1Boxes[k], QStringLiteral("Заблокирован"),
                            QStringLiteral("Panel%1").arg(k + 3));
    auto* g = new QGridLayout(panel);
    E1Labels& l = m_el[std::size_t(k)];
    l.panel = panel;
    auto row = [&](int r, const QString& cap, const QString& name) {
      g->addWidget(new QLabel(cap, panel), r, 0);
      QLabel* v = yq47Label(panel, name);
      g->addWidget(v, r, 1, 1, 3);
      return v;
    };
    l.hdb = row(0, QStringLiteral("Код  :"), QStringLiteral("CONF_%1_HDB").arg(S));
    l.crcIn = row(1, QStringLiteral("CRC4 (прием)     :"), QStringLiteral("CONF_%1_CRC4_IN").arg(S));
    l.crcOut = row(2, QStringLiteral("CRC4 (передача)  :"), QStringLiteral("CONF_%1_CRC4_OUT").arg(S));
    // An alarm keeps its text and shows its state through the enabled flag: red when enabled, grey
    // when disabled. It starts disabled, so no alarm appears before data has arrived.
    auto alarm = [&](const char* name, const char* textTYQ47FORM, const char* hint) {
      QLabel* a = yq47Label(panel, QStringLiteral("ALARM_%1_%2").arg(S, name), textTYQ47FORM);
      a->setToolTip(hint);
      a->setStyleSheet(QStringLiteral("QLabel { color: red; } QLabel:disabled { color: grey; }"));
      a->setEnabled(false);
      return a;
    };
    g->addWidget(new QLabel(QStringLiteral("Генерация :"), panel), 3, 0);
    l.genAis = alarm("GENAIS", "AIS", "Генерация сигнала оповещения аварии");
    g->addWidget(l.genAis, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("Статус    :"), panel), 4, 0);
    l.los = alarm("LOS", "LOS", "Потеря сигнала");
    l.ais = alarm("AIS", "AIS", "Сигнал оповещения аварии");
    l.lof = alarm("LOF", "LOF", "Потеря цикла");
    l.ra = alarm("RA", "RA", "Бит А - бит индикации аварии удалённого конца");
    g->addWidget(l.los, 4, 1);
    g->addWidget(l.ais, 4, 2);
    g->addWidget(l.lof, 4, 3);
    g->addWidget(l.ra, 4, 4);
  }
  root->addLayout(e1row);

  // G.826 table.
  auto* gb = new QGroupBox(QStringLiteral(" G.826 "), this);
  gb->setObjectName(QStringLiteral("GroupBox14"));
  auto* tg = new QGridLayout(gb);
  const char* cols[] = {"Пара A", "Пара B", "1E1", "2E1", "3E1", "4E1"};
  struct RowDef {
    const char* name;
    const char* hint;
  } rows[] = {{"ES", "Секунда с ошибками"},
              {"SES", "Секунда, пораженная ошибками"},
              {"BBE", "Блок с ошибками, не являющимися частью SES"},
              {"FAS", "Блок с ошибками, не являющимися частью SES"},
              {"CODE", "Блок с ошибками, не являющимися частью SES"},
              {"ESR", "Коэффициент ошибок по секундам с ошибками"},
              {"SESR", "Коэффициент ошибок по секундам, пораженных ошибками"},
              {"BBER", "Коэффициент ошибок по блокам с ошибками"},
              {"AS", "Время доступности, сек."},
              {"UAS", "Время недоступности, сек."}};
  // Each source takes two grid columns, one for the value and one for the power of ten, and its
  // heading spans both. Column 0 holds the row names, so pair A uses columns 1 and 2 and stream
  // 4E1 uses 11 and 12.
  for (int c = 0; c < 6; ++c) tg->addWidget(new QLabel(cols[c], gb), 0, 1 + 2 * c, 1, 2);
  for (int r = 0; r < 10; ++r) {
    auto* h = new QLabel(rows[r].name, gb);
    h->setToolTip(rows[r].hint);
    tg->addWidget(h, r + 1, 0);
  }
  for (int k = 0; k < 2; ++k) {
    const QString P = pairNames[k];
    PairLabels& l = m_pl[std::size_t(k)];
    // Pair A starts at column 1 and pair B at column 3. The FAS and CODE rows, 3 and 4, stay empty
    // for pairs.
    const int c = 1 + 2 * k;
    // r counts the data rows from 0, and the heading takes grid row 0, hence r + 1. col 1 puts a
    // label in the power column.
    auto put = [&](int r, const QString& name, int col = 0) {
      QLabel* v = yq47Label(gb, name);
      tg->addWidget(v, r + 1, c + col);
      return v;
    };
    l.g.es = put(0, QStringLiteral("lb%1_ES").arg(P));
    l.g.ses = put(1, QStringLiteral("lb%1_SES").arg(P));
    l.g.bbe = put(2, QStringLiteral("lb%1_BBE").arg(P));
    l.g.esr = put(5, QStringLiteral("lb%1_ESR").arg(P));
    l.g.esrPow = put(5, QStringLiteral("lb%1_ESRpow").arg(P), 1);
    l.g.sesr = put(6, QStringLiteral("lb%1_SESR").arg(P));
    l.g.sesrPow = put(6, QStringLiteral("lb%1_SESRpow").arg(P), 1);
    l.g.bber = put(7, QStringLiteral("lb%1_BBER").arg(P));
    l.g.bberPow = put(7, QStringLiteral("lb%1_BBERpow").arg(P), 1);
    l.g.as = put(8, QStringLiteral("lb%1_AvTime").arg(P));
    l.g.uas = put(9, QStringLiteral("lb%1_UnavTime").arg(P));
    // Aligned to the top, the power stands beside its ratio like an exponent.
    for (QLabel* p : {l.g.esrPow, l.g.sesrPow, l.g.bberPow}) p->setAlignment(Qt::AlignTop);
  }
  for (int k = 0; k < 4; ++k) {
    const QString S = QStringLiteral("%1E1").arg(k + 1);
    E1Labels& l = m_el[std::size_t(k)];
    // The streams follow the four columns of the pairs: 1E1 starts at column 5, 2E1 at 7, 3E1 at 9
    // and 4E1 at 11.
    const int c = 5 + 2 * k;
    auto put = [&](int r, const QString& name, int col = 0) {
      QLabel* v = yq47Label(gb, name);
      tg->addWidget(v, r + 1, c + col);
      return v;
    };
    l.es = put(0, QStringLiteral("ES_%1").arg(S));
    l.ses = put(1, QStringLiteral("SES_%1").arg(S));
    l.bbe = put(2, QStringLiteral("BBE_%1").arg(S));
    l.fas = put(3, QStringLiteral("FAS_%1").arg(S));
    l.code = put(4, QStringLiteral("CODE_%1").arg(S));
    l.esr = put(5, QStringLiteral("ESR_%1").arg(S));
    l.esrPow = put(5, QStringLiteral("ESR_%1_pow").arg(S), 1);
    l.sesr = put(6, QStringLiteral("SESR_%1").arg(S));
    l.sesrPow = put(6, QStringLiteral("SESR_%1_pow").arg(S), 1);
    l.bber = put(7, QStringLiteral("BBER_%1").arg(S));
    l.bberPow = put(7, QStringLiteral("BBER_%1_pow").arg(S), 1);
    l.as = put(8, QStringLiteral("AS_%1").arg(S));
    l.uas = put(9, QStringLiteral("UAS_%1").arg(S));
    for (QLabel* p : {l.esrPow, l.sesrPow, l.bberPow}) p->setAlignment(Qt::AlignTop);
  }
  root->addWidget(gb);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // The timer is only prepared here. FormShow starts it and hideEvent stops it, so a hidden window
  // sends no requests.
  Timer1->setInterval(1500);
  connect(Timer1, &QTimer::timeout, this, &TYQ_47_FORM::Timer1Timer);
  connect(btng826, &QPushButton::clicked, this, &TYQ_47_FORM::btng826Click);
  connect(btLoop, &QPushButton::clicked, this, &TYQ_47_FORM::btLoopClick);
  connect(btnCfg, &QPushButton::clicked, this, &TYQ_47_FORM::btnCfgClick);
  connect(btnStat, &QPushButton::clicked, this, &TYQ_47_FORM::btnStatClick);
  connect(N2, &QAction::triggered, this, &TYQ_47_FORM::N2Click);
  connect(E13, &QAction::triggered, this, &TYQ_47_FORM::E13Click);
  devices::setRatioPairLooks(*this);  // each G.826 ratio reads as one power of ten
}

// The rack calls this with opening true when the user opens the slot and with false on each later
// status of the unit. Only an opening changes the address and the type words; a refresh replaces
// just the slot and the unit data that the next tick draws.
void TYQ_47_FORM::setUnit(int slot, const UnitInfo& info, bool opening) {
  m_slot = slot;
  m_unit.type = info.type();
  m_unit.hardware = info.hardware();
  m_unit.software = info.software();
  m_unit.status = info.status();
  m_unit.state = info.state();
  if (opening) {
    // HandlePacket accepts packets from this address only, and send() directs every request to it.
    setDeviceAddress(info.address());
    TypeWord = info.type();
    HardwareWord = info.hardware();
    SoftwareWord = info.software();
  }
}

// Sends a two-byte request straight to the unit's own address and does not go through
// Yq47SendRequest. All callers in this window pass 0x00 first and the command code second.
void TYQ_47_FORM::send(std::uint8_t b0, std::uint8_t b1) {
  const std::uint8_t b[] = {b0, b1};
  sendToDevice(this, DeviceAddress(), kRackPort, b);
}

// The window is reused between openings, so everything received earlier is forgotten and every
// value label cleared. Otherwise old figures would stand until new replies came in.
void TYQ_47_FORM::FormShow() {
  m_pairA = {};
  m_pairB = {};
  m_e1 = {};
  for (const auto& l : m_pl) {
    for (QLabel* x : {l.status, l.statusA, l.rate, l.loss, l.sigQual, l.tcpam, l.sub}) x->clear();
    clearG826(l.g);
  }
  for (const auto& l : m_el) {
    for (QLabel* x : {l.hdb, l.crcIn, l.crcOut, l.es, l.ses, l.bbe, l.fas, l.code, l.esr, l.esrPow, l.sesr, l.sesrPow,
                      l.bber, l.bberPow, l.as, l.uas})
      x->clear();
    for (QLabel* a : {l.genAis, l.los, l.ais, l.lof, l.ra}) a->setEnabled(false);
  }
  // The Ethernet values stay hidden until RefreshView finds that an Ethernet reply has arrived.
  lbEthernet_Link->hide();
  lbEthernetFilt->hide();
  lbEthernetSpeed->hide();
  l_polus_warning->hide();
  setWindowTitle(QString());
  // Bit 0 records a reply for streams 1 and 2, bit 1 a reply for streams 3 and 4. With both clear,
  // drawE1 leaves all four streams blank.
  m_received = 0;
  m_ethReceived = false;
  m_step = 0;
  updateWidgets();
  Timer1->start();
  // Runs the first step at once, so the title, the panels and the first requests do not wait 1.5
  // seconds for the timer.
  Timer1Timer();
}

void TYQ_47_FORM::hideEvent(QHideEvent* e) {
  Timer1->stop();
  app::TNetDevice::hideEvent(e);
}

void TYQ_47_FORM::updateWidgets() {
  // The variant is the high byte of the hardware word: 0x0310 gives 3, which lies in the range 1
  // to 4 that the log file and E1 pointer entries need.
  const std::uint8_t variant = std::uint8_t(m_unit.hardware >> 8);
  // Statistics is offered when status bit 2 is set or the version is above 0x0201, so 0x0202
  // qualifies without the bit. The button can be visible and still disabled, as long as no
  // statistics tool is installed.
  btnStat->setVisible((m_unit.status & 4) || m_unit.version() > 0x0201);
  btnStat->setEnabled(bool(tools().openStatistics));
  btnCfg->setEnabled(bool(tools().openConfig));
  N2->setEnabled(variant >= 1 && variant <= 4 && tools().openLogFile);
  E13->setEnabled(variant >= 1 && variant <= 4 && tools().openPointers);
}

// One tick sends the requests of the current step and redraws what depends on the unit data alone.
// The measured values are drawn by RefreshView when replies come.
void TYQ_47_FORM::Timer1Timer() {
  if (!isVisible()) return;
  const std::uint8_t mask = m_unit.mask();
  // The step function gets the mask as well as the step and returns both the codes to send and the
  // step to continue with. m_step must take that next value, or the same step would repeat on
  // every tick.
  const ModemPollStep s = modemPollStep(m_step, mask);
  m_step = s.next;
  for (std::uint8_t code : s.requests) send(0x00, code);
  setWindowTitle(u(modemCaption(m_unit, m_rack.slotLabel(m_slot).toStdString())));
  // A panel hidden here uncovers the "blocked" label beneath it, so a cleared mask bit reads as a
  // blocked pair, port or stream.
  m_pl[0].panel->setVisible(mask & kMaskPairA);
  m_pl[1].panel->setVisible(mask & kMaskPairB);
  Panel9->setVisible(mask & kMaskEthernet);
  // The shift relies on the mask bits of the four streams being adjacent and in ascending order
  // from kMaskE1_1.
  for (int k = 0; k < 4; ++k) m_el[std::size_t(k)].panel->setVisible(mask & (kMaskE1_1 << k));
  lblLoop->setText(m_unit.loopOn() ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
  btLoop->setText(m_unit.loopOn() ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
  updateWidgets();
}

void TYQ_47_FORM::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // The rack offers packets of other units too, so the source must match this unit's address. A
  // null source is refused before its bytes are read.
  if (!source || Addr{source[0], source[1], source[2], source[3]} != DeviceAddress()) return;
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  switch (routeModemReply(p)) {
    case ModemRoute::PairA:
    case ModemRoute::PairB:
      // A reply that cannot be decoded changes nothing, and the previous values stay on screen.
      // Byte 1 tells the pairs apart: 0x10 is stored as pair A, any other code routed here as pair
      // B.
      if (auto r = decodePairReply(p)) {
        (p[1] == 0x10 ? m_pairA : m_pairB) = *r;
        RefreshView();
      }
      break;
    case ModemRoute::E1_12:
    case ModemRoute::E1_34:
      if (auto r = decodeE1Reply(p)) {
        // One reply carries two streams. Code 0x15 fills entries 0 and 1, the other code entries 2
        // and 3.
        const std::size_t base = p[1] == 0x15 ? 0 : 2;
        m_e1[base] = (*r)[0];
        m_e1[base + 1] = (*r)[1];
        // The bit must be set before RefreshView, which draws a stream only if its reply has been
        // recorded as received.
        m_received |= p[1] == 0x15 ? 1 : 2;
        RefreshView();
      }
      break;
    case ModemRoute::Ethernet:
      if (auto r = decodeEthReply(p)) {
        // The reply is only stored here. It reaches the screen when the next valid pair or E1
        // reply calls RefreshView.
        m_eth = *r;
        m_ethReceived = true;
      }
      break;
    case ModemRoute::Transfer: {
      // Rack replies that the rack does not take end here too; they start with 0x00 0x80 and are no transfer.
      const std::uint8_t code = p[1];
      // The read and write tests are independent, so a code that both accept goes to both sinks. A
      // code that neither accepts, or whose sink is not installed, is dropped.
      if (transferForRead(code) && tools().transferRead) tools().transferRead(p, port, source);
      if (transferForWrite(code) && tools().transferWrite) tools().transferWrite(p, port, source);
      break;
    }
    case ModemRoute::Statistics:
      if (tools().statistics) tools().statistics(p, port, source);
      break;
    case ModemRoute::LogFile:
      if (tools().logFile) tools().logFile(p, port, source);
      break;
    case ModemRoute::E1Pointers:
      if (tools().pointers) tools().pointers(p, port, source);
      break;
    case ModemRoute::Drop:
      break;
  }
}

// Draws one pair from its last reply. Rate, signal to noise and attenuation are written in any
// case; the G.826 figures, coding and Subrate only when the mask has the pair in service.
void TYQ_47_FORM::drawPair(const PairLabels& l, const SideBlock& r, bool inService) {
  // The rate is shown as a number of 64-unit channels, so 2048 reads as 32. In a status other than
  // 2 or 3 the field stays blank.
  l.rate->setText((r.status == 2 || r.status == 3) ? QString::number(r.rate / 64) : QStringLiteral(" "));
  l.sigQual->setText(u(signedDb(r.snr)));
  l.loss->setText(u(signedDb(r.attenuation)));
  // This is the same status bit that makes the statistics button visible in updateWidgets. Without
  // it the coding and Subrate lines disappear, captions included.
  const bool tc = (m_unit.status & 4) != 0;
  if (!inService) {
    clearG826(l.g);
    for (QLabel* x : {l.tcpamCap, l.tcpam, l.subCap, l.sub}) x->hide();
    return;
  }
  for (QLabel* x : {l.tcpamCap, l.tcpam, l.subCap, l.sub}) x->setVisible(tc);
  if (tc) {
    // Coding and Subrate are filled in status 3 only. In any other status their captions stand
    // beside empty values.
    l.tcpam->setText(r.status == 3 ? u(tcpamText(r.coding)) : QString());
    l.sub->setText(r.status == 3 ? QString::number(r.subrate) : QString());
  }
  showG826(l.g, g826Texts(r.es, r.ses, r.bbe, r.available(), r.uas));
  l.status->setText(u(linkStateName(r.status)));
  l.statusA->setText(u(lineAlarmText(r.alarms)));
}

// A stream that is blocked or has not been reported yet is cleared completely, alarms included, so
// blank fields cannot be mistaken for zero error counts.
void TYQ_47_FORM::drawE1(const E1Labels& l, const E1Record& r, bool shown) {
  if (!shown) {
    for (QLabel* x : {l.hdb, l.crcIn, l.crcOut, l.es, l.ses, l.bbe, l.fas, l.code, l.esr, l.esrPow, l.sesr, l.sesrPow,
                      l.bber, l.bberPow, l.as, l.uas})
      x->clear();
    for (QLabel* a : {l.genAis, l.los, l.ais, l.lof, l.ra}) a->setEnabled(false);
    return;
  }
  const E1Texts t = e1Texts(r);
  l.es->setText(u(t.es));
  l.ses->setText(u(t.ses));
  l.esr->setText(u(t.esr));
  l.esrPow->setText(u(t.esrPow));
  l.sesr->setText(u(t.sesr));
  l.sesrPow->setText(u(t.sesrPow));
  l.code->setText(u(t.code));
  l.bbe->setText(u(t.bbe));
  l.bber->setText(u(t.bber));
  l.bberPow->setText(u(t.bberPow));
  l.fas->setText(u(t.fas));
  l.uas->setText(u(t.uas));
  l.as->setText(u(t.as));
  l.hdb->setText(u(t.hdb));
  l.crcIn->setText(u(t.crcIn));
  l.crcOut->setText(u(t.crcOut));
  // Each alarm has one bit, and the label order on screen differs from the bit order. A value of
  // 10, for example, is 2 + 8 and lights AIS and LOS while the others stay grey.
  l.genAis->setEnabled(r.alarms & 1);
  l.ais->setEnabled(r.alarms & 2);
  l.ra->setEnabled(r.alarms & 4);
  l.los->setEnabled(r.alarms & 8);
  l.lof->setEnabled(r.alarms & 16);
}

// Redraws all blocks from the stored replies, whichever reply caused the call. Pairs, streams and
// Ethernet can therefore come from replies of different moments.
void TYQ_47_FORM::RefreshView() {
  const std::uint8_t mask = m_unit.mask();
  drawPair(m_pl[0], m_pairA, mask & kMaskPairA);
  drawPair(m_pl[1], m_pairB, mask & kMaskPairB);
  for (int k = 0; k < 4; ++k) {
    // Streams 1 and 2 wait for bit 0 and streams 3 and 4 for bit 1. After a first reply with code
    // 0x15 m_received is 1, and only the first two are drawn.
    const bool arrived = m_received & (k < 2 ? 1 : 2);
    drawE1(m_el[std::size_t(k)], m_e1[std::size_t(k)], (mask & (kMaskE1_1 << k)) && arrived);
  }
  lbEthernet_Link->setVisible(m_ethReceived);
  lbEthernetFilt->setVisible(m_ethReceived);
  lbEthernetSpeed->setVisible(m_ethReceived);
  if (m_ethReceived) {
    // Bit 0 set means red here, and a cleared bit means lime.
    colour(lbEthernet_Link, (m_eth.link & 1) ? "red" : "lime");
    // The sense is inverted: a set bit reads as filtering off, a cleared one as on.
    lbEthernetFilt->setText((m_eth.filter & 1) ? QStringLiteral("Выкл") : QStringLiteral("Вкл"));
    // The reply carries the speed in steps of 64, so 32 is shown as 2048 before the unit label of
    // the panel.
    lbEthernetSpeed->setText(QString::number(m_eth.speed * 64));
  }
  // Timer1Timer writes the same loop texts. Both take them from m_unit, so either may run first
  // with the same result.
  lblLoop->setText(m_unit.loopOn() ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
  btLoop->setText(m_unit.loopOn() ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
  // The indicator and the polarity warning come from the unit state that the rack supplies through
  // setUnit, not from the replies this window decodes.
  showIndicator(m_indicator, m_unit.state[3] != 0, m_unit.loopOn());
  l_polus_warning->setVisible(m_unit.state[4] & 1);
}

void TYQ_47_FORM::btng826Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Warning, QStringLiteral("G826"), QStringLiteral("Выполнить рестарт G.826 ?"), true))
    return;
  // The command goes out three times in a row and no answer is awaited, so one lost packet does
  // not lose the restart.
  for (int i = 0; i < 3; ++i) send(0x00, 0x14);
}

void TYQ_47_FORM::btLoopClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // The direction follows the last loop state given through setUnit. After a click the texts
  // change only when the rack brings a new state, not on the click itself.
  if (m_unit.loopOn()) {
    // Switching the loop off, code 0x18, needs no confirmation. Switching it on, code 0x17 below,
    // is sent only after askLoopOn agrees.
    for (int i = 0; i < 3; ++i) send(0x00, 0x18);
    return;
  }
  if (!askLoopOn(this)) return;
  for (int i = 0; i < 3; ++i) send(0x00, 0x17);
}

void TYQ_47_FORM::btnCfgClick() {
  // Tested again although updateWidgets disables the button without a tool, because calling an
  // empty std::function would throw.
  if (tools().openConfig) tools().openConfig(*this);
}
void TYQ_47_FORM::btnStatClick() {
  if (tools().openStatistics) tools().openStatistics(*this);
}
void TYQ_47_FORM::N2Click() {
  if (tools().openLogFile) tools().openLogFile(*this);
}
void TYQ_47_FORM::E13Click() {
  // Of the four tool openers only this one checks the operator level itself.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (tools().openPointers) tools().openPointers(*this);
}

}  // namespace devices::rack
