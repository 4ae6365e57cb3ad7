// The line terminal modem's statistics window.
#include "devices/line_rack/TwndYQ47_statForm.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/users/access_level.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/rack_envelope.h"
#include "app/session/device_binding.h"

namespace devices::rack {

namespace {
// Shows one modem's memory use, restart figures and, where the unit has them, the counters of two
// HDLC controllers. The constructor builds both halves once; setUnit then stores the address and
// the two flags that tell how a reply is read, hides or shows the HDLC half and sets the width. It
// has to run before showStatistics, which decodes with those flags. A fresh show blanks the old
// labels, and they stay blank until a reply decodes. The reset button sends its command and leaves
// the display to the next reply.
QLabel* namedTwndYQ47StatForm(QWidget* owner, const char* name, const QString& textTwndYQ47StatForm = {}) {
  auto* l = new QLabel(textTwndYQ47StatForm, owner);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
QLabel* heading(QWidget* owner, const char* name, const QString& textTwndYQ47StatForm) {
  QLabel* l = namedTwndYQ47StatForm(owner, name, textTwndYQ47StatForm);
  QFont f = l->font();
  f.setBold(true);
  f.setUnderline(true);
  l->setFont(f);
  return l;
}
}  // namespace

TwndYQ47_statForm::TwndYQ47_statForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TwndYQ47_statForm"));
  setWindowTitle(QStringLiteral("Статистика"));
  auto* root = new QHBoxLayout(this);
  auto* left = new QWidget(this);
  auto* g = new QGridLayout(left);
  g->addWidget(heading(left, "lbl_StateName", QStringLiteral("Статистика использования ОЗУ:")), 0, 0, 1, 4);
  // A value takes columns 1 to 3, the width that the bar rows below share among the bar, its
  // figure and the percent sign.
  auto row = [&](int r, const char* capName, const QString& cap, const char* valName) {
    g->addWidget(namedTwndYQ47StatForm(left, capName, cap), r, 0);
    QLabel* v = namedTwndYQ47StatForm(left, valName);
    g->addWidget(v, r, 1, 1, 3);
    return v;
  };
  KmemTotal = row(1, "lbl1", QStringLiteral("Общий объем ОЗУ (байт): "), "KmemTotal");
  KmemFree = row(2, "lbl2", QStringLiteral("Свободно  (байт): "), "KmemFree");
  KmemUsed = row(3, "lbl3", QStringLiteral("Занято  (байт): "), "KmemUsed");
  KmemUsedMax = row(4, "lbl4", QStringLiteral("Максимум занято (байт): "), "KmemUsedMax");
  // Returns the bar and hands the label for its figure back through p, since both are filled later
  // from a reply.
  auto bar = [&](int r, const char* capName, const QString& cap, const char* barName, const char* pName,
                 const char* pctName, QLabel** p) {
    g->addWidget(namedTwndYQ47StatForm(left, capName, cap), r, 0);
    auto* b = new QProgressBar(left);
    b->setObjectName(QString::fromLatin1(barName));
    b->setRange(0, 100);
    b->setTextVisible(false);
    g->addWidget(b, r, 1);
    *p = namedTwndYQ47StatForm(left, pName);
    g->addWidget(*p, r, 2);
    g->addWidget(namedTwndYQ47StatForm(left, pctName, QStringLiteral("%")), r, 3);
    return b;
  };
  bar_Used = bar(5, "lbl5", QStringLiteral("Занято: "), "bar_Used", "Used_p", "lbl7", &Used_p);
  bar_UsedMax = bar(6, "lbl6", QStringLiteral("Максимум: "), "bar_UsedMax", "UsedMax_p", "lbl8", &UsedMax_p);
  auto* bvl1 = new QFrame(left);
  bvl1->setObjectName(QStringLiteral("bvl1"));
  bvl1->setFrameShape(QFrame::HLine);
  g->addWidget(bvl1, 7, 0, 1, 4);
  g->addWidget(heading(left, "lbl12", QStringLiteral("Статистика перезапусков")), 8, 0, 1, 4);
  lblRestart = row(9, "lbl9", QStringLiteral("Перезапусков всего:"), "lblRestart");
  lblSoftRestart = row(10, "lbl11", QStringLiteral("Перезапусков программных:"), "lblSoftRestart");
  lblMcucsr = row(11, "lbl10", QStringLiteral("Причина перезапуска:"), "lblMcucsr");
  QFont bold = lblMcucsr->font();
  bold.setBold(true);
  lblMcucsr->setFont(bold);
  btn1 = new QPushButton(QStringLiteral("Сброс"), left);
  btn1->setObjectName(QStringLiteral("btn1"));
  g->addWidget(btn1, 12, 0);
  root->addWidget(left);

  // The HDLC counters sit in a widget of their own, which lets setUnit hide them in one step.
  m_hdlcPart = new QWidget(this);
  auto* h = new QGridLayout(m_hdlcPart);
  const char* caps[] = {"Нормально принятых пакетов:",     "Аварийно принятых пакетов:",
                        "Плохих пакетов  при приеме:",     "Не попавших в буфер при приеме:",
                        "Не попавших в  п/я при приеме:",  "Нормально отправленных пакетов:",
                        "Аварийно отправленных пакетов:",  "Не попавших в fifo при отправке:"};
  const char* values[] = {"good_rx", "bad_a_rx", "bad_f_rx", "no_buf_rx", "no_mbox_rx", "good_tx", "bad_a_tx", "no_fifo_tx"};
  for (int p = 0; p < 2; ++p) {
    // Nine grid rows a pair, a heading and eight counters: pair B has its heading in row 9 and its
    // counters in rows 10 to 17.
    const int top = p * 9;
    h->addWidget(heading(m_hdlcPart, p ? "Label17" : "Label1",
                         p ? QStringLiteral("Контроллер HDLC пара B") : QStringLiteral("Контроллер HDLC пара A")),
                 top, 0, 1, 2);
    for (int i = 0; i < 8; ++i) {
      const QString capName = QStringLiteral("Label%1").arg(p ? 18 + i : 2 + i);
      auto* c = new QLabel(QString::fromUtf8(caps[i]), m_hdlcPart);
      c->setObjectName(capName);
      h->addWidget(c, top + 1 + i, 0);
      auto* v = new QLabel(m_hdlcPart);
      v->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(values[i]), p ? "B" : "A"));
      h->addWidget(v, top + 1 + i, 1);
      // Pair A fills 0 to 7 and pair B 8 to 15, the order in which showStatistics takes the
      // counters: p = 1, i = 2 is entry 10, bad_f_rx_B.
      m_hdlcLabels[std::size_t(p * 8 + i)] = v;
    }
  }
  root->addWidget(m_hdlcPart);
  connect(btn1, &QPushButton::clicked, this, &TwndYQ47_statForm::btn1Click);
}

void TwndYQ47_statForm::setUnit(const common::Addr4& address, std::uint8_t status, std::uint16_t hardware, int version) {
  m_address = address;
  app::bindings().bindFor(this, address);
  m_causeBits = (status & 4) != 0;
  m_hdlc = statHasHdlc(hardware, version);
  m_hdlcPart->setVisible(m_hdlc);
  fitWidth();
}

void TwndYQ47_statForm::fitWidth() {
  // The window's width, or wider when its labels need more in the font shown: the captions keep their whole
  // text when a value (the bold reset cause) comes in wider than the column had.
  layout()->invalidate();
  // The minimum size has to be worked out now, for the texts just set; otherwise the next line
  // could measure the old ones.
  layout()->activate();
  // Labels needing 340 pixels in the narrow form give 340, not 313; the maximum is taken anew at
  // each call, so the window can shrink back.
  setFixedWidth(std::max(m_hdlc ? kWideWidth : kNarrowWidth, layout()->minimumSize().width()));
}

void TwndYQ47_statForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Spontaneous shows come from the window system, such as a restore after minimizing, and keep
  // the figures.
  if (!e->spontaneous()) FormShow();
}

void TwndYQ47_statForm::FormShow() {
  for (QLabel* l : {KmemTotal, KmemFree, KmemUsed, KmemUsedMax, Used_p, UsedMax_p, lblRestart, lblSoftRestart, lblMcucsr})
    l->clear();
  for (QLabel* l : m_hdlcLabels) l->clear();
  bar_Used->setValue(0);
}

void TwndYQ47_statForm::showStatistics(std::span<const std::uint8_t> reply) {
  const auto s = decodeStatistics(reply, m_hdlc);
  // A reply that does not decode leaves the last figures standing.
  if (!s) return;
  const StatisticsFigures f = statisticsFigures(*s);
  KmemTotal->setText(QString::number(f.total));
  KmemFree->setText(QString::number(f.free));
  KmemUsed->setText(QString::number(f.used));
  KmemUsedMax->setText(QString::number(f.usedMax));
  bar_Used->setValue(f.barUsed);
  // Read back from the bar, which ignores a value outside 0..100, so the number agrees with what
  // is drawn.
  Used_p->setText(QString::number(bar_Used->value()));
  // With no figure for the maximum the bar, and the label read from it, keep their last value.
  if (f.barUsedMax) bar_UsedMax->setValue(*f.barUsedMax);
  UsedMax_p->setText(QString::number(bar_UsedMax->value()));
  lblRestart->setText(QString::number(s->restarts));
  lblSoftRestart->setText(QString::number(s->softRestarts));
  lblMcucsr->setText(QString::fromStdString(resetCauseText(*s, m_causeBits)));
  if (m_hdlc)
    for (std::size_t i = 0; i < 16; ++i) m_hdlcLabels[i]->setText(QString::number(s->hdlc[i]));
  fitWidth();
}

void TwndYQ47_statForm::btn1Click() {
  // Below operator level the press ends here and nothing is sent.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  const std::uint8_t q[] = {0x01, 0x19};
  // Sent three times without waiting for an answer.
  for (int i = 0; i < 3; ++i) sendToDevice(this, m_address, kRackPort, q);
}

}  // namespace devices::rack
