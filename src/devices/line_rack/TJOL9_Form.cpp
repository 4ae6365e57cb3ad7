// The regenerator window.
#include "devices/line_rack/TJOL9_Form.h"

#include <cmath>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/session/device_binding.h"
#include "app/main/startup_windows.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/line_rack/TJOL9_Cfg_Form.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/TwndJOL9_FW_ACTIVATE.h"
#include "devices/line_rack/regen_transfer.h"
#include "netui/TwndFirmware.h"
#include "platform/qt_text.h"
#include "devices/common/ratio_labels.h"

namespace devices::rack {

namespace {
using platform::u;


// Shows the live state of one regenerator slot and sends its operator commands. Data arrives by
// three routes: setUnit hands over the slot's unit information, HandlePacket stores side blocks
// and measurements from replies, and the jitter figures are read from the rack's poll while
// drawing. RefreshRequest sends one request per call from a rotation of five, and a side reply
// makes RefreshView redraw the whole window from the stored state. Replies of other kinds go on to
// the configuration dialog. setUnit has to run with its opening flag set before the window is
// used, because that sets the address requests go to and replies are matched against.
QLabel* jolLabel(QWidget* owner, const QString& name, const QString& textTJOL9Form = {}) { return namedLabel(owner, name, textTJOL9Form); }
void fill(QLabel* l, const char* c) { cellColour(l, c); }
void ink(QLabel* l, const char* c) { textColour(l, c); }


}  // namespace

// Builds all widgets once; later code only changes texts, colours and visibility. The rack form is
// used on every redraw, so it must outlive this window.
TJOL9_Form::TJOL9_Form(TYQ47_MainForm& rack, QWidget* parent) : app::TNetDevice(parent), m_rack(rack) {
  setObjectName(QStringLiteral("TJOL9_Form"));
  // Makes this a top-level window even though it has a parent.
  setWindowFlag(Qt::Window);
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu(QStringLiteral("Файл"));
  N2 = file->addAction(QStringLiteral("Загрузка обновления ПО"));
  N2->setObjectName(QStringLiteral("N2"));
  N4 = file->addAction(QStringLiteral("Обновление ПО"));
  N4->setObjectName(QStringLiteral("N4"));
  root->setMenuBar(menu);

  auto* top = new QHBoxLayout();
  m_indicator = addIndicator(this, top);
  btnCfg = new QPushButton(QStringLiteral("Конфигурация..."), this);
  btnCfg->setObjectName(QStringLiteral("btnCfg"));
  btng826 = new QPushButton(QStringLiteral(" Рестарт G.826 "), this);
  btng826->setObjectName(QStringLiteral("btng826"));
  btnVersion = new QPushButton(QStringLiteral("Версия ПО"), this);
  btnVersion->setObjectName(QStringLiteral("btnVersion"));
  top->addWidget(btnCfg);
  top->addWidget(btng826);
  top->addWidget(btnVersion);
  top->addWidget(new QLabel(QStringLiteral("Цифровой шлейф:"), this));
  lblLoop = jolLabel(this, QStringLiteral("lblLoop"));
  top->addWidget(lblLoop);
  btLoop = new QPushButton(QStringLiteral("Включить"), this);
  btLoop->setObjectName(QStringLiteral("btLoop"));
  top->addWidget(btLoop);
  top->addStretch(1);
  root->addLayout(top);

  // The four sides: index 0 A NT, 1 A LT, 2 B NT, 3 B LT.
  const char* sideNames[] = {"A_NT", "A_LT", "B_NT", "B_LT"};
  const char* titles[] = {" Пара  A [NT] ", " Пара  A [LT] ", " Пара  B [NT] ", " Пара  B [LT] "};
  auto* sides = new QGridLayout();
  for (int k = 0; k < 4; ++k) {
    // Odd indexes are the LT sides, here and in the G.826 loop below.
    const bool lt = k == 1 || k == 3;
    const QString pair = k < 2 ? "A" : "B", side = lt ? "LT" : "NT", tag = sideNames[k];
    auto* g = new QGroupBox(titles[k], this);
    auto* stack = new QGridLayout(g);
    QWidget* holder = g;
    if (lt) {
      // The blocked notice and the panel share one grid cell. The panel is created later and so
      // lies on top, and its filled background covers the notice; RefreshView reveals the notice
      // by hiding the panel.
      stack->addWidget(new QLabel(QStringLiteral("Заблокировано"), g), 0, 0, Qt::AlignCenter);
      auto* panel = new QWidget(g);
      panel->setObjectName(k == 1 ? "pnlLT_A" : "pnlLT_B");
      panel->setAutoFillBackground(true);
      stack->addWidget(panel, 0, 0);
      (k == 1 ? pnlLT_A : pnlLT_B) = panel;
      holder = panel;
    }
    // NT rows go straight into the group's grid, while LT rows need a grid inside the panel so
    // that they vanish with it.
    auto* gl = lt ? new QGridLayout(holder) : stack;
    // m_side uses the same order as m_sides, which lets RefreshView pair widgets and data by
    // index.
    Side& s = m_side[std::size_t(k)];
    auto row = [&](int r, const QString& cap, const QString& name) {
      gl->addWidget(new QLabel(cap, holder), r, 0);
      QLabel* v = jolLabel(holder, name);
      gl->addWidget(v, r, 1);
      return v;
    };
    s.status = row(0, QStringLiteral("Статус :"), QStringLiteral("lb%1_Status_%2").arg(pair, side));
    s.statusA = jolLabel(holder, QStringLiteral("lb%1_StatusA_%2").arg(pair, side));
    ink(s.statusA, "red");
    gl->addWidget(s.statusA, 0, 2);
    s.rate = row(1, QStringLiteral("Число каналов :"), QStringLiteral("lb%1_Rate_%2").arg(pair, side));
    s.loss = row(2, QStringLiteral("Затухание     :"), QStringLiteral("lb%1_LineLoss_%2").arg(pair, side));
    s.sigQual = row(3, QStringLiteral("Сигнал/шум    :"), QStringLiteral("lb%1_SigQual_%2").arg(pair, side));
    s.tcpamCap = new QLabel(QStringLiteral("Кодирование :"), holder);
    s.tcpam = jolLabel(holder, QStringLiteral("lb%1_%2_TCPAM").arg(pair, side));
    // The asterisk is a fixed mark; RefreshView shows it when the side's block reports a rate
    // fault.
    s.speedFail = jolLabel(holder, QStringLiteral("lb%1_%2_SpeedFail").arg(pair, side), QStringLiteral("*"));
    ink(s.speedFail, "red");
    gl->addWidget(s.tcpamCap, 4, 0);
    gl->addWidget(s.tcpam, 4, 1);
    gl->addWidget(s.speedFail, 4, 2);
    (void)tag;
    // NT sides take the upper row and LT the lower, with one column per pair: index 3, B LT, lands
    // in row 1, column 1.
    sides->addWidget(g, k % 2 == 0 ? 0 : 1, k / 2);
  }
  root->addLayout(sides);

  // G.826 per side.
  auto* gb = new QGroupBox(QStringLiteral(" G.826 "), this);
  auto* tg = new QGridLayout(gb);
  // The LT sides sit on panels of their own (hidden with the side); their rows line up with the grid's
  // labels when the panels have no margins and the grid's row spacing.
  constexpr int kG826RowSpacing = 4;
  tg->setVerticalSpacing(kG826RowSpacing);
  const int g826RowHeight = gb->fontMetrics().height();
  // Nine rows are one heading and eight G.826 parameters. The same minimum height is set inside
  // the LT panels, otherwise their figures would drift away from the row names.
  for (int r = 0; r < 9; ++r) tg->setRowMinimumHeight(r, g826RowHeight);
  tg->setRowStretch(9, 1);  // room to spare goes below the rows
  const char* rows[] = {"ES", "SES", "BBE", "ESR", "SESR", "BBER", "AS", "UAS"};
  for (int r = 0; r < 8; ++r) tg->addWidget(new QLabel(rows[r], gb), r + 1, 0);
  for (int k = 0; k < 4; ++k) {
    const bool lt = k == 1 || k == 3;
    QWidget* holder = gb;
    QGridLayout* gl = tg;
    // Column 0 holds the row names and each side takes two columns, the value and its power of
    // ten: index 2 starts at column 5.
    int col = 1 + 2 * k;
    if (lt) {
      auto* panel = new QWidget(gb);
      panel->setObjectName(k == 1 ? "pnlG826_ALT" : "pnlG826_BLT");
      (k == 1 ? pnlG826_ALT : pnlG826_BLT) = panel;
      // The panel covers the side's two columns over all nine rows, so hiding it removes the
      // heading and the figures together.
      tg->addWidget(panel, 0, col, 9, 2);
      gl = new QGridLayout(panel);
      gl->setContentsMargins(0, 0, 0, 0);
      gl->setVerticalSpacing(kG826RowSpacing);
      for (int r = 0; r < 9; ++r) gl->setRowMinimumHeight(r, g826RowHeight);
      holder = panel;
      // Inside the panel the columns count from zero again.
      col = 0;
    }
    const QString tag = sideNames[k];
    Side& s = m_side[std::size_t(k)];
    const int r0 = lt ? 0 : 1;
    // The row works out as 0 for both kinds of side, level with the heading row.
    gl->addWidget(new QLabel(tag, holder), r0 - (lt ? 0 : 1), col);
    // The parameter index is shifted by one to leave row 0 for the heading; the last argument
    // selects the power column. ESR, index 3, takes row 4 with its power beside it.
    auto put = [&](int r, const QString& name, int c = 0) {
      QLabel* v = jolLabel(holder, name);
      gl->addWidget(v, r + 1, col + c);
      return v;
    };
    s.g.es = put(0, QStringLiteral("ES_%1").arg(tag));
    s.g.ses = put(1, QStringLiteral("SES_%1").arg(tag));
    s.g.bbe = put(2, QStringLiteral("BBE_%1").arg(tag));
    s.g.esr = put(3, QStringLiteral("ESR_%1").arg(tag));
    s.g.esrPow = put(3, QStringLiteral("ESR_%1_pow").arg(tag), 1);
    s.g.sesr = put(4, QStringLiteral("SESR_%1").arg(tag));
    s.g.sesrPow = put(4, QStringLiteral("SESR_%1_pow").arg(tag), 1);
    s.g.bber = put(5, QStringLiteral("BBER_%1").arg(tag));
    s.g.bberPow = put(5, QStringLiteral("BBER_%1_pow").arg(tag), 1);
    s.g.as = put(6, QStringLiteral("AS_%1").arg(tag));
    s.g.uas = put(7, QStringLiteral("UAS_%1").arg(tag));
  }
  root->addWidget(gb);

  auto* bottom = new QHBoxLayout();
  auto* meas = new QGroupBox(QStringLiteral(" Измерения "), this);
  auto* mg = new QGridLayout(meas);
  Temp = jolLabel(meas, QStringLiteral("Temp"));
  Humi = jolLabel(meas, QStringLiteral("Humi"));
  I_in = jolLabel(meas, QStringLiteral("I_in"));
  I_out = jolLabel(meas, QStringLiteral("I_out"));
  mg->addWidget(new QLabel(QStringLiteral("Температура:"), meas), 0, 0);
  mg->addWidget(Temp, 0, 1);
  mg->addWidget(new QLabel(QStringLiteral("Влажность:"), meas), 1, 0);
  mg->addWidget(Humi, 1, 1);
  mg->addWidget(new QLabel(QStringLiteral("Ток входа:"), meas), 2, 0);
  mg->addWidget(I_in, 2, 1);
  mg->addWidget(new QLabel(QStringLiteral("Ток выхода:"), meas), 3, 0);
  mg->addWidget(I_out, 3, 1);
  bottom->addWidget(meas);

  auto* info = new QGroupBox(QStringLiteral(" Информация "), this);
  auto* ig = new QGridLayout(info);
  ig->addWidget(new QLabel(QStringLiteral("Шлейф ЗГ :"), info), 0, 0);
  lbZG_Loop = jolLabel(info, QStringLiteral("lbZG_Loop"));
  ig->addWidget(lbZG_Loop, 0, 1);
  lblPolus = jolLabel(info, QStringLiteral("lblPolus"), QStringLiteral("Переполюсовка пар "));
  lblPolusIn = jolLabel(info, QStringLiteral("lblPolusIn"), QStringLiteral("(вход)"));
  lblPolusOut = jolLabel(info, QStringLiteral("lblPolusOut"), QStringLiteral("(выход)"));
  for (QLabel* l : {lblPolus, lblPolusIn, lblPolusOut}) ink(l, "red");
  ig->addWidget(lblPolus, 1, 0);
  ig->addWidget(lblPolusIn, 1, 1);
  ig->addWidget(lblPolusOut, 1, 2);
  bottom->addWidget(info);

  box_YW = new QGroupBox(QStringLiteral(" Стык ЯШ "), this);
  box_YW->setObjectName(QStringLiteral("box_YW"));
  auto* yg = new QGridLayout(box_YW);
  YW_STATE = jolLabel(box_YW, QStringLiteral("YW_STATE"));
  YW_POWER = jolLabel(box_YW, QStringLiteral("YW_POWER"));
  LOSS_CS = jolLabel(box_YW, QStringLiteral("LOSS_CS"));
  LOSS_CLK = jolLabel(box_YW, QStringLiteral("LOSS_CLK"));
  ALARM_LOF1 = jolLabel(box_YW, QStringLiteral("ALARM_LOF1"), QStringLiteral("LOF пара 1"));
  ALARM_RA1 = jolLabel(box_YW, QStringLiteral("ALARM_RA1"), QStringLiteral("RA пара  1"));
  ALARM_LOF2 = jolLabel(box_YW, QStringLiteral("ALARM_LOF2"), QStringLiteral("LOF пара 2"));
  ALARM_RA2 = jolLabel(box_YW, QStringLiteral("ALARM_RA2"), QStringLiteral("RA пара  2"));
  // These labels have fixed texts and signal through their enabled state: red when enabled, grey
  // when disabled. RefreshView therefore switches them with setEnabled and leaves their style
  // alone.
  for (QLabel* a : {ALARM_LOF1, ALARM_RA1, ALARM_LOF2, ALARM_RA2})
    a->setStyleSheet(QStringLiteral("QLabel { color: red; } QLabel:disabled { color: grey; }"));
  yg->addWidget(YW_STATE, 0, 0);
  yg->addWidget(YW_POWER, 0, 1);
  yg->addWidget(LOSS_CS, 1, 0);
  yg->addWidget(ALARM_LOF1, 1, 1);
  yg->addWidget(ALARM_RA1, 1, 2);
  yg->addWidget(LOSS_CLK, 2, 0);
  yg->addWidget(ALARM_LOF2, 2, 1);
  yg->addWidget(ALARM_RA2, 2, 2);
  lblErrors = new QLabel(QStringLiteral("Ошибки:"), box_YW);
  lblPair1 = new QLabel(QStringLiteral("Пара 1:"), box_YW);
  lblPair2 = new QLabel(QStringLiteral("Пара 2:"), box_YW);
  lblPair1Err = jolLabel(box_YW, QStringLiteral("lblPair1Err"));
  lblPair2Err = jolLabel(box_YW, QStringLiteral("lblPair2Err"));
  yg->addWidget(lblErrors, 3, 0);
  yg->addWidget(lblPair1, 4, 0);
  yg->addWidget(lblPair1Err, 4, 1);
  yg->addWidget(lblPair2, 5, 0);
  yg->addWidget(lblPair2Err, 5, 1);
  bottom->addWidget(box_YW);

  auto* jit = new QGroupBox(this);
  auto* jg = new QGridLayout(jit);
  Label39 = jolLabel(jit, QStringLiteral("Label39"), QStringLiteral("D вход : "));
  Label40 = jolLabel(jit, QStringLiteral("Label40"), QStringLiteral("D выход: "));
  lbJitter = jolLabel(jit, QStringLiteral("lbJitter"));
  lbJitterMax = jolLabel(jit, QStringLiteral("lbJitterMax"));
  barJitter = new QProgressBar(jit);
  barJitter->setObjectName(QStringLiteral("barJitter"));
  barJitter->setRange(0, 255);
  barJitter->setTextVisible(false);
  jg->addWidget(Label39, 0, 0);
  jg->addWidget(Label40, 1, 0);
  jg->addWidget(lbJitter, 2, 0);
  jg->addWidget(barJitter, 3, 0);
  jg->addWidget(lbJitterMax, 4, 0);
  GroupBox8 = new QGroupBox(QStringLiteral(" Синхр. по Z: "), jit);
  GroupBox8->setObjectName(QStringLiteral("GroupBox8"));
  auto* zg = new QGridLayout(GroupBox8);
  // This order differs from the side order above. It follows the bits and counters RefreshView
  // reads, so position i here must keep matching bit i and counter i there.
  const char* zNames[] = {"B_LT", "A_LT", "A_NT", "B_NT"};
  for (int i = 0; i < 4; ++i) {
    Zsync[std::size_t(i)] = jolLabel(GroupBox8, QStringLiteral("Zsync_%1").arg(zNames[i]), zNames[i]);
    lbZ_cnt[std::size_t(i)] = jolLabel(GroupBox8, QStringLiteral("lbZ_cnt%1").arg(QString(zNames[i]).replace("_", "_")));
    lbZ_cnt[std::size_t(i)]->setObjectName(QStringLiteral("lbZ_cnt%1").arg(zNames[i]));
    zg->addWidget(Zsync[std::size_t(i)], i, 0);
    zg->addWidget(lbZ_cnt[std::size_t(i)], i, 1);
  }
  jg->addWidget(GroupBox8, 0, 1, 5, 1);
  bottom->addWidget(jit);
  root->addLayout(bottom);

  connect(btng826, &QPushButton::clicked, this, &TJOL9_Form::btng826Click);
  connect(btLoop, &QPushButton::clicked, this, &TJOL9_Form::btLoopClick);
  connect(btnVersion, &QPushButton::clicked, this, &TJOL9_Form::btnVersionClick);
  connect(btnCfg, &QPushButton::clicked, this, &TJOL9_Form::btnCfgClick);
  connect(N2, &QAction::triggered, this, &TJOL9_Form::N2Click);
  connect(N4, &QAction::triggered, this, &TJOL9_Form::N4Click);
  devices::setRatioPairLooks(*this);  // each G.826 ratio reads as one power of ten
}

// Takes over the slot and a fresh copy of its information. Address and identity words change only
// on opening, so later updates leave the window bound to the same device. Nothing is redrawn here;
// the new data appears with the next refresh.
void TJOL9_Form::setUnit(const Addr& head, int slot, const UnitInfo& info, bool opening) {
  m_slot = slot;
  m_info = info;
  if (opening) {
    setDeviceAddress(head);
    TypeWord = info.type();
    HardwareWord = info.hardware();
    SoftwareWord = info.software();
  }
}

// Builds the request once and sends it three times without waiting for an answer, so callers learn
// the outcome only from later status data.
void TJOL9_Form::sendCommand(std::uint8_t command) {
  const auto b = rackRequest(m_slot, command);
  for (int i = 0; i < 3; ++i) Yq47SendRequest(DeviceAddress(), b);
}

// Clears everything left from an earlier showing, sets the version-dependent controls and sends
// the first request at once.
void TJOL9_Form::FormShow() {
  m_sides = {};
  m_measure.reset();
  // The calibration state feeds both the refresh request and the measurement decoder, so it must
  // not carry over from another unit.
  m_cal = {};
  for (const Side& s : m_side) {
    for (QLabel* x : {s.status, s.statusA, s.rate, s.loss, s.sigQual, s.tcpam}) x->clear();
    clearG826(s.g);
    // The coding widgets stay hidden until RefreshView finds a side in status 3 on a version that
    // supports them.
    s.tcpamCap->hide();
    s.tcpam->hide();
    s.speedFail->hide();
  }
  for (QLabel* x : {Temp, Humi, I_in, I_out, lbZG_Loop, lblPair1Err, lblPair2Err, lbJitter, lbJitterMax}) x->clear();
  for (QLabel* x : {lblPolus, lblPolusIn, lblPolusOut, Label39, Label40}) x->hide();
  GroupBox8->hide();
  setWindowTitle(QString());
  // Firmware loading, its activation and the jitter display share one version threshold; the
  // jitter maximum and the Z counters need the next one, 0x0209.
  const bool fw = is22From(0x0208);
  lbJitter->setVisible(fw);
  barJitter->setVisible(fw);
  N2->setVisible(fw);
  N2->setEnabled(fw);
  N4->setVisible(fw);
  N4->setEnabled(fw);
  const bool z = is22From(0x0209);
  lbJitterMax->setVisible(z);
  for (QLabel* c : lbZ_cnt) c->setVisible(z);
  // Restarts the rotation, so a newly shown window begins with the first kind of request.
  m_rotation = 0;
  RefreshRequest();
}

// The child dialogs run modally from this window, so they are closed first to let their loops end
// before the window goes.
void TJOL9_Form::closeEvent(QCloseEvent* e) {
  if (m_activate && m_activate->isVisible()) m_activate->close();
  if (m_cfg && m_cfg->isVisible()) m_cfg->close();
  app::TNetDevice::closeEvent(e);
}

void TJOL9_Form::rebuildCaption() {
  setWindowTitle(u(regenCaption(m_info.type(), m_info.hardware(), m_info.status(), m_slot,
                                m_rack.slotLabel(m_slot).toStdString(), m_info.software(), m_info.fpga(),
                                m_info.dslVersion())));
}

void TJOL9_Form::drawLoop() {
  // The label gives the present state and the button the opposite action, so the two texts always
  // differ.
  lblLoop->setText(m_info.loopOn() ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
  btLoop->setText(m_info.loopOn() ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
}

// One step of the periodic refresh: sends the next request, then updates what depends on the unit
// information alone. A hidden window sends nothing and keeps its place in the rotation.
void TJOL9_Form::RefreshRequest() {
  if (!isVisible()) return;
  Yq47SendRequest(DeviceAddress(), regenRefreshRequest(m_slot, m_rotation, m_info.software(), m_cal.received));
  // The step runs 0, 1, 2, 3, 4 and back to 0, so a full round takes five calls.
  if (++m_rotation > 4) m_rotation = 0;
  rebuildCaption();
  drawLoop();
  // Bit 3 of status byte 20 decides whether the interface group is shown.
  const bool yw = (m_info.at(20) & 0x08) != 0;
  box_YW->setVisible(yw);
  // The width follows that group and the height is kept, so a width set by hand lasts until the
  // next refresh.
  resize(yw ? 737 : 550, height());
}

// Sorts a reply by its code after checking that it comes from this device and slot. A packet
// without a source address is dropped, since it cannot be matched.
void TJOL9_Form::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (!source || Addr{source[0], source[1], source[2], source[3]} != DeviceAddress()) return;
  // The raw pointer carries no length, so LastPacketLength must already describe this packet when
  // the method is called.
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  // Only the head's rack replies for this slot: the head modem's own replies share byte 0 = 0x00.
  const auto r = parseRackReply(p);
  if (!r || r->slot != m_slot) return;
  const int side = sideIndex(r->code);
  // A negative index means the code is not one of the four side replies.
  if (side >= 0) {
    // The length is checked before slicing, because subspan and first on a span do not check
    // bounds themselves.
    if (p.size() < kSideReplySize) return;
    m_sides[std::size_t(side)] = decodeSideBlock(p.subspan(12).first<kSideBlockSize>());
    RefreshView();
    return;
  }
  if (r->code == 0x88) {
    // A failed decode leaves the previous measurement in place. A good one is stored without a
    // redraw and appears with the next side reply.
    if (auto m = decodeMeasurement(p, m_info.type(), m_info.software(), m_cal)) m_measure = *m;
    return;
  }
  // The dialog ignores the packet unless one of its transfers is running, so it may be called even
  // while closed.
  if (m_cfg) m_cfg->HandlePacket(p, port, source);
}

// Redraws the window from m_sides, m_measure, m_info and the rack's poll. It sends nothing and
// stores no device state, so it can be repeated freely.
void TJOL9_Form::RefreshView() {
  const int v = version();
  // Sides in block order: A NT, A LT, B NT, B LT.
  for (int k = 0; k < 4; ++k) {
    const SideBlock& b = m_sides[std::size_t(k)];
    const Side& s = m_side[std::size_t(k)];
    // The rate is turned into a channel count, 2048 giving 32, and is shown only in status 2 or 3.
    s.rate->setText((b.status == 2 || b.status == 3) ? QString::number(b.rate / 64) : QStringLiteral(" "));
    if (v >= 0x0205) {
      // The coding and the rate fault mark are drawn for status 3 alone; in other states the old
      // text is cleared so that it does not look current.
      if (b.status == 3) {
        s.tcpamCap->show();
        s.tcpam->show();
        s.tcpam->setText(u(tcpamText(b.coding)));
        s.speedFail->setVisible(b.rateFault != 0);
      } else {
        s.tcpam->clear();
        s.speedFail->hide();
      }
    }
    s.sigQual->setText(u(signedDb(b.snr)));
    s.loss->setText(u(signedDb(b.attenuation)));
    showG826(s.g, g826Texts(b.es, b.ses, b.bbe, b.available(), b.uas));
    s.status->setText(u(linkStateName(b.status)));
    s.statusA->setText(u(lineAlarmText(b.alarms)));
  }
  const std::uint8_t st20 = m_info.at(20), st21 = m_info.at(21), st22 = m_info.at(22), st23 = m_info.at(23);
  if (m_measure) {
    // floor rounds towards minus infinity, so -0.5 shows as -1, where a plain cast to int would
    // give 0.
    Temp->setText(QString::number(int(std::floor(m_measure->temperature))));
    Humi->setText(QString::number(int(std::floor(m_measure->humidity))));
    // This bit is inverted: set means the loop is off, clear means it is on and shown in red.
    if (st20 & 1) {
      lbZG_Loop->setText(QStringLiteral("Выкл"));
      lbZG_Loop->setStyleSheet(QString());
    } else {
      lbZG_Loop->setText(QStringLiteral("Вкл"));
      ink(lbZG_Loop, "red");
    }
    I_out->setText(u(currentText(m_measure->currentOut, m_measure->calibrated)));
    I_in->setText(u(currentText(m_measure->currentIn, m_measure->calibrated)));
  } else {
    Temp->clear();
    Humi->clear();
    lbZG_Loop->clear();
  }
  drawLoop();
  showIndicator(m_indicator, st22 != 0, st21 & 0x40);
  // The mask joins bits 0 and 3, so the caption appears when either the input or the output is
  // reversed. A value of 0x08 shows the caption with the input mark only.
  lblPolus->setVisible(st23 & 0x09);
  lblPolusOut->setVisible(st23 & 0x01);
  lblPolusIn->setVisible(st23 & 0x08);
  // Any of the upper four bits puts the whole interface into the alarm state; the lines below show
  // which of them it was.
  if (st22 & 0xF0) {
    YW_STATE->setText(QStringLiteral("Авария"));
    ink(YW_STATE, "red");
  } else {
    YW_STATE->setText(QStringLiteral("Работа"));
    ink(YW_STATE, "black");
  }
  // Clearing the style sheet restores the normal look, so an alarm colour does not outlast its
  // alarm.
  auto face = [](QLabel* l, bool alarm) {
    if (alarm) fill(l, "red");
    else l->setStyleSheet(QString());
  };
  // Bits 0x10 and 0x20 each drive two indicators, a loss label and the LOF label of one pair. With
  // 0x30, LOSS_CS, LOSS_CLK and both LOF labels light up.
  face(LOSS_CS, st22 & 0x10);
  ALARM_LOF1->setEnabled(st22 & 0x10);
  face(LOSS_CLK, st22 & 0x20);
  ALARM_LOF2->setEnabled(st22 & 0x20);
  ALARM_RA1->setEnabled(st22 & 0x40);
  ALARM_RA2->setEnabled(st22 & 0x80);
  if (st20 & 0x10) {
    YW_POWER->setText(QStringLiteral("Вкл"));
    ink(YW_POWER, "black");
  } else {
    YW_POWER->setText(QStringLiteral("Выкл"));
    ink(YW_POWER, "red");
  }
  const bool blocked = (st20 & 0x20) != 0;
  // Hiding the panels uncovers the blocked notice in the LT side groups and empties the LT columns
  // of the G.826 table.
  for (QWidget* w : {pnlLT_A, pnlLT_B, pnlG826_ALT, pnlG826_BLT}) w->setVisible(!blocked);
  const bool lvds = v >= 0x0203;
  // The error counters appear as a group from version 0x0203; on older versions their texts are
  // emptied as well as hidden.
  for (QLabel* l : {lblErrors, lblPair1, lblPair2, lblPair1Err, lblPair2Err}) l->setVisible(lvds);
  lblPair1Err->setText(lvds ? QString::number(m_info.lvds1()) : QString());
  lblPair2Err->setText(lvds ? QString::number(m_info.lvds2()) : QString());
  const bool dz = v >= 0x0207;
  Label39->setVisible(dz);
  Label40->setVisible(dz);
  GroupBox8->setVisible(dz);
  if (dz) {
    const auto d = m_info.delayAndZ();
    Label39->setText(QStringLiteral("D вход : %1").arg(d[0]));
    Label40->setText(QStringLiteral("D выход: %1").arg(d[1]));
    // Bit i colours label i in the order set in the constructor: 0x05 has bits 0 and 2 set and
    // marks B_LT and A_NT.
    for (int i = 0; i < 4; ++i) face(Zsync[std::size_t(i)], (d[2] >> i) & 1);
  }
  ink(Temp, (st22 & 0x40) ? "red" : "black");
  if (is22From(0x0208)) {
    // The jitter figures come from the rack's poll directly and not from m_info, which is the copy
    // last handed over by setUnit.
    lbJitter->setText(QStringLiteral("Джиттер: %1").arg(m_rack.poll().slot(m_slot).info.jitter()));
    barJitter->setValue(m_rack.poll().slot(m_slot).info.jitter());
    // Nested because the maximum and the counters need a later version than the jitter value
    // itself.
    if (is22From(0x0209)) {
      const UnitInfo& s = m_rack.poll().slot(m_slot).info;
      lbJitterMax->setText(QStringLiteral("max: %1").arg(s.jitterMax()));
      const auto z = s.zCounters();
      for (int i = 0; i < 4; ++i) lbZ_cnt[std::size_t(i)]->setText(QString::number(z[std::size_t(i)]));
    }
  }
}

void TJOL9_Form::btng826Click() {
  // The access level is checked before the question, so an operator without the right is not asked
  // to confirm.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Warning, QStringLiteral("G.826"), QStringLiteral("Выполнить рестарт G.826 ?"), true))
    return;
  sendCommand(kCmdRestartG826);
}

void TJOL9_Form::btLoopClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // The direction comes from the last known status. Switching off goes out at once, while
  // switching on needs a confirmation. The button text changes only after setUnit brings a new
  // status.
  if (m_info.loopOn()) {
    sendCommand(kCmdLoopOff);
    return;
  }
  if (!askLoopOn(this)) return;
  sendCommand(kCmdLoopOn);
}

void TJOL9_Form::btnVersionClick() {
  const std::uint16_t hw = m_info.hardware(), sw = m_info.software();
  // The version words hold the major number in the low byte and the minor in the high one, so
  // 0x0802 prints as 2.08. The FPGA byte is split into halves: 0x21 prints as 2.01.
  const std::uint8_t f = m_info.fpga();
  QString t = QString::asprintf("Аппаратная версия: %d.%02d\nПрограммная версия: %d.%02d\nВерсия ПЛИС: %d.%02d", hw & 0xFF,
                                hw >> 8, sw & 0xFF, sw >> 8, f >> 4, f & 0x0F);
  if (version() >= 0x0208) {
    const auto d = m_info.dslVersion();
    t += QString::asprintf("\nВерсия DSL: %d.%d.%d", d[0], d[1], d[2]);
  }
  showMessage(this, QMessageBox::Information, QStringLiteral("Версия устройства"), t);
}

void TJOL9_Form::btnCfgClick() {
  // The dialog is created on first use and kept, so its unit has to be set again before every run.
  if (!m_cfg) m_cfg = new TJOL9_Cfg_Form(this);
  RegenEditorUnit e;
  e.address = DeviceAddress();
  e.type = m_info.type();
  e.hardware = HardwareWord;
  e.software = m_info.software();
  e.slot = m_slot;
  e.status = m_info.status();
  e.maxLtChannels = m_info.at(19);
  // Must come before runModal, because showing the dialog resets its controls and starts a read
  // with this unit's address and slot.
  m_cfg->setUnit(e);
  // Bound under this window's binding: another rack opened, or the profile closed, closes the dialog and ends
  // what it runs.
  app::bindings().bindChild(m_cfg, app::bindings().of(this));
  runModal(*m_cfg);
}

void TJOL9_Form::N2Click() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  auto* fw = qobject_cast<netui::TwndFirmware*>(app::startupWindows().window("TwndFirmware"));
  // The cast gives null when the window is not there or is of another type; the command then does
  // nothing.
  if (!fw) return;
  netui::FwTarget t;
  t.address = DeviceAddress();
  t.deviceType = m_info.type();
  t.hardVersion = HardwareWord;
  t.softVersion = m_info.software();
  // The slot goes along because the address is that of the rack head and does not identify the
  // regenerator by itself.
  t.unit = std::uint8_t(m_slot);
  t.port = kRackPort;
  // The regenerator's slot opens the window without closing it: a running upload to another device is refused.
  fw->openFor(t, QStringLiteral("Обновление ПО: ") +
                     u(regenFirmwareModel(m_info.hardware(), m_rack.slotLabel(m_slot).toStdString())),
              false);
  fw->followOwner(binding());
}

void TJOL9_Form::N4Click() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  if (!m_activate) m_activate = new TwndJOL9_FW_ACTIVATE(m_rack, this);
  // The window is reused between calls, and the slot may have changed since the last one.
  m_activate->setSlot(m_slot);
  runModal(*m_activate);
}

}  // namespace devices::rack
