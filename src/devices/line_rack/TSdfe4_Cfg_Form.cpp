// The SHDSL modem configuration editor window.
#include "devices/line_rack/TSdfe4_Cfg_Form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TSdfe4_GetConf.h"
#include "devices/line_rack/TSdfe4_Sel_ChI.h"
#include "devices/line_rack/modem_tool_windows.h"
#include "devices/line_rack/rack_envelope.h"
#include "devices/line_rack/regen_transfer.h"
#include "app/session/device_binding.h"
#include "app/session/modal_owner.h"

namespace devices::rack {

namespace {

// Edits a modem configuration held in one model, m_model, with widgets that are redrawn from it. A
// user's change goes through act(), which alters the model and then calls refresh(); refresh()
// normalizes the model and updates the window, using drawLine() and drawStreams(). The model is
// filled by reset(), a device read or a file, and leaves through build() for a device write or a
// file. setModem() has to come before the window is shown, since showing it queues a read from
// m_address. Modal dialogs run with m_busy set.
const QString kFilterOpen = QStringLiteral("Фалы конфигурации модемов ЯЧ (*.yqf)");
const QString kFilterSave = QStringLiteral("Файлы конфигурации модемов ЯЧ (*.yqf)");
constexpr QRgb kStreamColours[kSdfe4Streams] = {0x65FF65, 0x5B5BFF, 0xFF8C65, 0x65FFFF,
                                                0x008080, 0xF0CAA6, 0xC0DCC0, 0xFF00FF};
constexpr QRgb kEthColour = 0xFFFF00, kRestColour = 0xA4A0A0;

// One line's channels at full scale = the current maximum: the streams, Ethernet, then the part beyond the
// line's rate.
class LineDiagram : public QWidget {
 public:
  // Keeps a reference to the editor's model, not a copy, so drawLine() needs only update() to have
  // the bar repainted from the current numbers.
  LineDiagram(const Sdfe4EditorModel& m, int x, QWidget* parent) : QWidget(parent), m_model(m), m_x(x) {
    setMinimumSize(200, 14);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const Sdfe4Line& l = m_model.line[std::size_t(m_x)];
    // Pixels per channel: with a widget 200 pixels wide and a current maximum of 50, one channel
    // takes 4 pixels and a 30-channel stream 120. The lower bound of 1 avoids a division by zero.
    const double scale = double(width()) / std::max(1, m_model.currentMax());
    double at = 0;
    // Segments are laid end to end: each call starts where the last one stopped, and a zero or
    // negative count takes no room.
    auto seg = [&](int n, QRgb c) {
      if (n <= 0) return;
      p.fillRect(QRectF(at, 0, n * scale, height()), QColor(c));
      at += n * scale;
    };
    for (int k = 0; k < kSdfe4Streams; ++k)
      if (l.carries(k)) seg(l.ch[std::size_t(k)], kStreamColours[k]);
    seg(m_model.ethChannels(m_x), kEthColour);
    p.fillRect(QRectF(at, 0, width() - at, height()), QColor(kRestColour));
  }

 private:
  const Sdfe4EditorModel& m_model;
  int m_x;
};

template <class W>
W* namedTSdfe4CfgForm(W* w, const QString& name) {
  w->setObjectName(name);
  return w;
}

// Sets a button from the model without letting it signal back. For a radio pair the caller passes
// opposite values: Qt ignores unchecking the checked button of an exclusive group, and it is the
// true given to its partner that switches the pair, so both calls are needed.
void putTSdfe4CfgForm(QAbstractButton* b, bool checked, bool enabled, bool visible) {
  const QSignalBlocker block(b);
  b->setChecked(checked);
  b->setEnabled(enabled);
  b->setVisible(visible);
}

}  // namespace

// Runs one model change and then refresh(), so rules that link several controls are applied after
// each edit and no handler has to update widgets itself.
template <class F>
void TSdfe4_Cfg_Form::act(F&& f) {
  f();
  refresh();
}

// Builds the widgets, then the dialogs, then the connections. The four dialogs are created once as
// children of the window and reused for each run. Check boxes are wired to clicked, which Qt does
// not emit for setChecked(), so redrawing does not count as an edit.
TSdfe4_Cfg_Form::TSdfe4_Cfg_Form(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TSdfe4_Cfg_Form"));
  setWindowTitle(QStringLiteral("Конфигурация модема ЯЧ"));
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  QMenu* file = menu->addMenu(QStringLiteral("Файл"));
  N3 = file->addAction(QStringLiteral("Новая конфигурация"));
  N7 = file->addAction(QStringLiteral("Открыть ..."));
  N8 = file->addAction(QStringLiteral("Сохранить ..."));
  file->addSeparator();
  N10 = file->addAction(QStringLiteral("Выход"));
  QMenu* dev = menu->addMenu(QStringLiteral("Устройство"));
  btGetEConf = dev->addAction(QStringLiteral("Считать конфигурацию"));
  N6 = dev->addAction(QStringLiteral("Записать конфигурацию"));
  for (auto [a, n] : {std::pair{N3, "N3"}, {N7, "N7"}, {N8, "N8"}, {N10, "N10"}, {btGetEConf, "btGetEConf"}, {N6, "N6"}})
    a->setObjectName(QString::fromLatin1(n));
  root->setMenuBar(menu);

  auto* top = new QHBoxLayout();
  auto* modes = new QGroupBox(QStringLiteral(" Режим "), this);
  auto* rates = new QGroupBox(QStringLiteral(" Количество каналов "), this);
  new QGridLayout(modes);
  new QGridLayout(rates);
  top->addWidget(modes);
  top->addWidget(rates);
  root->addLayout(top);

  auto* srcRow = new QHBoxLayout();
  grpBase = namedTSdfe4CfgForm(new QGroupBox(QStringLiteral(" Источники "), this), QStringLiteral("grpBase"));
  grpExt = namedTSdfe4CfgForm(new QGroupBox(QStringLiteral(" Модем расширения "), this), QStringLiteral("grpExt"));
  new QGridLayout(grpBase);
  new QGridLayout(grpExt);
  srcRow->addWidget(grpBase);
  srcRow->addWidget(grpExt);
  root->addLayout(srcRow);
  auto* diagrams = new QWidget(this);
  diagrams->setObjectName(QStringLiteral("Panel_Ind"));
  new QGridLayout(diagrams);
  root->addWidget(diagrams);
  // Needs grpBase, grpExt and the diagram panel to exist with their grid layouts, because
  // buildLine() fetches those layouts and adds cells to them.
  for (int x = 0; x < 2; ++x) buildLine(x, modes, rates, grpBase, diagrams);

  auto* options = new QHBoxLayout();
  auto* opt = new QWidget(this);
  auto* ol = new QVBoxLayout(opt);
  Check_unlink = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Независимая установка"), opt), QStringLiteral("Check_unlink"));
  chkIndepPairs = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Независимые пары"), opt), QStringLiteral("chkIndepPairs"));
  chCompability = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Совместимость с ЯЧ-29 (2E1\\Eth)"), opt), QStringLiteral("chCompability"));
  for (QWidget* w : {static_cast<QWidget*>(Check_unlink), static_cast<QWidget*>(chkIndepPairs), static_cast<QWidget*>(chCompability)})
    ol->addWidget(w);
  options->addWidget(opt);
  grpBlock = namedTSdfe4CfgForm(new QGroupBox(QStringLiteral(" Блокировка линий "), this), QStringLiteral("grpBlock"));
  auto* bl = new QVBoxLayout(grpBlock);
  LineA_Block = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Блокировка A"), grpBlock), QStringLiteral("LineA_Block"));
  bl->addWidget(LineA_Block);
  options->addWidget(grpBlock);
  grpEthernet = namedTSdfe4CfgForm(new QGroupBox(QStringLiteral(" Ethernet "), this), QStringLiteral("grpEthernet"));
  auto* el = new QVBoxLayout(grpEthernet);
  Eth_Filt = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Фильтрация пакетов"), grpEthernet), QStringLiteral("Eth_Filt"));
  lbEthTotal = namedTSdfe4CfgForm(new QLabel(grpEthernet), QStringLiteral("lbEth1"));
  el->addWidget(Eth_Filt);
  el->addWidget(lbEthTotal);
  options->addWidget(grpEthernet);
  grpExpansion = namedTSdfe4CfgForm(new QGroupBox(QStringLiteral(" Режим расширения "), this), QStringLiteral("grpExpansion"));
  auto* xl = new QHBoxLayout(grpExpansion);
  chkParMode = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Включен"), grpExpansion), QStringLiteral("chkParMode"));
  xl->addWidget(chkParMode);
  // The half and modem choices sit in separate group boxes because Qt makes radio buttons with the
  // same parent exclusive; under one parent all four would form a single choice.
  grpHalf = new QGroupBox(QStringLiteral(" Полукомплект "), grpExpansion);
  auto* hl = new QVBoxLayout(grpHalf);
  rbMasterComp = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("Ведущий"), grpHalf), QStringLiteral("rbMasterComp"));
  rbSlaveComp = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("Ведомый"), grpHalf), QStringLiteral("rbSlaveComp"));
  hl->addWidget(rbMasterComp);
  hl->addWidget(rbSlaveComp);
  grpModem = new QGroupBox(QStringLiteral(" Модем "), grpExpansion);
  auto* ml = new QVBoxLayout(grpModem);
  rbMasterMdm = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("Базовый"), grpModem), QStringLiteral("rbMasterMdm"));
  rbSlaveMdm = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("Расширение"), grpModem), QStringLiteral("rbSlaveMdm"));
  ml->addWidget(rbMasterMdm);
  ml->addWidget(rbSlaveMdm);
  xl->addWidget(grpHalf);
  xl->addWidget(grpModem);
  options->addWidget(grpExpansion);
  root->addLayout(options);

  Page_E1 = namedTSdfe4CfgForm(new QTabWidget(this), QStringLiteral("Page_E1"));
  for (int k = 0; k < kSdfe4Streams; ++k) buildStream(k);
  root->addWidget(Page_E1);

  m_get = new TSdfe4_GetConf(this);
  m_put = new TSdfe4_PutConf(this);
  m_apply = new TSdfe4_ApplyConf(this);
  m_sel = new TSdfe4_Sel_ChI(this);

  connect(N3, &QAction::triggered, this, &TSdfe4_Cfg_Form::N3Click);
  connect(N7, &QAction::triggered, this, &TSdfe4_Cfg_Form::N7Click);
  connect(N8, &QAction::triggered, this, &TSdfe4_Cfg_Form::N8Click);
  connect(N10, &QAction::triggered, this, &QWidget::close);
  connect(btGetEConf, &QAction::triggered, this, &TSdfe4_Cfg_Form::btGetEConfClick);
  connect(N6, &QAction::triggered, this, &TSdfe4_Cfg_Form::N6Click);
  connect(Check_unlink, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.setUnlink(on); }); });
  connect(chkIndepPairs, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.setIndepPairs(on); }); });
  connect(chCompability, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.setCompatibility(on); }); });
  connect(LineA_Block, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.setBlockedA(on); }); });
  connect(Eth_Filt, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.ethFilter = on; }); });
  connect(chkParMode, &QCheckBox::clicked, this, [this](bool on) { act([&] { m_model.setParMode(on); }); });
  auto roles = [this] { act([&] { m_model.setRoles(rbMasterComp->isChecked(), rbMasterMdm->isChecked()); }); };
  for (QRadioButton* r : {rbMasterComp, rbSlaveComp, rbMasterMdm, rbSlaveMdm}) connect(r, &QRadioButton::clicked, this, roles);
}

// Adds line x (0 is A, 1 is B) to the shared grids and connects its controls. The lambdas capture
// x, so both lines use the same code.
void TSdfe4_Cfg_Form::buildLine(int x, QWidget* modes, QWidget* rates, QWidget* sources, QWidget* diagrams) {
  const QString L = x ? QStringLiteral("B") : QStringLiteral("A");
  LineWidgets& w = m_line[std::size_t(x)];
  auto* mg = static_cast<QGridLayout*>(modes->layout());
  // LT and NT of both lines share one parent, so without a button group per line Qt would let only
  // one of the four be checked.
  auto* group = new QButtonGroup(this);
  w.lt = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("LT"), modes), QStringLiteral("LT_") + L);
  w.nt = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("NT"), modes), QStringLiteral("NT_") + L);
  group->addButton(w.lt);
  group->addButton(w.nt);
  mg->addWidget(new QLabel(QStringLiteral("Линия ") + L, modes), x, 0);
  mg->addWidget(w.lt, x, 1);
  mg->addWidget(w.nt, x, 2);
  auto* rg = static_cast<QGridLayout*>(rates->layout());
  w.speed = namedTSdfe4CfgForm(new QScrollBar(Qt::Horizontal, rates), QStringLiteral("Speed_") + L);
  // The minimum is set before valueChanged is connected below, so a value moved by the new range
  // cannot start refresh() while other widgets are not built yet.
  w.speed->setMinimum(Sdfe4EditorModel::kMinSpeed);
  w.speed->setMinimumWidth(160);
  w.count = namedTSdfe4CfgForm(new QLabel(rates), QStringLiteral("Line_%1_ch").arg(L));
  w.kbit = namedTSdfe4CfgForm(new QLabel(rates), QStringLiteral("Line_%1_speed").arg(L));
  w.asLt = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("определяется LT"), rates), QStringLiteral("Speed_as_LT_") + L);
  rg->addWidget(w.speed, x, 0);
  rg->addWidget(w.count, x, 1);
  rg->addWidget(w.kbit, x, 2);
  rg->addWidget(w.asLt, x, 3);
  const int codes[] = {16, 32, 64, 128};
  // The index c stands for 16, 32, 64 and 128 in that order, in the model's code arrays as in the
  // widgets; c = 2 is TCPAM 64.
  for (int c = 0; c < 4; ++c) {
    w.code[std::size_t(c)] =
        namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("TCPAM %1").arg(codes[c]), rates), QStringLiteral("TCPAM_%1_%2").arg(codes[c]).arg(L));
    rg->addWidget(w.code[std::size_t(c)], x, 4 + c);
    connect(w.code[std::size_t(c)], &QCheckBox::clicked, this, [this, x, c](bool on) {
      act([&] {
        if (on) m_model.chooseCode(x, c);
        else m_model.line[std::size_t(x)].code.checked[std::size_t(c)] = false;
      });
    });
  }
  auto* sg = static_cast<QGridLayout*>(sources->layout());
  w.label = namedTSdfe4CfgForm(new QLabel(sources), QStringLiteral("lbLine%1").arg(L));
  sg->addWidget(w.label, x, 0);
  auto* dg = static_cast<QGridLayout*>(diagrams->layout());
  w.diagram = namedTSdfe4CfgForm(new LineDiagram(m_model, x, diagrams), QStringLiteral("Image%1").arg(x + 1));
  // The diagram grid gives line x row 2x for the bar and row 2x + 1 for the numbers. Stream k uses
  // columns 2k and 2k + 1 and Ethernet the one after the last stream, hence a span of two columns
  // per stream plus two. For line B and k = 3 the count is at row 3, column 6.
  dg->addWidget(w.diagram, 2 * x, 0, 1, 2 * kSdfe4Streams + 2);
  for (int k = 0; k < kSdfe4Streams; ++k) {
    // Streams 0 to 3 go to the base group and later ones to the expansion group, with columns
    // restarting at 1: k = 5 lands in grpExt, column 2.
    QWidget* box = k < 4 ? sources : grpExt;
    auto* g = static_cast<QGridLayout*>(box->layout());
    w.src[std::size_t(k)] = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("%1 E1").arg(k + 1), box), QStringLiteral("LineA_E1_%1").arg(k + 1));
    if (x) w.src[std::size_t(k)]->setObjectName(QStringLiteral("LineB_E1_%1").arg(k + 1));
    g->addWidget(w.src[std::size_t(k)], x, 1 + k % 4);
    connect(w.src[std::size_t(k)], &QCheckBox::clicked, this, [this, x, k](bool on) {
      act([&] { m_model.setSource(x, k, on); });
    });
    w.chans[std::size_t(k)] = namedTSdfe4CfgForm(new QLabel(diagrams), QStringLiteral("Line%1_%2E1_chans").arg(L).arg(k + 1));
    w.add[std::size_t(k)] = namedTSdfe4CfgForm(new QPushButton(QStringLiteral("+"), diagrams), QStringLiteral("E1_%1%2_add").arg(k + 1).arg(L));
    w.add[std::size_t(k)]->setMaximumWidth(24);
    dg->addWidget(w.chans[std::size_t(k)], 2 * x + 1, 2 * k);
    dg->addWidget(w.add[std::size_t(k)], 2 * x + 1, 2 * k + 1);
    connect(w.add[std::size_t(k)], &QPushButton::clicked, this, [this, x, k] { act([&] { m_model.plus(x, k); }); });
  }
  w.ethChans = namedTSdfe4CfgForm(new QLabel(diagrams), QStringLiteral("Line%1_Eth_chans").arg(L));
  dg->addWidget(w.ethChans, 2 * x + 1, 2 * kSdfe4Streams);
  w.eth = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Ethernet"), sources), QStringLiteral("Line%1_Eth").arg(L));
  sg->addWidget(w.eth, x, 5);
  w.eth2 = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Ethernet"), grpExt), QStringLiteral("Line%1_Eth2").arg(L));
  w.eth2->setEnabled(false);
  static_cast<QGridLayout*>(grpExt->layout())->addWidget(w.eth2, x, 5);
  connect(w.eth, &QCheckBox::clicked, this, [this, x](bool on) { act([&] { m_model.line[std::size_t(x)].eth = on; }); });
  connect(w.lt, &QRadioButton::clicked, this, [this, x] { act([&] { m_model.setMode(x, true); }); });
  connect(w.nt, &QRadioButton::clicked, this, [this, x] { act([&] { m_model.setMode(x, false); }); });
  // Unlike clicked, valueChanged also fires when code moves the bar, which is why drawLine()
  // blocks its signals.
  connect(w.speed, &QScrollBar::valueChanged, this, [this, x](int v) { act([&] { m_model.setSpeed(x, v); }); });
  connect(w.asLt, &QCheckBox::clicked, this, [this, x](bool on) { act([&] { m_model.setSpeedAsLt(x, on); }); });
}

// These settings belong to the stream and not to a line: the handlers write e1[k], which both
// lines share when they carry stream k.
void TSdfe4_Cfg_Form::buildStream(int k) {
  auto* tab = namedTSdfe4CfgForm(new QWidget(Page_E1), QStringLiteral("Tab_%1E1").arg(k + 1));
  auto* g = new QGridLayout(tab);
  StreamWidgets& w = m_e1[std::size_t(k)];
  const QString p = QStringLiteral("E1_%1_").arg(k + 1);
  w.crcIn = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("CRC4 (прием)"), tab), p + "CRC4_IN");
  w.crcOut = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("CRC4 (передача)"), tab), p + "CRC4_OUT");
  w.g704 = namedTSdfe4CfgForm(new QCheckBox(QStringLiteral("Неструктурированный поток"), tab), p + "G704");
  w.hdb = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("HDB"), tab), p + "HDB");
  w.ami = namedTSdfe4CfgForm(new QRadioButton(QStringLiteral("AMI"), tab), p + "AMI");
  w.ki = namedTSdfe4CfgForm(new QPushButton(QStringLiteral("Выбор КИ"), tab), p + "Btn_ki");
  auto* codes = new QButtonGroup(tab);
  codes->addButton(w.hdb);
  codes->addButton(w.ami);
  g->addWidget(w.crcIn, 0, 0);
  g->addWidget(w.crcOut, 1, 0);
  g->addWidget(w.g704, 2, 0);
  g->addWidget(w.hdb, 0, 1);
  g->addWidget(w.ami, 1, 1);
  g->addWidget(w.ki, 2, 1);
  Page_E1->addTab(tab, QStringLiteral("%1 E1").arg(k + 1));
  connect(w.crcIn, &QCheckBox::clicked, this, [this, k](bool on) { act([&] { m_model.e1[std::size_t(k)].crcIn = on; }); });
  connect(w.crcOut, &QCheckBox::clicked, this, [this, k](bool on) { act([&] { m_model.e1[std::size_t(k)].crcOut = on; }); });
  connect(w.g704, &QCheckBox::clicked, this, [this, k](bool on) { act([&] { m_model.setUnstructured(k, on); }); });
  connect(w.hdb, &QRadioButton::clicked, this, [this, k] { act([&] { m_model.setHdb(k, true); }); });
  connect(w.ami, &QRadioButton::clicked, this, [this, k] { act([&] { m_model.setHdb(k, false); }); });
  connect(w.ki, &QPushButton::clicked, this, [this, k] { selectTimeslots(k); });
}

// Must be called before the window is shown: the read queued by showEvent() goes to m_address, and
// the controls on offer depend on the unit's hardware, version and Ethernet support.
void TSdfe4_Cfg_Form::setModem(const common::Addr4& address, const Sdfe4Unit& unit, int slot) {
  m_address = address;
  app::bindings().bindFor(this, address);
  m_model.unit = unit;
  m_slot = slot;
}

void TSdfe4_Cfg_Form::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // resetting there would throw away the user's edits.
  if (e->spontaneous()) return;
  m_model.filling = 0;
  m_model.reset();
  Page_E1->setCurrentIndex(0);
  refresh();
  // The read opens a modal loop, so it is put off until control returns to the event loop and the
  // show has finished. By then the window may be closed or busy with another dialog, so both are
  // checked.
  QTimer::singleShot(0, this, [this] {
    if (isVisible() && !m_busy) btGetEConfClick();
  });
}

void TSdfe4_Cfg_Form::closeEvent(QCloseEvent* e) {
  m_slot = 0;
  QWidget::closeEvent(e);
}

// Copies line x from the model to its widgets. Sources can be chosen here only when the line is LT
// and not blocked; for an NT line the LT side decides, as the label says. Blocking counts for line
// A alone.
void TSdfe4_Cfg_Form::drawLine(int x) {
  const Sdfe4Line& l = m_model.line[std::size_t(x)];
  LineWidgets& w = m_line[std::size_t(x)];
  const bool locked = m_model.parMode;
  const bool blocked = x == 0 && l.blocked;
  const bool open = l.lt && !blocked;
  const int n = m_model.usableStreams();
  const QString L = x ? QStringLiteral("B") : QStringLiteral("A");
  putTSdfe4CfgForm(w.lt, l.lt, !locked, true);
  putTSdfe4CfgForm(w.nt, !l.lt, !locked, true);
  {
    const QSignalBlocker b(w.speed);
    // The maximum goes first because the scroll bar clamps its value to the range: with an old
    // maximum of 30, a speed of 40 would be shown as 30. Both calls can emit valueChanged, and
    // without the blocker that would re-enter act() and refresh() from inside a redraw.
    w.speed->setMaximum(m_model.currentMax());
    w.speed->setValue(l.speed);
  }
  // An LT line shows its rate bar unless blocked; an NT line shows it only when its rate is not
  // left to the LT side.
  w.speed->setVisible(l.lt ? !blocked : !l.speedAsLt);
  w.count->setText(QString::number(l.speed));
  // One channel is 64 kbit/s, so a speed of 30 shows 1920.
  w.kbit->setText(QString::number(l.speed * 64));
  putTSdfe4CfgForm(w.asLt, l.speedAsLt, true, !l.lt);
  for (int c = 0; c < 4; ++c)
    putTSdfe4CfgForm(w.code[std::size_t(c)], l.code.checked[std::size_t(c)], l.code.enabled[std::size_t(c)], l.code.visible[std::size_t(c)]);
  w.label->setText(open ? QStringLiteral("Линия %1:").arg(L)
                   : l.lt ? QStringLiteral("Линия %1: заблокирована").arg(L)
                          : QStringLiteral("Линия %1:  определяются LT").arg(L));
  for (int k = 0; k < kSdfe4Streams; ++k) {
    putTSdfe4CfgForm(w.src[std::size_t(k)], l.carries(k), open && k < n, open);
    w.chans[std::size_t(k)]->setText(l.carries(k) ? QString::number(l.ch[std::size_t(k)]) : QString());
    // Plus is offered only for a stream that both lines carry; 1 - x is the other line.
    w.add[std::size_t(k)]->setEnabled(l.carries(k) && m_model.line[std::size_t(1 - x)].carries(k));
  }
  putTSdfe4CfgForm(w.eth, l.eth, open && m_model.unit.ethernet(), open && m_model.unit.ethernet());
  w.eth2->setVisible(m_model.unit.ethernet() && m_model.expansionMaster());
  w.ethChans->setText(l.eth ? QString::number(m_model.ethChannels(x)) : QString());
  w.diagram->update();
}

void TSdfe4_Cfg_Form::drawStreams() {
  const int n = m_model.usableStreams();
  const bool anyNt = m_model.anyNt();
  for (int k = 0; k < kSdfe4Streams; ++k) {
    const Sdfe4Stream& s = m_model.e1[std::size_t(k)];
    StreamWidgets& w = m_e1[std::size_t(k)];
    const bool usable = k < n;
    const bool on = m_model.line[0].carries(k) || m_model.line[1].carries(k);
    // CRC4 and line coding stay editable for a usable stream when a line is NT, even if neither
    // line is marked here as carrying it; the unstructured flag needs a line that carries the
    // stream.
    putTSdfe4CfgForm(w.crcIn, s.crcIn, usable && (on || anyNt), true);
    putTSdfe4CfgForm(w.crcOut, s.crcOut, usable && (on || anyNt), true);
    putTSdfe4CfgForm(w.g704, s.unstructured, usable && on, true);
    putTSdfe4CfgForm(w.hdb, s.hdb, usable && (on || anyNt), true);
    putTSdfe4CfgForm(w.ami, !s.hdb, usable && (on || anyNt), true);
    // selectTimeslots() takes its list of allowed streams from the enabled state set here, so this
    // condition decides the dialog as well. An unstructured stream has no timeslots to choose.
    w.ki->setEnabled(usable && on && !s.unstructured && (!m_model.parMode || m_model.expansionMaster()));
    QString tab = QStringLiteral("%1 E1").arg(k + 1);
    if (m_model.parMode) {
      // With parMode set the number restarts after 4. On the expansion master the first four tabs
      // belong to the base modem: k = 1 gives "2 E1-Б" and k = 5 gives "2 E1-Р". Otherwise every
      // tab takes the mark of this modem's own role.
      const bool base = m_model.expansionMaster() ? k < 4 : m_model.baseModem;
      tab = QStringLiteral("%1%2").arg(k % 4 + 1).arg(base ? QStringLiteral(" E1-Б") : QStringLiteral(" E1-Р"));
    }
    Page_E1->setTabText(k, tab);
    // The tab of a stream the modem does not offer holds only disabled controls: it is not offered either.
    Page_E1->setTabEnabled(k, usable);
  }
}

// Brings the window in line with the model. It is not a pure redraw: normalize() may change the
// model, and indepPairs can be cleared below, so the save and write handlers call it before
// build().
void TSdfe4_Cfg_Form::refresh() {
  m_model.normalize();
  const bool ext = m_model.extended();
  const bool lockedHw = sdfe4LineALocked(m_model.unit.hardware);
  putTSdfe4CfgForm(Check_unlink, m_model.unlink, true, true);
  putTSdfe4CfgForm(chCompability, m_model.compatibility, ext, ext);
  // Independent pairs, or with compatibility the support of the ЯШ-62 block.
  const bool bLt = m_model.line[1].lt;
  // One check box and one model flag serve two meanings. In this branch the option needs line B as
  // LT and either compatibility or a unit version of at least 0x0203; with version 0x0202 and
  // compatibility off it is hidden.
  if (m_model.compatibility || !ext) {
    const bool offered = bLt && (m_model.compatibility || m_model.unit.version() >= 0x0203);
    chkIndepPairs->setText(QStringLiteral("Поддержка блока ЯШ-62"));
    // A hidden option must not stay set, or build() would still find the flag in the model.
    if (!offered) m_model.indepPairs = false;
    putTSdfe4CfgForm(chkIndepPairs, m_model.indepPairs, offered, offered);
  } else {
    chkIndepPairs->setText(QStringLiteral("Независимые пары"));
    putTSdfe4CfgForm(chkIndepPairs, m_model.indepPairs, !lockedHw && !m_model.parMode, !lockedHw);
  }
  putTSdfe4CfgForm(LineA_Block, m_model.line[0].blocked, !lockedHw, m_model.line[0].lt && !m_model.parMode);
  grpBlock->setTitle(m_model.parMode ? QString() : QStringLiteral(" Блокировка линий "));
  const bool offered = m_model.expansionOffered() && !lockedHw;
  grpExpansion->setVisible(m_model.expansionOffered());
  putTSdfe4CfgForm(chkParMode, m_model.parMode, offered, true);
  grpHalf->setVisible(m_model.parMode);
  grpModem->setVisible(m_model.parMode);
  putTSdfe4CfgForm(rbMasterComp, m_model.masterHalf, true, true);
  putTSdfe4CfgForm(rbSlaveComp, !m_model.masterHalf, true, true);
  putTSdfe4CfgForm(rbMasterMdm, m_model.baseModem, true, true);
  putTSdfe4CfgForm(rbSlaveMdm, !m_model.baseModem, true, true);
  // With parMode set, sources are chosen only on the expansion master; the other roles hide both
  // source groups.
  const bool sources = !m_model.parMode || m_model.expansionMaster();
  grpBase->setVisible(sources);
  grpBase->setTitle(m_model.parMode ? QStringLiteral(" Базовый модем ") : QStringLiteral(" Источники "));
  grpExt->setVisible(sources && m_model.usableStreams() > 4);
  for (int x = 0; x < 2; ++x) drawLine(x);
  drawStreams();
  const bool eth = m_model.unit.ethernet();
  grpEthernet->setTitle(eth ? QStringLiteral("  Ethernet ") : QString());
  const bool filtOn = m_model.line[0].eth || m_model.line[1].eth || m_model.anyNt();
  // Filtering can be set when a line carries Ethernet or is NT; with parMode set, a modem that is
  // not the base one cannot change it.
  putTSdfe4CfgForm(Eth_Filt, m_model.ethFilter, eth && filtOn && !(m_model.parMode && !m_model.baseModem), eth);
  // The flags count as 0 or 1, so a line without Ethernet adds nothing: A with 10 channels and
  // Ethernet on, B with 5 and Ethernet off, give 10, shown with 640 Kbit.
  const int ethSum = m_model.line[0].eth * m_model.ethChannels(0) + m_model.line[1].eth * m_model.ethChannels(1);
  lbEthTotal->setVisible(eth);
  lbEthTotal->setText(QStringLiteral("%1 ( %2 Кбит )").arg(ethSum).arg(ethSum * 64));
}

// Reads the modem through the reused m_get dialog. Only kDone applies a record to the model; after
// a cancel or a time-out the previous configuration stays. m_busy keeps the read queued by
// showEvent() from opening a second dialog meanwhile.
void TSdfe4_Cfg_Form::btGetEConfClick() {
  m_get->setAddress(m_address);
  m_get->setTransfer(Sdfe4Transfer::read());
  m_busy = true;
  int r;
  {
    // The read ends with the editor (closed while it reads, or its binding ended: cancelled).
    const app::EndsWithOwner ends(*m_get, *this);
    r = runModal(*m_get);
  }
  if (r == TSdfe4_GetConf::kDone) {
    m_model.apply(m_get->transfer().record(), m_get->transfer().map());
  } else if (r == TSdfe4_GetConf::kNoAnswer) {
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Устройство не отвечает ! "));
  }
  m_busy = false;
  refresh();
}

// Writes the model to the modem; below operator level it returns with nothing sent. refresh() runs
// first so that the record is built from the normalized state shown in the window.
void TSdfe4_Cfg_Form::N6Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  refresh();
  const auto [record, map] = m_model.build();
  m_put->setAddress(m_address);
  // m_put is reused, so the type, hardware and software words have to be set again for the current
  // unit on each write.
  m_put->TypeWord = m_model.unit.type;
  m_put->HardwareWord = m_model.unit.hardware;
  m_put->SoftwareWord = m_model.unit.software;
  m_put->setTransfer(Sdfe4Transfer::write(record, map));
  m_busy = true;
  int r;
  {
    const app::EndsWithOwner ends(*m_put, *this);
    r = runModal(*m_put);
  }
  if (r == TSdfe4_GetConf::kDone) {
    // The request below goes out only after a completed write and a result of 1 from this dialog.
    // It is sent three times in a row, and no reply is awaited here.
    if (runModal(*m_apply) == 1) {
      const std::uint8_t q[] = {0x00, 0x50};
      for (int i = 0; i < 3; ++i) sendToDevice(this, m_address, kRackPort, q);
    }
  } else if (r == TSdfe4_GetConf::kNoAnswer) {
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"), QStringLiteral(" Устройство не отвечает ! "));
  }
  m_busy = false;
}

void TSdfe4_Cfg_Form::N3Click() {
  m_busy = true;
  // Saving has to come before reset(), as N8Click() builds the file from the model that is about
  // to be replaced.
  if (askQuestion(this, QMessageBox::Question, QStringLiteral("Новая конфигурация"),
                  QStringLiteral("Сейчас будет создана новая конфигурация.\nСохранить текущую конфигурацию?")))
    N8Click();
  m_model.reset();
  Page_E1->setCurrentIndex(0);
  m_busy = false;
  refresh();
}

void TSdfe4_Cfg_Form::N8Click() {
  // N3Click() calls this with m_busy already set, so the old value is restored at the end instead
  // of a plain false.
  const bool wasBusy = m_busy;
  m_busy = true;
  QString name = chooseModemFile(this, QStringLiteral(" Запись файла конфигурации модема "), true, kFilterSave);
  // A name with no dot gets the extension: rack1 becomes rack1.yqf, while rack1.bak is kept. This
  // comes before confirmOverwrite() so that the question is about the file that will be written.
  if (!name.isEmpty() && !name.contains('.')) name += QStringLiteral(".yqf");
  if (!name.isEmpty() && confirmOverwrite(name)) {
    refresh();
    const auto [record, map] = m_model.build();
    std::string error;
    if (!common::writeFileAtomic(name.toStdString(), encodeYqf(record, map), &error))
      showMessage(nullptr, QMessageBox::Critical, QStringLiteral(" Ошибка записи файла "), name);
    else
      showMessage(this, QMessageBox::Information, QString::fromUtf8("Линкоскоп"),
                  QStringLiteral(" Конфигурация модема успешно записана в файл "));
  }
  m_busy = wasBusy;
}

// Loads a file into the editor and not into the modem; N6Click() is the separate step that sends
// it.
void TSdfe4_Cfg_Form::N7Click() {
  m_busy = true;
  QString name = chooseModemFile(this, QStringLiteral(" Открытие файла конфигурации модема "), false, kFilterOpen);
  if (!name.isEmpty() && !name.contains('.')) name += QStringLiteral(".yqf");
  if (!name.isEmpty()) {
    const auto data = common::readWholeFile(name.toStdString());
    YqfError error = YqfError::None;
    // decodeYqf() runs only when the file could be read. The branches below therefore test data
    // first; after that an empty result means a decoding failure, and error tells a wrong format
    // from other failures.
    const auto file = data ? decodeYqf(*data, &error) : std::nullopt;
    if (!data) {
      showMessage(nullptr, QMessageBox::Critical, QStringLiteral(" Ошибка открытия файла: "), name);
    } else if (!file) {
      showMessage(nullptr, QMessageBox::Critical,
                  error == YqfError::BadMagic ? QStringLiteral(" Неверный формат файла ") : QStringLiteral(" Ошибка чтения файла "),
                  name);
    } else {
      Sdfe4ModemConfig record = file->record;
      // A unit without the extended layout takes the record through foldSharedStreamsToLineB()
      // before it reaches the model. The decoded file is const, hence the working copy.
      if (!m_model.extended()) foldSharedStreamsToLineB(record);
      m_model.apply(record, file->map);
      // Redrawn before the message so that the loaded values are already in the window while the
      // message waits for the user.
      refresh();
      showMessage(this, QMessageBox::Information, QString::fromUtf8("Линкоскоп"),
                  QStringLiteral(" Конфигурация модема успешно считана из файла "));
    }
  }
  m_busy = false;
  refresh();
}

// Gives the dialog its own copy of the selection; the model takes the result over only when the
// dialog is accepted.
void TSdfe4_Cfg_Form::selectTimeslots(int k) {
  m_sel->committed = m_model.sel;
  for (int i = 0; i < kSdfe4Streams; ++i) m_sel->usable[std::size_t(i)] = m_e1[std::size_t(i)].ki->isEnabled();
  m_sel->setTabIndex(k);
  // The sizes have to be taken before sel is replaced, because afterSelection() receives them as
  // the old state. After a cancel it is called too, with the selection unchanged.
  const auto before = m_model.streamSizes();
  m_busy = true;
  if (runModal(*m_sel) == QDialog::Accepted) m_model.sel = m_sel->committed;
  m_model.afterSelection(before);
  m_busy = false;
  refresh();
}

}  // namespace devices::rack
