// The DSL unit dialog.
#include "devices/channel_block/TYW_wndYW065_Cfg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "devices/channel_block/TYW_wndYW065_E1.h"
#include "devices/channel_block/yw_cell_painter.h"
#include "devices/channel_block/yw_ui.h"

namespace devices::yw {

namespace {
// Colours of the captions "E1: " of the two lines and of the Ethernet part (the bars' colours).
const QColor kE1A(0x65, 0x8C, 0xFF), kE1B(0xFF, 0xFF, 0x65), kEth(Qt::cyan), kUnused(0xA0, 0xA0, 0xA4);

// Button ids follow the item order, so a two-item box answers checkedId() with 0 or 1, and with -1
// while nothing is chosen.
QButtonGroup* radios(QGroupBox* box, const QStringList& items) {
  auto* g = new QButtonGroup(box);
  auto* l = new QHBoxLayout(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(items[i], box);
    g->addButton(r, i);
    l->addWidget(r);
  }
  return g;
}
// Checks the button with this id. An id without a button, such as the -1 that checkedId() gives
// for an empty group, clears the choice instead, so a value taken by readControls() can be put
// back as it was.
void choose(QButtonGroup* g, int id) {
  if (auto* b = g->button(id)) {
    b->setChecked(true);
    return;
  }
  if (auto* c = g->checkedButton()) {
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted around
    // the one call and restored after it.
    g->setExclusive(false);
    c->setChecked(false);
    g->setExclusive(true);
  }
}
// A channel is 64 kbit/s, so 10 channels read "( 640 Кбит/с )".
QString rate(int channels) { return QString::asprintf("( %d Кбит/с )", channels * 64); }
}  // namespace

// The size is fixed, and refresh() computes the spans for the widget's current width and height,
// so a span's coordinates are the widget's own pixels.
YwBandwidthBar::YwBandwidthBar(QColor e1, QWidget* parent) : QWidget(parent), m_e1(e1) { setFixedSize(180, 20); }

void YwBandwidthBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  p.setPen(palette().windowText().color());
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const auto fill = [&](const YwDslBar::Span& s, const QColor& c) {
    // Spans are half-open while a QRect built from two points includes both corners, hence the -1:
    // x0 = 10 and x1 = 20 paint pixels 10 to 19.
    if (!s.empty()) p.fillRect(QRect(QPoint(s.x0, s.y0), QPoint(s.x1 - 1, s.y1 - 1)), c);
  };
  // Where spans overlap the later fill wins: E1 over unused, Ethernet over both.
  fill(m_bar.unused, kUnused);
  fill(m_bar.e1, m_e1);
  fill(m_bar.eth, kEth);
}

TYW_wndYW065_Cfg::TYW_wndYW065_Cfg(QWidget* parent) : QDialog(parent) {
  setObjectName("YW_wndYW065_Cfg");
  setWindowTitle(QStringLiteral("Конфигурация ЯШ-065"));
  m_e1 = new TYW_wndYW065_E1(this);
  // The timeslot dialog writes its selection before it emits accepted, so this refresh already
  // counts the new timeslots in the bar. A cancelled dialog triggers nothing.
  connect(m_e1, &QDialog::accepted, this, [this] { refresh(); });
  auto* l = new QVBoxLayout(this);
  l->setSizeConstraint(QLayout::SetFixedSize);
  chkIndependent = new QCheckBox(QStringLiteral("Пары работают на разные направления"), this);
  chkIndependent->setObjectName("chkIndependent");
  connect(chkIndependent, &QCheckBox::clicked, this, [this](bool on) {
    if (m_filling) return;
    // The controls go into m_view before the rule runs, so that the rule works on what the user
    // sees, and refresh() then shows what it decided. The other handlers keep this order too.
    readControls();
    YwDslIndependentChanged(m_view, on);
    refresh();
  });
  l->addWidget(chkIndependent);
  auto* row = new QHBoxLayout;
  buildLine(A, 0);
  buildLine(B, 1);
  row->addWidget(A.gb);
  row->addWidget(B.gb);
  l->addLayout(row);
  auto* b = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("Применить"), this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOk, &QPushButton::clicked, this, &TYW_wndYW065_Cfg::btnOkClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  b->addStretch();
  b->addWidget(btnOk);
  b->addWidget(btnCancel);
  l->addLayout(b);
}

// Builds the controls of one line and ties them to it: the lambdas capture `line`, 0 for A and 1
// for B, and the handlers find their data through lineOf(). The ids of the two radio groups are
// what readControls() and choose() rely on.
void TYW_wndYW065_Cfg::buildLine(Line& x, int line) {
  const QString n = line == 0 ? "A" : "B";
  x.gb = new QGroupBox(line == 0 ? QStringLiteral(" Линия А ") : QStringLiteral(" Линия B "), this);
  x.gb->setObjectName("gbLine" + n);
  auto* l = new QVBoxLayout(x.gb);
  x.chkDisable = new QCheckBox(line == 0 ? QStringLiteral("Заблокировать линию А") : QStringLiteral("Заблокировать линию B"), x.gb);
  x.chkDisable->setObjectName("chkDisable" + n);
  connect(x.chkDisable, &QCheckBox::clicked, this, [this, line] { lockClick(line); });
  l->addWidget(x.chkDisable);
  x.rgDslMode = new QGroupBox(QStringLiteral("Режим"), x.gb);
  x.rgDslMode->setObjectName("rgDslMode" + n);
  x.mode = radios(x.rgDslMode, {"LT", "NT"});
  connect(x.mode, &QButtonGroup::idClicked, this, [this, line](int id) { modeClick(line, id == 0); });
  l->addWidget(x.rgDslMode);
  x.gbSrc = new QGroupBox(QStringLiteral(" Источники "), x.gb);
  x.gbSrc->setObjectName("gbSrc" + n);
  auto* sl = new QVBoxLayout(x.gbSrc);
  x.pnlSrc = new QWidget(x.gbSrc);
  x.pnlSrc->setObjectName("pnlSrc" + n);
  auto* pl = new QHBoxLayout(x.pnlSrc);
  x.chkE1 = new QCheckBox("E1", x.pnlSrc);
  x.chkE1->setObjectName("chkLine" + n + "_E1");
  x.chkEth = new QCheckBox("Ethernet", x.pnlSrc);
  x.chkEth->setObjectName("chkLine" + n + "_Eth");
  for (auto* c : {x.chkE1, x.chkEth})
    connect(c, &QCheckBox::clicked, this, [this] {
      if (m_filling) return;
      readControls();
      refresh();
    });
  pl->addWidget(x.chkE1);
  pl->addWidget(x.chkEth);
  sl->addWidget(x.pnlSrc);
  l->addWidget(x.gbSrc);
  x.gbStream = new QGroupBox(QStringLiteral("Поток E1"), x.gb);
  x.gbStream->setObjectName("gbStream" + n);
  x.btnSelKI = new QPushButton(QStringLiteral("Настройка потока"), x.gbStream);
  x.btnSelKI->setObjectName("btnSelKI_" + n);
  x.btnSelKI->setIconSize(QSize(16, 16));
  connect(x.btnSelKI, &QPushButton::clicked, this, [this, line] { btnSelKIClick(line); });
  (new QVBoxLayout(x.gbStream))->addWidget(x.btnSelKI);
  l->addWidget(x.gbStream);
  x.gbCount = new QGroupBox(QStringLiteral(" Количество каналов "), x.gb);
  x.gbCount->setObjectName("gbCount" + n);
  auto* cl = new QGridLayout(x.gbCount);
  x.chkSpeed_as_LT = new QCheckBox(QStringLiteral("Определяется LT"), x.gbCount);
  x.chkSpeed_as_LT->setObjectName("chkSpeed_as_LT_" + n);
  connect(x.chkSpeed_as_LT, &QCheckBox::clicked, this, [this] {
    if (m_filling) return;
    readControls();
    refresh();
  });
  cl->addWidget(x.chkSpeed_as_LT, 0, 0, 1, 3);
  x.Speed = new QScrollBar(Qt::Horizontal, x.gbCount);
  x.Speed->setObjectName("Speed_" + n);
  // The range is set before the signal is connected. If it moves the value, speedChange() must not
  // run yet: readControls() would touch controls of both lines that do not exist at this point.
  x.Speed->setRange(kYwDslMinChannels, kYwDslMaxChannels);
  // Unlike clicked, valueChanged is also emitted when code sets the value, so refresh() would come
  // back in here without the m_filling guard.
  connect(x.Speed, &QScrollBar::valueChanged, this, [this, line] { speedChange(line); });
  cl->addWidget(x.Speed, 1, 0, 1, 3);
  x.lblCh = new QLabel(x.gbCount);
  x.lblCh->setObjectName(line == 0 ? "lblLine_A_ch" : "lblLine_B_ch");
  x.lblSpeed = new QLabel(x.gbCount);
  x.lblSpeed->setObjectName("lblLine" + n + "_speed");
  cl->addWidget(x.lblCh, 2, 0);
  cl->addWidget(x.lblSpeed, 2, 1);
  x.imgGraph = new YwBandwidthBar(line == 0 ? kE1A : kE1B, x.gbCount);
  x.imgGraph->setObjectName("imgGraph" + n);
  cl->addWidget(x.imgGraph, 3, 0, 1, 3);
  x.e1Chans = new QLabel(x.gbCount);
  x.e1Chans->setObjectName("Line" + n + "_1E1_chans");
  x.ethChans = new QLabel(x.gbCount);
  x.ethChans->setObjectName("Line" + n + "_Eth_chans");
  x.lblEthChans = new QLabel(x.gbCount);
  x.lblEthChans->setObjectName("lblEth_" + n + "_chans");
  x.lblEthSpeed = new QLabel(x.gbCount);
  x.lblEthSpeed->setObjectName("lblEth" + n + "_speed");
  cl->addWidget(x.e1Chans, 4, 0);
  cl->addWidget(x.ethChans, 4, 1);
  cl->addWidget(x.lblEthChans, 5, 0);
  cl->addWidget(x.lblEthSpeed, 5, 1);
  l->addWidget(x.gbCount);
  x.rgTCPAM = new QGroupBox(QStringLiteral(" Линейный код "), x.gb);
  x.rgTCPAM->setObjectName("rgTCPAM_" + n);
  x.code = radios(x.rgTCPAM, {"TCPAM 16", "TCPAM 32"});
  // A change of line code is only taken into m_view; no rule is applied and nothing is redrawn.
  connect(x.code, &QButtonGroup::idClicked, this, [this] {
    if (!m_filling) readControls();
  });
  l->addWidget(x.rgTCPAM);
  l->addStretch();
}

// While the dialog is visible a second call only raises it and ignores the new arguments, so edits
// under way keep their record. The configuration is held by pointer until btnOkClick() stores into
// it, so it must live at least that long.
void TYW_wndYW065_Cfg::openFor(YwConfigSet& cfg, int position, const YwDslContext& ctx, const QString& caption) {
  if (isVisible()) {
    raise();
    return;
  }
  m_cfg = &cfg;
  // The position indexes dslUnits, so it is forced into 0 to 2: a 5 becomes 2.
  m_position = std::clamp(position, 0, 2);
  setProperty("Tag", m_position);
  m_ctx = ctx;
  setWindowTitle(caption);
  FormShow();
  setModal(true);
  show();
  raise();
}

// Reloads the whole dialog state from the configuration: ports first, then the view, then both
// timeslot selections, and last the controls. Edits left over from a cancelled session are
// overwritten here.
void TYW_wndYW065_Cfg::FormShow() {
  if (!m_cfg) return;
  // The port colours and the timeslot selections below are both taken from m_ports, so the search
  // comes first.
  m_ports.find(*m_cfg);
  // The tag is the index of the line's selection, which runs against the line order: A has 1 and B
  // has 0. btnSelKIClick() reads it back.
  A.btnSelKI->setProperty("Tag", 1);
  B.btnSelKI->setProperty("Tag", 0);
  const auto glyph = [](std::optional<std::uint8_t> port) {
    QPixmap pm(16, 16);
    // A line without a port gets a transparent square.
    pm.fill(port ? ywPortColour(*port) : QColor(Qt::transparent));
    return QIcon(pm);
  };
  A.btnSelKI->setIcon(glyph(m_ports.portA(m_ctx.software)));
  B.btnSelKI->setIcon(glyph(m_ports.portB()));
  const auto& rec = m_cfg->dslUnits[std::size_t(m_position)];
  m_view = YwDslLoad(rec, m_ctx);
  for (int k = 0; k < 2; ++k)
    m_e1->selections[std::size_t(k)] = YwDslFillSelection(*m_cfg, rec, m_ports, k, m_ctx.software);
  refresh();
}

// Copies the controls of both lines into m_view, whichever line was touched. The controls must
// therefore be completely filled when it runs, which is why the handlers do not call it while
// m_filling is set.
void TYW_wndYW065_Cfg::readControls() {
  m_view.independent = chkIndependent->isChecked();
  for (int line = 0; line < 2; ++line) {
    Line& x = line == 0 ? A : B;
    YwDslLine& v = lineOf(line);
    // Only id 1 means NT, so an unset mode group (-1) reads as LT.
    v.lt = x.mode->checkedId() != 1;
    v.locked = x.chkDisable->isChecked();
    v.e1 = x.chkE1->isChecked();
    v.eth = x.chkEth->isChecked();
    v.speedAsLt = x.chkSpeed_as_LT->isChecked();
    v.speed = x.Speed->value();
    // This may be -1 when neither code is checked; choose() shows that again as no choice.
    v.code = x.code->checkedId();
  }
}

// Applies the display rules to m_view and writes the result into the controls. Handlers must have
// called readControls() before, or the user's latest input is overwritten by the older view.
void TYW_wndYW065_Cfg::refresh() {
  const YwDslRules r = YwDslUpdateView(m_view, m_ctx);
  if (r.bothNtWarning)
    ywBoxes().tell(this, QString::fromUtf8(kYwBothNtText), QStringLiteral("Линкоскоп"), YwIcon::Warning);
  // Setting the scroll bar below emits valueChanged. Without this flag speedChange() would read
  // the controls halfway through: while line A is being filled, line B still shows its old values,
  // and these would replace the ones in m_view.
  m_filling = true;
  chkIndependent->setChecked(m_view.independent);
  chkIndependent->setEnabled(r.independentEnabled);
  for (int line = 0; line < 2; ++line) {
    Line& x = line == 0 ? A : B;
    YwDslLine& v = lineOf(line);
    const YwDslLineRules& lr = line == 0 ? r.a : r.b;
    x.gb->setVisible(lr.present);
    x.chkDisable->setChecked(v.locked);
    choose(x.mode, v.lt ? 0 : 1);
    x.mode->button(0)->setEnabled(lr.ltEnabled);
    x.mode->button(1)->setEnabled(lr.ntEnabled);
    x.rgDslMode->setVisible(lr.modeVisible);
    x.chkE1->setChecked(v.e1);
    x.chkEth->setChecked(v.eth);
    // The rules restrict the E1 source of line A alone; line B's box keeps its state.
    if (line == 0) x.chkE1->setEnabled(r.lineAE1Enabled);
    x.chkEth->setEnabled(true);
    x.gbSrc->setVisible(lr.sourcesVisible);
    x.gbStream->setVisible(lr.sourcesVisible);
    x.btnSelKI->setEnabled(lr.streamEnabled);
    x.chkSpeed_as_LT->setVisible(lr.speedAsLtVisible);
    x.chkSpeed_as_LT->setChecked(v.speedAsLt);
    x.gbCount->setVisible(lr.modeVisible);
    // Only the displayed value is limited. The labels below take the bar's value, so the number,
    // the rate and the slider agree even when v.speed lies outside the range.
    x.Speed->setValue(std::clamp(v.speed, kYwDslMinChannels, kYwDslMaxChannels));
    for (QWidget* w : std::initializer_list<QWidget*>{x.Speed, x.lblCh, x.lblSpeed, x.imgGraph}) w->setVisible(lr.countsVisible);
    x.lblCh->setText(QString::number(x.Speed->value()));
    x.lblSpeed->setText(rate(x.Speed->value()));
    x.rgTCPAM->setVisible(lr.ltOnlyVisible);
    // The rule is asked on a copy, because here only its answer about the two codes is wanted and
    // m_view must stay untouched by the call. speedChange() is the place that applies it to the
    // line itself.
    YwDslLine probe = v;
    const YwDslCodeRule code = YwDslSpeedChanged(probe);
    x.code->button(0)->setEnabled(code.pam16Enabled);
    x.code->button(1)->setEnabled(code.pam32Enabled);
    choose(x.code, v.code);
    // The bar counts the line's share of the rate; it also marks timeslots 0 and 16 of the selection.
    YwDslSelection& sel = m_e1->selections[line == 0 ? 1 : 0];
    // The channel captions below read v.e1Channels and v.ethChannels, the shares counted with the
    // bar, so this call has to stay ahead of them.
    x.imgGraph->setBar(YwDslComputeBar(v, sel, x.imgGraph->width(), x.imgGraph->height()));
    // A count of zero is hidden even where the rules allow the caption.
    x.e1Chans->setVisible(lr.e1CaptionVisible && v.e1Channels != 0);
    x.e1Chans->setText(QStringLiteral("E1: %1").arg(v.e1Channels));
    x.ethChans->setVisible(lr.ethCaptionVisible);
    x.lblEthChans->setVisible(lr.ethCaptionVisible);
    x.lblEthSpeed->setVisible(lr.ethCaptionVisible);
    x.ethChans->setText(QStringLiteral("Ethernet:"));
    x.lblEthChans->setText(QString::number(v.ethChannels));
    x.lblEthSpeed->setText(rate(v.ethChannels));
  }
  m_filling = false;
}

// The view already holds the clicked mode after readControls(); YwDslModeChanged then gets the
// line and its new mode to apply what follows from it.
void TYW_wndYW065_Cfg::modeClick(int line, bool lt) {
  if (m_filling) return;
  readControls();
  YwDslModeChanged(m_view, line, lt, m_ctx);
  refresh();
}

void TYW_wndYW065_Cfg::lockClick(int line) {
  if (m_filling) return;
  readControls();
  // The new lock state is taken from the view, so it is the clicked one only because
  // readControls() has just run.
  YwDslLockChanged(m_view, line, lineOf(line).locked);
  refresh();
}

// Runs on each change of the slider's value, also during a drag, so the permitted codes and the
// bar follow the movement.
void TYW_wndYW065_Cfg::speedChange(int line) {
  if (m_filling) return;
  readControls();
  YwDslSpeedChanged(lineOf(line));
  refresh();
}

void TYW_wndYW065_Cfg::btnSelKIClick(int line) {
  // Passes 1 for line A and 0 for line B, as tagged by FormShow().
  m_e1->openFor((line == 0 ? A : B).btnSelKI->property("Tag").toInt());
}

// Until here the edits live in m_view and in the timeslot dialog's selections. They are stored
// together into the unit's record and the configuration, so the timeslot dialog's own OK does not
// store anything there yet.
void TYW_wndYW065_Cfg::btnOkClick() {
  if (m_cfg) {
    readControls();
    YwDslStore(m_view, m_e1->selections, m_ctx, m_ports, m_cfg->dslUnits[std::size_t(m_position)], *m_cfg);
  }
  accept();
}

}  // namespace devices::yw
