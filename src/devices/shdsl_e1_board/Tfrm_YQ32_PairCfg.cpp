// The ЯЧ-32 pair group editor.
#include "devices/shdsl_e1_board/Tfrm_YQ32_PairCfg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "common/device_names.h"

namespace devices::yq32 {

namespace {

// Runs the modal editor for the two lines of one pair group, with m_rules holding the edited state
// and the widgets just showing it. An edit in a widget goes to m_rules, and sync() then rewrites
// the widgets from the rules, because one change can alter what the other controls show or allow.
// Tag has to be set before SetPairRecords(), which uses it to pick the two records, and the image
// copy must be in place before the dialog is shown, when FormShow() loads the rules. OK encodes
// the rules into m_out, which GetPairRecords() returns, while cancelling leaves m_out as it was.
template <class W>
W* namedTfrmYQ32PairCfg(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// The owner becomes the Qt parent and deletes the label, so the raw pointers kept by the dialog
// need no cleanup.
QLabel* labelTfrmYQ32PairCfg(QWidget* owner, const QString& name, const QString& textTfrmYQ32PairCfg = {}) {
  return namedTfrmYQ32PairCfg(new QLabel(textTfrmYQ32PairCfg, owner), name);
}

QCheckBox* check(QWidget* owner, const QString& name, const QString& textTfrmYQ32PairCfg = {}) {
  return namedTfrmYQ32PairCfg(new QCheckBox(textTfrmYQ32PairCfg, owner), name);
}

// Window-system colour values are blue-green-red.
QColor bgr(unsigned v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

// One colour per stream of the group, in blue-green-red order: green, red, blue and yellow. For
// example 0x5B5BFF has its low byte FF as red, so it is the red one.
const unsigned kTfrmYQ32PairCfgStreamColours[4] = {0x65FF65, 0x5B5BFF, 0xFF8C65, 0x65FFFF};
constexpr int kDiagramWidth = 254, kDiagramHeight = 14;

}  // namespace

// Builds the fixed widget tree and the connections. Texts that depend on the pair or stream
// numbers stay blank here, since those numbers are known only after FormShow() has loaded the
// rules.
Tfrm_YQ32_PairCfg::Tfrm_YQ32_PairCfg(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_YQ32_PairCfg");
  setModal(true);
  auto* root = new QVBoxLayout(this);
  auto* modeBox = namedTfrmYQ32PairCfg(new QGroupBox(" Режим ", this), "grpMode");
  auto* sourceBox = namedTfrmYQ32PairCfg(new QGroupBox(" Внутренние потоки E1 и Ethernet ", this), "grpSources");
  auto* rateBox = namedTfrmYQ32PairCfg(new QGroupBox(" Количество каналов ", this), "grpSpeed");
  auto* diagramBox = namedTfrmYQ32PairCfg(new QWidget(this), "Panel_Ind");
  auto* blockBox = namedTfrmYQ32PairCfg(new QGroupBox(" Блокировка линий ", this), "grpBlock");
  // The grid installs itself on the box through its parent argument. buildLine() fetches it back
  // with layout() and an unchecked static_cast, so each box must have its QGridLayout before the
  // buildLine() loop runs.
  new QGridLayout(modeBox);
  auto* srcGrid = new QGridLayout(sourceBox);
  auto* sources = namedTfrmYQ32PairCfg(new QWidget(sourceBox), "Panel_Sources");
  auto* srcInner = new QGridLayout(sources);
  srcGrid->addWidget(sources, 0, 0);
  // Stream headings take columns 1 to 4 of row 0 and Eth takes column 5; buildLine() places its
  // checkboxes in the same columns of rows 1 and 2.
  for (int k = 0; k < 4; ++k) {
    m_streamLabels[std::size_t(k)] = labelTfrmYQ32PairCfg(sources, QString("Label%1").arg(10 + k));
    srcInner->addWidget(m_streamLabels[std::size_t(k)], 0, 1 + k);
  }
  srcInner->addWidget(new QLabel("Eth", sources), 0, 5);
  new QGridLayout(rateBox);
  new QGridLayout(diagramBox);
  new QGridLayout(blockBox);
  for (int i = 0; i < 2; ++i) buildLine(i, modeBox, sources, rateBox, diagramBox, blockBox);

  auto* rateGrid = static_cast<QGridLayout*>(rateBox->layout());
  Label27 = labelTfrmYQ32PairCfg(rateBox, "Label27", "TCPAM");
  Check_unlink = check(rateBox, "Check_unlink", "Независимая установка");
  // Rows 0 to 3 of this grid are filled per line by buildLine(), so the controls shared by both
  // lines start at row 4.
  rateGrid->addWidget(Label27, 4, 0);
  rateGrid->addWidget(Check_unlink, 5, 0, 1, 2);
  chkIndepPairs = check(this, "chkIndepPairs", "Независимые пары");
  chCompability = check(this, "chCompability", "Совместимость с ЯЧ-29 (2E1\\Eth)");
  root->addWidget(modeBox);
  root->addWidget(chCompability);
  root->addWidget(chkIndepPairs);
  root->addWidget(sourceBox);
  root->addWidget(rateBox);
  root->addWidget(diagramBox);
  root->addWidget(blockBox);
  auto* buttons = new QHBoxLayout();
  Button1 = namedTfrmYQ32PairCfg(new QPushButton("Ok", this), "Button1");
  Button2 = namedTfrmYQ32PairCfg(new QPushButton("Отмена", this), "Button2");
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  root->addLayout(buttons);

  // The checkboxes report through clicked, which Qt emits for user action but not for
  // setChecked(). That lets sync() set them without calling back into the rules.
  connect(Check_unlink, &QCheckBox::clicked, this, [this](bool c) {
    m_rules.setUnlink(c);
    sync();
  });
  connect(chkIndepPairs, &QCheckBox::clicked, this, [this](bool c) {
    m_rules.setIndependent(c);
    sync();
  });
  connect(chCompability, &QCheckBox::clicked, this, [this](bool c) {
    m_rules.setCompatibility(c);
    sync();
  });
  connect(Button1, &QPushButton::clicked, this, &Tfrm_YQ32_PairCfg::Button1Click);
  // Closes with result 2, distinct from the 1 of OK, and does not touch m_out.
  connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
}

// Creates the widgets of one line, stores them in m_ui[i] and wires them to m_rules with i
// captured by value. Index 0 gets the object name suffix A and index 1 gets B; the line numbers
// the user sees are set later by FormShow().
QWidget* Tfrm_YQ32_PairCfg::buildLine(int i, QWidget* modeBox, QWidget* sources, QWidget* rateBox,
                                      QWidget* diagramBox, QWidget* blockBox) {
  LineUi& u = m_ui[std::size_t(i)];
  const QString X = i == 0 ? "A" : "B";
  // Mode.
  auto* modeGrid = static_cast<QGridLayout*>(modeBox->layout());
  u.name = labelTfrmYQ32PairCfg(modeBox, i == 0 ? "Label15" : "Label23");
  u.lt = namedTfrmYQ32PairCfg(new QRadioButton("LT", modeBox), "LT_" + X);
  u.nt = namedTfrmYQ32PairCfg(new QRadioButton("NT", modeBox), "NT_" + X);
  // The radio buttons of both lines share modeBox as parent, and Qt makes sibling radio buttons
  // exclusive by default. A group per line keeps LT/NT of one line from clearing the choice of the
  // other.
  auto* group = new QButtonGroup(modeBox);
  group->addButton(u.lt);
  group->addButton(u.nt);
  modeGrid->addWidget(u.name, 0, i);
  modeGrid->addWidget(u.lt, 1, i);
  modeGrid->addWidget(u.nt, 2, i);
  connect(u.lt, &QRadioButton::clicked, this, [this, i] {
    m_rules.clickLt(i);
    sync();
  });
  connect(u.nt, &QRadioButton::clicked, this, [this, i] {
    m_rules.clickNt(i);
    sync();
  });
  // Sources.
  auto* srcGrid = static_cast<QGridLayout*>(sources->layout());
  // FormShow() finds this label by its object name to set the text, so the name must stay the same
  // in both places. The same holds for lbRateName below.
  srcGrid->addWidget(labelTfrmYQ32PairCfg(sources, QString("lbSrcName%1").arg(X)), 1 + i, 0);
  for (int k = 0; k < 4; ++k) {
    QCheckBox* b = check(sources, QString("Line%1_E1_%2").arg(X).arg(k + 1));
    u.e1[std::size_t(k)] = b;
    srcGrid->addWidget(b, 1 + i, 1 + k);
    connect(b, &QCheckBox::clicked, this, [this, i, k](bool c) {
      m_rules.clickSource(i, k, c);
      sync();
    });
  }
  u.eth = check(sources, QString("Line%1_Eth").arg(X));
  srcGrid->addWidget(u.eth, 1 + i, 5);
  connect(u.eth, &QCheckBox::clicked, this, [this, i](bool c) {
    m_rules.setEth(i, c);
    sync();
  });
  u.noSources = labelTfrmYQ32PairCfg(sources, i == 0 ? "Label18" : "Label20", "Определяются LT");
  srcGrid->addWidget(u.noSources, 1 + i, 6);
  // Rate and line code.
  auto* rateGrid = static_cast<QGridLayout*>(rateBox->layout());
  u.pnSpeed = namedTfrmYQ32PairCfg(new QWidget(rateBox), "pnSpeed_" + X);
  auto* sl = new QHBoxLayout(u.pnSpeed);
  sl->setContentsMargins(0, 0, 0, 0);
  u.speed = namedTfrmYQ32PairCfg(new QScrollBar(Qt::Horizontal, u.pnSpeed), "Speed_" + X);
  // These are starting limits. sync() replaces the upper one with the maximum given by the rules,
  // while the lower limit of 3 channels stays.
  u.speed->setRange(3, 88);
  u.speed->setMinimumWidth(160);
  u.ch = labelTfrmYQ32PairCfg(u.pnSpeed, QString("Line_%1_ch").arg(X));
  u.kbit = labelTfrmYQ32PairCfg(u.pnSpeed, QString("Line_%1_speed").arg(X));
  sl->addWidget(u.speed);
  sl->addWidget(u.ch);
  sl->addWidget(new QLabel("( ", u.pnSpeed));
  sl->addWidget(u.kbit);
  sl->addWidget(new QLabel("Кбит )", u.pnSpeed));
  // Unlike clicked, valueChanged also fires when sync() sets the maximum or the value. Without the
  // m_syncing test a half-finished refresh would write back into the rules and start sync() again.
  connect(u.speed, &QScrollBar::valueChanged, this, [this, i](int v) {
    if (m_syncing) return;
    m_rules.setSpeed(i, v);
    sync();
  });
  u.pnAsLt = namedTfrmYQ32PairCfg(new QWidget(rateBox), "pnSpeed_As_LT_" + X);
  auto* al = new QHBoxLayout(u.pnAsLt);
  al->setContentsMargins(0, 0, 0, 0);
  u.asLt = check(u.pnAsLt, "Speed_as_LT_" + X, "определяется LT");
  al->addWidget(u.asLt);
  connect(u.asLt, &QCheckBox::clicked, this, [this, i](bool c) {
    m_rules.setAsLt(i, c);
    sync();
  });
  u.pnPam = namedTfrmYQ32PairCfg(new QWidget(rateBox), "pnTCPAM_" + X);
  auto* pl = new QHBoxLayout(u.pnPam);
  pl->setContentsMargins(0, 0, 0, 0);
  static const int kPam[4] = {16, 32, 64, 128};
  for (int c = 0; c < 4; ++c) {
    QCheckBox* b = check(u.pnPam, QString("TCPAM_%1_%2").arg(kPam[c]).arg(X), QString::number(kPam[c]));
    u.pam[std::size_t(c)] = b;
    pl->addWidget(b);
    // The rules receive the index c from 0 to 3, not the number on the checkbox: ticking 64 passes
    // 2.
    connect(b, &QCheckBox::clicked, this, [this, i, c](bool on) {
      m_rules.clickPam(i, c, on);
      sync();
    });
  }
  rateGrid->addWidget(labelTfrmYQ32PairCfg(rateBox, QString("lbRateName%1").arg(X)), 0, i);
  rateGrid->addWidget(u.pnSpeed, 1, i);
  rateGrid->addWidget(u.pnAsLt, 2, i);
  rateGrid->addWidget(u.pnPam, 3, i);
  // Diagram.
  auto* dg = static_cast<QGridLayout*>(diagramBox->layout());
  u.diagramName = labelTfrmYQ32PairCfg(diagramBox, i == 0 ? "Label28" : "Label29");
  u.image = labelTfrmYQ32PairCfg(diagramBox, i == 0 ? "Image1" : "Image2");
  u.image->setFixedSize(kDiagramWidth, kDiagramHeight);
  dg->addWidget(u.diagramName, i * 2, 0);
  // Each line uses two grid rows, the bar on row i * 2 and the counts below it, so the lines
  // occupy rows 0 to 1 and 2 to 3. The bar spans columns 1 to 12.
  dg->addWidget(u.image, i * 2, 1, 1, 12);
  for (int k = 0; k < 4; ++k) {
    u.cap[std::size_t(k)] = labelTfrmYQ32PairCfg(diagramBox, QString("Line%1_%2E1_cap").arg(X).arg(k + 1), QString("%1 E1:").arg(k + 1));
    u.chans[std::size_t(k)] = labelTfrmYQ32PairCfg(diagramBox, QString("Line%1_%2E1_chans").arg(X).arg(k + 1));
    u.add[std::size_t(k)] = namedTfrmYQ32PairCfg(new QPushButton("+", diagramBox), QString("E1_%1%2_add").arg(k + 1).arg(X));
    u.add[std::size_t(k)]->setFixedWidth(22);
    // Each stream takes three columns for caption, count and plus button, so k = 2 uses columns 6,
    // 7 and 8. Four streams fill 0 to 11, which leaves 12 and 13 for Eth.
    dg->addWidget(u.cap[std::size_t(k)], i * 2 + 1, k * 3);
    dg->addWidget(u.chans[std::size_t(k)], i * 2 + 1, k * 3 + 1);
    dg->addWidget(u.add[std::size_t(k)], i * 2 + 1, k * 3 + 2);
    connect(u.add[std::size_t(k)], &QPushButton::clicked, this, [this, i, k] {
      m_rules.plus(i, k);
      sync();
    });
  }
  u.ethCap = labelTfrmYQ32PairCfg(diagramBox, QString("Line%1_Eth_cap").arg(X), "Eth");
  u.ethChans = labelTfrmYQ32PairCfg(diagramBox, QString("Line%1_Eth_chans").arg(X));
  dg->addWidget(u.ethCap, i * 2 + 1, 12);
  dg->addWidget(u.ethChans, i * 2 + 1, 13);
  u.pnEth = namedTfrmYQ32PairCfg(new QWidget(diagramBox), QString("pnEth%1").arg(i + 1));
  auto* el = new QHBoxLayout(u.pnEth);
  el->setContentsMargins(0, 0, 0, 0);
  u.lbEth = labelTfrmYQ32PairCfg(u.pnEth, QString("lbEth%1").arg(i + 1));
  u.ethSum = labelTfrmYQ32PairCfg(u.pnEth, QString("Eth_chans%1").arg(i + 1));
  u.ethSpeed = labelTfrmYQ32PairCfg(u.pnEth, QString("Eth_speed%1").arg(i + 1));
  el->addWidget(u.lbEth);
  el->addWidget(u.ethSum);
  el->addWidget(u.ethSpeed);
  // The Ethernet totals share row 4, line A in columns 0 to 6 and line B in columns 7 to 13.
  dg->addWidget(u.pnEth, 4, i * 7, 1, 7);
  // Blocking.
  auto* bg = static_cast<QGridLayout*>(blockBox->layout());
  u.block = check(blockBox, QString("Line%1_Block").arg(X), QString("Блокировка %1").arg(i + 1));
  u.byLt = labelTfrmYQ32PairCfg(blockBox, QString("block_%1_by_LT").arg(X));
  bg->addWidget(u.block, 0, i);
  bg->addWidget(u.byLt, 1, i);
  connect(u.block, &QCheckBox::clicked, this, [this, i](bool c) {
    m_rules.setBlock(i, c);
    sync();
  });
  return nullptr;
}

// Takes the records of the group out of the image: with Tag 3, m_a is read from record 3 and m_b
// from record 2. Tag must therefore be at least 1 and already set. The records reach the rules at
// the next FormShow().
void Tfrm_YQ32_PairCfg::SetPairRecords(const ConfigImage& image) {
  m_a = PairRecord::read(image.data() + std::size_t(Tag) * kPairRecordSize);
  m_b = PairRecord::read(image.data() + std::size_t(Tag - 1) * kPairRecordSize);
}

// The bytes are written by Button1Click(), so read them after the dialog has closed with result 1.
std::array<std::uint8_t, 2 * kPairRecordSize> Tfrm_YQ32_PairCfg::GetPairRecords() const { return m_out; }

void Tfrm_YQ32_PairCfg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored. Reloading on those would throw away the edits in progress.
  if (!event->spontaneous()) FormShow();
}

// Starts a new editing session from m_a, m_b and ImageCopy, replacing whatever state the rules
// held from an earlier showing.
void Tfrm_YQ32_PairCfg::FormShow() {
  QString caption = "Конфигурация пар платы ";
  if (Board) {
    caption += QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceDisplayName(*Board)));
    const auto& a = Board->net_address;
    caption += QString(", адрес [%1.%2.%3.%4]").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  }
  setWindowTitle(caption);
  std::array<int, 4> sizes{};
  const int s0 = firstSectionOfTag(Tag);
  // Collects byte 20 from each of four consecutive E1 sections, starting at the first section of
  // this group, as the stream sizes handed to the rules.
  for (int k = 0; k < 4; ++k) sizes[std::size_t(k)] = ImageCopy[kE1Base + std::size_t(s0 + k) * kE1SectionSize + 20];
  // Must come before the texts below, because pairNumber() and firstStream() are asked of the
  // loaded rules.
  m_rules.load(Tag, m_a, m_b, sizes);
  for (int i = 0; i < 2; ++i) {
    LineUi& u = m_ui[std::size_t(i)];
    const QString name = "Линия " + QString::number(m_rules.pairNumber(i));
    u.name->setText(name);
    u.diagramName->setText(name);
    findChild<QLabel*>(QString("lbSrcName%1").arg(i == 0 ? "A" : "B"))->setText(name);
    findChild<QLabel*>(QString("lbRateName%1").arg(i == 0 ? "A" : "B"))->setText(name);
    u.byLt->setText(QString::number(m_rules.pairNumber(i)) + ": Определяется LT");
  }
  for (int k = 0; k < 4; ++k) m_streamLabels[std::size_t(k)]->setText(QString::number(m_rules.firstStream() + k));
  sync();
}

// Copies the whole state of m_rules to the widgets and redraws both diagrams. It runs after
// loading and after each edit, so a new control needs its state set here as well as a handler that
// changes the rules.
void Tfrm_YQ32_PairCfg::sync() {
  m_syncing = true;
  const auto& R = m_rules;
  // Holds back repainting until the refresh is complete, so intermediate states do not flicker.
  setUpdatesEnabled(false);
  chCompability->setChecked(R.compatibility());
  chkIndepPairs->setChecked(R.independent());
  chkIndepPairs->setVisible(R.independentVisible());
  chkIndepPairs->setEnabled(R.independentEnabled());
  chkIndepPairs->setText(R.independentIsYash62() ? "Поддержка блока ЯШ-62" : "Независимые пары");
  Check_unlink->setChecked(R.unlink());
  Check_unlink->setVisible(R.unlinkVisible());
  Label27->setVisible(R.pamLabelVisible());
  int ethSum = 0;
  for (int i = 0; i < 2; ++i) {
    const auto& l = R.line(i);
    LineUi& u = m_ui[std::size_t(i)];
    u.lt->setChecked(l.lt);
    // Both calls are needed: an exclusive group ignores unchecking its checked button, so a change
    // from LT to NT happens when NT is checked.
    u.nt->setChecked(!l.lt);
    // The maximum goes first, since a scroll bar clamps its value: with an old maximum of 36,
    // setting 60 before raising the limit would leave 36.
    u.speed->setMaximum(R.maximum());
    u.speed->setValue(l.speed);
    u.ch->setText(QString::number(l.speed));
    // One channel is 64 kbit/s, so 36 channels show as 2304.
    u.kbit->setText(QString::number(l.speed * 64));
    u.pnSpeed->setVisible(l.speedPanel);
    u.pnAsLt->setVisible(l.asLtPanel);
    u.asLt->setChecked(l.asLt);
    u.asLt->setEnabled(l.asLtEnabled);
    u.pnPam->setVisible(l.pamPanel);
    for (std::size_t c = 0; c < 4; ++c) {
      u.pam[c]->setChecked(l.pam[c]);
      u.pam[c]->setEnabled(l.pamEnabled[c]);
      u.pam[c]->setVisible(l.pamVisible[c]);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      u.e1[k]->setChecked(l.e1[k]);
      u.e1[k]->setEnabled(l.e1Enabled[k]);
      u.e1[k]->setVisible(l.sourcesVisible);
      // A stream's caption and count appear when the line has a diagram and the stream is ticked
      // for it; the plus button follows its own rule.
      const bool carried = l.diagram && l.e1[k];
      u.cap[k]->setVisible(carried);
      u.chans[k]->setVisible(carried);
      u.chans[k]->setText(QString::number(l.count[k]));
      u.add[k]->setVisible(R.plusVisible(int(k)));
    }
    u.eth->setChecked(l.eth);
    u.eth->setVisible(l.sourcesVisible);
    u.noSources->setVisible(!l.lt);
    u.block->setChecked(l.block);
    u.block->setEnabled(l.blockEnabled);
    u.block->setVisible(l.blockVisible);
    u.byLt->setVisible(!l.blockVisible);
    u.diagramName->setVisible(l.diagram);
    u.image->setVisible(l.diagram);
    const bool ethShown = l.eth && l.sourcesVisible;
    u.ethCap->setVisible(l.diagram && ethShown);
    u.ethChans->setVisible(l.diagram && ethShown);
    u.ethChans->setText(QString::number(l.ethChannels));
    ethSum += l.ethChannels;
    drawDiagram(i);
  }
  const bool anyEth = R.line(0).eth || R.line(1).eth;
  // When the pairs are not independent, Ethernet is shown as one total in the first line's panel
  // and the second panel is hidden. Lines with 10 and 6 Ethernet channels give 16 and 1024 kbit/s.
  if (!R.independent()) {
    LineUi& u = m_ui[0];
    u.pnEth->setVisible(anyEth);
    u.lbEth->setText("Eth");
    m_ui[0].ethCap->setText("Eth");
    m_ui[1].ethCap->setText("Eth");
    u.ethSum->setText(QString::number(ethSum));
    u.ethSpeed->setText(QString::number(ethSum * 64));
    m_ui[1].pnEth->setVisible(false);
  } else {
    // Independent pairs each show their own channels and rate, captioned with the pair number.
    // Both branches set the captions because the mode can be switched while the dialog is open.
    for (int i = 0; i < 2; ++i) {
      LineUi& u = m_ui[std::size_t(i)];
      const auto& l = R.line(i);
      const QString cap = "Eth " + QString::number(R.pairNumber(i));
      u.pnEth->setVisible(l.eth);
      u.lbEth->setText(cap);
      u.ethCap->setText(cap);
      u.ethSum->setText(QString::number(l.ethChannels));
      u.ethSpeed->setText(QString::number(l.ethChannels * 64));
    }
  }
  setUpdatesEnabled(true);
  m_syncing = false;
}

// Paints the line's capacity as a bar: ticked streams from the left in order, then Ethernet, with
// the part beyond the line's speed in grey.
void Tfrm_YQ32_PairCfg::drawDiagram(int i) {
  const auto& l = m_rules.line(i);
  QPixmap pm(kDiagramWidth, kDiagramHeight);
  pm.fill(palette().color(QPalette::Button));
  QPainter p(&pm);
  // Maps channels to the 252 pixels inside the border, so the maximum must not be zero. With a
  // maximum of 36 the scale is 7, and channel 10 starts at x = 71.
  const double scale = double(kDiagramWidth - 2) / m_rules.maximum();
  auto x = [&](int channels) { return 1 + int(channels * scale); };
  // Both corners of this QRect are inclusive. At full speed the left edge becomes 253 and the
  // right stays 252, which is an empty rectangle, so no grey is drawn.
  p.fillRect(QRect(QPoint(x(l.speed), 1), QPoint(kDiagramWidth - 2, kDiagramHeight - 2)), bgr(0xA4A0A0));
  int at = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (!l.e1[k] || l.count[k] == 0) continue;
    // Ending one pixel before the next start keeps neighbours from overlapping. With a maximum of
    // 36, streams of 10 and 8 channels cover x 1 to 70 and 71 to 126.
    p.fillRect(QRect(QPoint(x(at), 1), QPoint(x(at + l.count[k]) - 1, kDiagramHeight - 2)), bgr(kTfrmYQ32PairCfgStreamColours[k]));
    at += l.count[k];
  }
  if (l.eth && l.ethChannels > 0)
    p.fillRect(QRect(QPoint(x(at), 1), QPoint(x(at + l.ethChannels) - 1, kDiagramHeight - 2)), bgr(0xFFFF00));
  p.setPen(Qt::black);
  // drawRect() covers one pixel more than the given width and height, hence the minus one to keep
  // the frame inside the pixmap.
  p.drawRect(0, 0, kDiagramWidth - 1, kDiagramHeight - 1);
  // Painting has to finish before the label takes the pixmap.
  p.end();
  m_ui[std::size_t(i)].image->setPixmap(pm);
}

// Encodes the rules into m_out, first record at offset 0 and second right after it, before done(1)
// ends the dialog, so the caller finds the new bytes once it returns.
void Tfrm_YQ32_PairCfg::Button1Click() {
  const auto recs = m_rules.build();
  recs[0].write(m_out.data());
  recs[1].write(m_out.data() + kPairRecordSize);
  done(1);
}

}  // namespace devices::yq32
