// The DSL unit state window.
#include "devices/channel_block/TYW_wndYW065_State.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "devices/channel_block/yw_blocks.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/qt_text.h"
#include "devices/common/ratio_labels.h"

namespace devices::yw {

namespace {
using platform::u;
}  // namespace

// Returned by reference so the position in the polling cycle can be shared. showEvent() does not
// reset it, so a window shown again goes on from wherever the cycle stands.
int& TYW_wndYW065_State::pollStep() {
  static int step = 0;  // shared by every instance, so visible windows interleave their steps
  return step;
}

// Registers the label under its object name, the key by which RefreshView() and showStream() find
// it when they assemble names at run time. They skip a name that is not found without any sign, so
// a spelling changed here must be changed there too.
QLabel* TYW_wndYW065_State::add(QWidget* parent, const QString& name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  m_labels.insert(name, l);
  return l;
}

TYW_wndYW065_State::TYW_wndYW065_State(QWidget* owner) : app::TNetDevice(owner) {
  setWindowFlag(Qt::Window);
  setObjectName("YW_wndYW065_State");
  setWindowTitle(QStringLiteral("ЯШ-065. Состояние"));
  auto* top = new QVBoxLayout(this);
  auto* pairs = new QHBoxLayout;
  for (int p = 0; p < 2; ++p) {
    const QString n = p == 0 ? "A" : "B";
    auto* g = new QGroupBox(p == 0 ? QStringLiteral(" Пара  A ") : QStringLiteral(" Пара  B "), this);
    g->setObjectName(p == 0 ? "GroupBox3" : "GroupBox2");
    (p == 0 ? GroupBox3 : GroupBox2) = g;
    auto* gl = new QVBoxLayout(g);
    QLabel* locked = add(g, "lb" + n + "_Locked", QStringLiteral("Заблокирована"));
    (p == 0 ? lbA_Locked : lbB_Locked) = locked;
    gl->addWidget(locked);
    auto* panel = new QWidget(g);
    panel->setObjectName(p == 0 ? "Panel1" : "Panel2");
    (p == 0 ? Panel1 : Panel2) = panel;
    auto* pl = new QGridLayout(panel);
    pl->addWidget(new QLabel(QStringLiteral("Статус :"), panel), 0, 0);
    pl->addWidget(add(panel, "lb" + n + "_Status"), 0, 1);
    pl->addWidget(add(panel, "lb" + n + "_StatusA"), 0, 2);
    pl->addWidget(new QLabel(QStringLiteral("Число каналов :"), panel), 1, 0);
    pl->addWidget(add(panel, "lb" + n + "_Rate"), 1, 1);
    pl->addWidget(new QLabel(QStringLiteral("Затухание     :"), panel), 2, 0);
    pl->addWidget(add(panel, "lb" + n + "_LineLoss"), 2, 1);
    pl->addWidget(new QLabel(QStringLiteral("дБ"), panel), 2, 2);
    pl->addWidget(new QLabel(QStringLiteral("Сигнал/шум    :"), panel), 3, 0);
    pl->addWidget(add(panel, "lb" + n + "_SigQual"), 3, 1);
    pl->addWidget(new QLabel(QStringLiteral("дБ"), panel), 3, 2);
    gl->addWidget(panel);
    pairs->addWidget(g);
  }
  top->addLayout(pairs);
  auto* streams = new QHBoxLayout;
  // Stream "1" belongs to pair A and "2" to pair B; this number is the part of the label names
  // that showStream() receives as `n`.
  for (int s = 0; s < 2; ++s) {
    const QString n = s == 0 ? "1" : "2", ab = s == 0 ? "a" : "b";
    auto* g = new QGroupBox(s == 0 ? QStringLiteral(" E1 пары A") : QStringLiteral("E1 пары B"), this);
    g->setObjectName(s == 0 ? "gb1E1" : "gb2E1");
    (s == 0 ? gb1E1 : gb2E1) = g;
    auto* gl = new QVBoxLayout(g);
    QLabel* block = add(g, "lblE1_" + ab + "_block", QStringLiteral("Заблокирован"));
    QLabel* error = add(g, "lblE1_" + ab + "_error", QStringLiteral("Передающая сторона передает больше 1 потока Е1 в паре!"));
    error->setWordWrap(true);
    (s == 0 ? lblE1_a_block : lblE1_b_block) = block;
    (s == 0 ? lblE1_a_error : lblE1_b_error) = error;
    gl->addWidget(block);
    gl->addWidget(error);
    auto* panel = new QWidget(g);
    panel->setObjectName(s == 0 ? "Panel3" : "Panel4");
    (s == 0 ? Panel3 : Panel4) = panel;
    auto* pl = new QGridLayout(panel);
    pl->addWidget(new QLabel(QStringLiteral("Код  :"), panel), 0, 0);
    pl->addWidget(add(panel, "CONF_" + n + "E1_HDB"), 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("CRC4 (прием)     :"), panel), 1, 0);
    pl->addWidget(add(panel, "CONF_" + n + "E1_CRC4_IN"), 1, 1);
    pl->addWidget(new QLabel(QStringLiteral("CRC4 (передача)  :"), panel), 2, 0);
    pl->addWidget(add(panel, "CONF_" + n + "E1_CRC4_OUT"), 2, 1);
    pl->addWidget(new QLabel(QStringLiteral("Генерация :"), panel), 3, 0);
    pl->addWidget(add(panel, "ALARM_" + n + "E1_GENAIS", "AIS"), 3, 1);
    pl->addWidget(new QLabel(QStringLiteral("Статус    :"), panel), 4, 0);
    auto* al = new QHBoxLayout;
    for (const char* a : {"LOS", "AIS", "LOF", "RA"}) al->addWidget(add(panel, "ALARM_" + n + "E1_" + a, a));
    pl->addLayout(al, 4, 1);
    gl->addWidget(panel);
    streams->addWidget(g);
  }
  top->addLayout(streams);
  GroupBox14 = new QGroupBox(QStringLiteral(" G.826 "), this);
  GroupBox14->setObjectName("GroupBox14");
  auto* t = new QGridLayout(GroupBox14);
  const QStringList cols = {QStringLiteral("Пара A"), QStringLiteral("Пара B"), "E1 A", "E1 B"};
  // Each of the four parties takes two grid columns, one for the value and one for a power: c = 2
  // starts at column 5 and puts its power into column 6.
  for (int c = 0; c < 4; ++c) t->addWidget(new QLabel(cols[c], GroupBox14), 0, 1 + 2 * c, 1, 2);
  const QStringList rows = {"ES", "SES", "BBE", "FAS", "CODE", "ESR", "SESR", "BBER", "AS", "UAS"};
  for (int r = 0; r < rows.size(); ++r) {
    t->addWidget(new QLabel(rows[r], GroupBox14), r + 1, 0);
    // ESR, SESR and BBER are ratios and get a second label, with "pow" added to the name, for the
    // power of ten.
    const bool ratio = rows[r].endsWith('R') && rows[r] != "FAS";
    for (int c = 0; c < 4; ++c) {
      QString name;
      if (c < 2) {
        const QString n = c == 0 ? "A" : "B";
        // The pairs have no FAS or CODE counters, so these cells stay empty.
        if (rows[r] == "FAS" || rows[r] == "CODE") continue;
        // Two rows go by other names for the pairs: AS of pair A is "lbA_AvTime" and UAS is
        // "lbA_UnavTime".
        name = "lb" + n + "_" + (rows[r] == "AS" ? "AvTime" : rows[r] == "UAS" ? "UnavTime" : rows[r]);
      } else {
        // Column 2 gives names such as "ES_1E1" and column 3 "ES_2E1".
        name = rows[r] + "_" + QString::number(c - 1) + "E1";
      }
      t->addWidget(add(GroupBox14, name), r + 1, 1 + 2 * c);
      if (ratio) t->addWidget(add(GroupBox14, name + "pow"), r + 1, 2 + 2 * c);
    }
  }
  top->addWidget(GroupBox14);
  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  // Five ticks a second, each sending at most one request.
  tmrSend->setInterval(200);
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndYW065_State::tmrSendTimer);
  // Has to follow the loops above, because it works on the ratio labels that they create.
  devices::setRatioPairLooks(*this);  // each G.826 ratio reads as one power of ten
}

// The record comes from a callback. Without one the span is empty, and the flag functions are
// called with that.
std::span<const std::uint8_t> TYW_wndYW065_State::record() const {
  return unitRecord ? unitRecord() : std::span<const std::uint8_t>{};
}

// A spontaneous event comes from the window system, for example when a minimised window is
// restored. It must not take the address anew or restart the timer, so only a show made by the
// program gets past the check.
void TYW_wndYW065_State::showEvent(QShowEvent* e) {
  app::TNetDevice::showEvent(e);
  if (e->spontaneous()) return;
  // The address is settled before the timer starts, so the first request already goes to the right
  // device.
  if (addressAtShow) setDeviceAddress(addressAtShow());
  const bool streamsShown = variant != 2;
  gb1E1->setVisible(streamsShown);
  gb2E1->setVisible(streamsShown);
  tmrSend->start();
  // Shows what m_data already holds instead of waiting for the first reply.
  RefreshView();
}

void TYW_wndYW065_State::hideEvent(QHideEvent* e) {
  app::TNetDevice::hideEvent(e);
  // Mirrors showEvent(): minimising does not stop the polling, hiding by the program does.
  if (!e->spontaneous()) tmrSend->stop();
}

// Takes a packet only from the block's port and from the address this window polls. `source` must
// point to at least four bytes, the parts of the IPv4 address.
void TYW_wndYW065_State::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kYwPort || !data || !source) return;
  const common::Addr4 from{source[0], source[1], source[2], source[3]};
  if (from != DeviceAddress()) return;
  // The length is not an argument: LastPacketLength must already describe this packet when the
  // method is called.
  takeReply({data, LastPacketLength});
}

// Merges one reply into m_data and redraws. The replies to different polling steps collect in the
// same m_data, so the view is built from all that has arrived so far.
void TYW_wndYW065_State::takeReply(std::span<const std::uint8_t> p) {
  if (p.empty()) return;
  YwDslStateTake(m_data, p, hardware);
  RefreshView();
}

void TYW_wndYW065_State::tmrSendTimer() {
  if (!isVisible()) return;
  // From hardware 0x0400 on the mode is taken from the slot bytes, below that from the unit's own
  // replies: 0x0300 uses m_data.unitMode. RefreshView() makes the same choice, and the two must
  // stay alike or the polling and the display would disagree.
  const std::uint8_t mode = hardware >= 0x0400 ? slotBytes[1] : m_data.unitMode;
  const YwDslLineFlags f = YwDslStateFlags(record(), mode, hardware);
  const auto request = YwDslPollStep(pollStep(), f, presence);
  // A step with nothing to ask sends no packet and only redraws; the next tick carries on.
  if (request.empty()) {
    RefreshView();
    return;
  }
  ywSendFrom(this, DeviceAddress(), request);
}

// Writes the texts of one stream into its labels. With `shown` false the labels are still written,
// with whatever YwStreamView gives for that case, so values of an earlier state do not stay
// behind.
void TYW_wndYW065_State::showStream(int stream, const QString& n, bool shown) {
  const YwStreamTexts t = YwStreamView(m_data.e1, stream, shown);
  const auto set = [&](const QString& name, const std::string& text) {
    if (auto* l = label(name)) l->setText(u(text));
  };
  set("CONF_" + n + "E1_HDB", t.code);
  set("CONF_" + n + "E1_CRC4_IN", t.crcIn);
  set("CONF_" + n + "E1_CRC4_OUT", t.crcOut);
  set("ES_" + n + "E1", t.es);
  set("SES_" + n + "E1", t.ses);
  set("BBE_" + n + "E1", t.bbe);
  set("FAS_" + n + "E1", t.fas);
  set("CODE_" + n + "E1", t.cv);
  set("ESR_" + n + "E1", t.esr);
  set("ESR_" + n + "E1pow", t.esrPow);
  set("SESR_" + n + "E1", t.sesr);
  set("SESR_" + n + "E1pow", t.sesrPow);
  set("BBER_" + n + "E1", t.bber);
  set("BBER_" + n + "E1pow", t.bberPow);
  set("AS_" + n + "E1", t.as);
  set("UAS_" + n + "E1", t.uas);
  // The order is that of t.alarms, not the order on screen: index 0 is GENAIS and index 4 is LOF.
  // Reordering the names would light the wrong indicators.
  const char* alarms[] = {"GENAIS", "AIS", "RA", "LOS", "LOF"};
  for (int i = 0; i < 5; ++i)
    if (auto* l = label("ALARM_" + n + "E1_" + alarms[i])) ywSetIndicator(l, t.alarms[std::size_t(i)]);
}

// Rebuilds the display from m_data, the unit record, the mode and the presence bits. It sends
// nothing, so it can be called after a reply, at show and on an idle tick alike.
void TYW_wndYW065_State::RefreshView() {
  const std::uint8_t mode = hardware >= 0x0400 ? slotBytes[1] : m_data.unitMode;
  // The display takes its flags from YwDslViewFlags, while the polling uses YwDslStateFlags; the
  // two are separate calls and need not give the same flags.
  const YwDslLineFlags f = YwDslViewFlags(record(), mode, hardware);
  const std::uint16_t fa = f.a, fb = f.b;
  for (int p = 0; p < 2; ++p) {
    const QString n = p == 0 ? "A" : "B";
    // Bit 0x20 of a line's flags is its lock: flags of 0x21 count as locked, 0x01 as not.
    const bool locked = (p == 0 ? fa : fb) & 0x20;
    // Pair A is read from entry 3 of the pair data and pair B from entry 0.
    const YwPairTexts t = YwPairView(m_data.pairs[p == 0 ? 3 : 0], locked);
    const auto set = [&](const QString& name, const std::string& text) {
      if (auto* l = label("lb" + n + "_" + name)) l->setText(u(text));
    };
    set("Rate", t.rate);
    set("SigQual", t.margin);
    set("LineLoss", t.attenuation);
    set("Status", t.state);
    set("StatusA", t.status);
    set("ES", t.es);
    set("SES", t.ses);
    set("BBE", t.bbe);
    set("ESR", t.esr);
    set("ESRpow", t.esrPow);
    set("SESR", t.sesr);
    set("SESRpow", t.sesrPow);
    set("BBER", t.bber);
    set("BBERpow", t.bberPow);
    set("AvTime", t.as);
    set("UnavTime", t.uas);
  }
  // These counts decide both whether a stream's texts are shown and which of its three panel
  // states appears further down.
  const int streamsA = YwStreamsCarried(fa), streamsB = YwStreamsCarried(fb);
  // Each stream record follows its own line's streams.
  showStream(0, "1", streamsA > 0 && m_data.e1Received);
  showStream(1, "2", streamsB > 0 && m_data.e1Received);
  // "Заблокирована" lies behind each pair's panel: it shows only where the panel is hidden.
  const bool pairA = (presence & 0x02) && !(fa & 0x20), pairB = (presence & 0x01) && !(fb & 0x20);
  // A pair's panel needs its presence bit, 0x02 for A or 0x01 for B, and an unlocked line. With
  // presence 0x02 and flags 0x20 pair A is there but locked, so the label shows; it also shows
  // when the pair is absent.
  Panel1->setVisible(pairA);
  Panel2->setVisible(pairB);
  lbA_Locked->setVisible(!pairA);
  lbB_Locked->setVisible(!pairB);
  // The three conditions exclude one another: one stream shows the panel, two or more show the
  // error, and none, or an absent stream, shows the blocked label.
  const auto streamPanel = [](bool present, int streams, QWidget* panel, QLabel* error, QLabel* block) {
    panel->setVisible(present && streams == 1);
    error->setVisible(present && streams > 1);
    block->setVisible(!present || streams == 0);
  };
  // Bit 0x08 announces the stream of pair A and bit 0x04 that of pair B.
  streamPanel(presence & 0x08, streamsA, Panel3, lblE1_a_error, lblE1_a_block);
  streamPanel(presence & 0x04, streamsB, Panel4, lblE1_b_error, lblE1_b_block);
  // With either pair present the title names the mode by its lowest bit, 1 for LT and 0 for NT. A
  // presence of 0x0C has neither pair bit and gets the Ethernet title.
  if (presence & 0x03)
    setWindowTitle(mode & 1 ? QStringLiteral("Модуль Э16 - режим LT") : QStringLiteral("Модуль Э16 - режим NT"));
  else
    setWindowTitle(QStringLiteral("Модуль Э16 - Ethernet"));
}

}  // namespace devices::yw
