/*
 * Builds a grid of four stream columns and refreshes it from the counter sets handed to
 * showCounters. openFor has to come first: it remembers the link, shows the window and starts the
 * error reception that closeEvent later stops. The reset button asks for confirmation and sends
 * its request through the same link. The family given at construction decides the column headings,
 * the indicators hidden on 2xE1 boards and whether the mapper labels exist; a null m_label1 marks
 * their absence.
 */
#include "devices/e1_board/TLYS_FormErr.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/e1_board/lys_variants.h"

namespace devices::lys {

namespace {
void paint(QLabel* l, bool alarm) {
  l->setStyleSheet(alarm ? "background-color: #FF0000" : "background-color: #008000");
}
}  // namespace

// A new indicator starts green, so a window that has had no data yet shows no alarm.
QLabel* TLYS_FormErr::indicator(const QString& name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setFixedSize(14, 14);
  paint(l, false);
  return l;
}

TLYS_FormErr::TLYS_FormErr(Family family, QWidget* parent) : QWidget(parent, Qt::Window), m_family(family) {
  setObjectName(family == Family::FourE1 ? "TLYS_FormErr" : "TFormErr62");
  setWindowTitle("Ошибки");
  auto* top = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  top->addLayout(g);
  const QStringList heads = family == Family::FourE1 ? QStringList{"1E1", "2E1", "3E1", "4E1"}
                                                     : QStringList{"1E1", "1ИКМ-15", "2ИКМ-15", "2E1"};
  for (int n = 0; n < 4; ++n) g->addWidget(new QLabel(heads[n], this), 0, n + 1, Qt::AlignCenter);
  int row = 1;
  // Both row builders share `row` and advance it, so the order of the calls below is the order on
  // screen. Object names count from 1: the label at index 0 of the ES row is "ES1".
  auto counterRow = [&](const char* caption, const char* prefix, std::array<QLabel*, 4>& out, const char* init) {
    g->addWidget(new QLabel(caption, this), row, 0);
    for (int n = 0; n < 4; ++n) {
      out[std::size_t(n)] = new QLabel(init, this);
      out[std::size_t(n)]->setObjectName(QString("%1%2").arg(prefix).arg(n + 1));
      g->addWidget(out[std::size_t(n)], row, n + 1, Qt::AlignCenter);
    }
    ++row;
  };
  counterRow("ES", "ES", m_es, "0");
  counterRow("SES", "SES", m_ses, "0");
  counterRow("US", "US", m_us, "0");
  counterRow("ESR", "ESR", m_esr, "9.9E-9");
  auto indicatorRow = [&](const char* caption, const char* prefix, std::array<QLabel*, 4>& out, bool ikmHidden) {
    g->addWidget(new QLabel(caption, this), row, 0);
    for (int n = 0; n < 4; ++n) {
      out[std::size_t(n)] = indicator(QString("%1%2").arg(prefix).arg(n + 1), this);
      g->addWidget(out[std::size_t(n)], row, n + 1, Qt::AlignCenter);
      // On 2xE1 boards columns 1 and 2 are the ИКМ-15 streams; rows passed with ikmHidden keep the
      // labels there but hide them, so showCounters can still paint all four without a null check.
      if (ikmHidden && m_family == Family::TwoE1 && (n == 1 || n == 2)) out[std::size_t(n)]->hide();
    }
    ++row;
  };
  indicatorRow("LOS-потеря сигнала", "LOS", m_los, true);
  indicatorRow("LOF-потеря цикла", "LOF", m_lof, false);
  indicatorRow("потеря сверхцикла", "MultFrame", m_mult, true);
  indicatorRow("авария цикла дальнего конца", "FrameF", m_frameF, false);
  indicatorRow("авария св. цикла дальн. конца", "MultiFrameF", m_multF, true);
  indicatorRow("ошибка CRC/цикл. синх.", "CRC", m_crc, true);
  indicatorRow("ошибка CRC/цикл. синх. дальнего конца", "CRCF", m_crcF, true);
  indicatorRow("проскальзывание", "Slide", m_slide, false);
  g->addWidget(new QLabel("Время наблюдения", this), row, 0);
  m_time = new QLabel(this);
  m_time->setObjectName("time");
  g->addWidget(m_time, row, 1, 1, 4);
  ++row;
  if (family == Family::FourE1) {
    m_label1 = new QLabel("Маппер 0 :", this);
    m_label1->setObjectName("Label1");
    m_label4 = new QLabel("0", this);
    m_label4->setObjectName("Label4");
    m_label2 = new QLabel("Маппер 1 :", this);
    m_label2->setObjectName("Label2");
    m_label5 = new QLabel("0", this);
    m_label5->setObjectName("Label5");
    g->addWidget(m_label1, row, 0);
    g->addWidget(m_label4, row, 1);
    g->addWidget(m_label2, row, 2);
    g->addWidget(m_label5, row, 3);
  }
  auto* reset = new QPushButton("Сброс", this);
  reset->setObjectName("Button1");
  connect(reset, &QPushButton::clicked, this, [this] { Button1Click(); });
  top->addWidget(reset);
  m_status = new QStatusBar(this);
  m_status->setObjectName("StatusBar1");
  m_status->setSizeGripEnabled(false);
  top->addWidget(m_status);
  // The size is fixed while the mapper labels still count in the layout, so their later appearance
  // needs no resize.
  setFixedSize(sizeHint());
}

// Hides the mapper labels at each show, so values from an earlier session stay out of sight until
// showCounters gets a set that carries mapper values.
void TLYS_FormErr::showEvent(QShowEvent* e) {
  if (m_label1) {
    for (QLabel* l : {m_label1, m_label2, m_label4, m_label5}) l->hide();
  }
  QWidget::showEvent(e);
}

// Stores the link before anything else, since the reset button and closeEvent work through it.
// Reception starts last, when the window is already up. The link is kept by pointer and must
// outlive its use here.
void TLYS_FormErr::openFor(LysLink& link, std::uint16_t variantCode, const std::string& name,
                           const common::Addr4& address) {
  m_link = &link;
  const std::string caption = errorWindowCaption(variantCode, m_family == Family::FourE1);
  setWindowTitle(QString::fromStdString(boardCaption(caption, name, address)));
  show();
  raise();
  activateWindow();
  link.StartErrorReception();
}

// Repaints the window from one counter set; index i is the same stream in all the arrays and in
// the grid columns.
void TLYS_FormErr::showCounters(const LysErrorCounters& c) {
  for (std::size_t i = 0; i < 4; ++i) {
    paint(m_crc[i], c.crc[i]);
    paint(m_los[i], c.los[i]);
    paint(m_lof[i], c.lof[i]);
    paint(m_crcF[i], c.crcFar[i]);
    paint(m_multF[i], c.multiFrameFar[i]);
    paint(m_mult[i], c.multFrame[i]);
    paint(m_slide[i], c.slide[i]);
    m_es[i]->setText(QString::number(c.es[i]));
    m_ses[i]->setText(QString::number(c.ses[i]));
    m_us[i]->setText(QString::number(c.us[i]));
    // The ratio is taken over the observation time less the stream's US count: 100 observed with
    // 10 US gives a base of 90. An empty result leaves the previous text standing.
    const std::string esr = esrText(c.es[i], c.observation() - c.us[i]);
    if (!esr.empty()) m_esr[i]->setText(QString::fromStdString(esr));
  }
  m_time->setText(QString::fromStdString(observationText(c)));
  // A set without mapper values leaves the labels as they are, hidden or showing the last numbers
  // received.
  if (m_label1 && c.hasMapperValues) {
    for (QLabel* l : {m_label1, m_label2, m_label4, m_label5}) l->show();
    m_label4->setText(QString::number(c.mapper0));
    m_label5->setText(QString::number(c.mapper1));
  }
}

void TLYS_FormErr::setStatus(const QString& text) { m_status->showMessage(text); }
QString TLYS_FormErr::statusText() const { return m_status->currentMessage(); }

// Does nothing before openFor has set a link or when the user's access level check fails. A set
// confirmReset replaces the message box entirely, so no modal dialog opens then.
void TLYS_FormErr::Button1Click() {
  if (!m_link || !app::CheckAccessLevel(1)) return;
  const bool ok = confirmReset ? confirmReset()
                               : QMessageBox::warning(this, "", "Сбросить ошибки ?", QMessageBox::Ok | QMessageBox::Cancel) ==
                                     QMessageBox::Ok;
  if (ok) m_link->RequestErrorReset();
}

// Stops reception before the window goes; m_link stays set, and a window that was never opened for
// a board has nothing to stop.
void TLYS_FormErr::closeEvent(QCloseEvent* e) {
  if (m_link) m_link->StopErrorReception();
  QWidget::closeEvent(e);
}

}  // namespace devices::lys
