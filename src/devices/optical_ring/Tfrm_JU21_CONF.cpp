// The ring terminal's configuration editors.
#include "devices/optical_ring/Tfrm_JU21_CONF.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/session/window_placement.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_ring/Tfrm_JU21.h"

namespace devices::ring {

namespace {

// A MIME type of the editor's own. Drags from elsewhere carry no data under it, and the event
// filter turns them away for that reason.
constexpr const char* kRingDragMime = "application/x-linkoscope-ring-cell";
// Roles of the pictures a cell is drawn from.
enum RingPicture { kPicPort1, kPicPort2, kPicStream, kPicEthernet, kPicMark1, kPicMark2, kPicE1, kPicEth, kPicEmpty,
                   // The values run on from 0 for kPicPort1 to 9 for kPicUnused; the last two are
                   // set to 12 and 13. They are stored as item data and read back as plain
                   // integers by the cell delegate.
                   kPicUnused, kPicReservedChannel = 12, kPicReservedStream = 13 };
constexpr int kRingRolePicture = Qt::UserRole + 1, kRingRoleMark = Qt::UserRole;

// One file chooser for both editors. While it is empty, N7Click and N8Click fall back to the Qt
// file dialogs; setting it lets them run without showing one.
RingConfigEditor::FileChooser& ringConfChooser() {
  static RingConfigEditor::FileChooser c;
  return c;
}

// The pictures are plain background colours. Port and empty cells have no case of their own and
// come out white through the default.
QColor ringPictureColour(int picture) {
  switch (picture) {
    case kPicE1: return QColor(120, 200, 120);
    case kPicEth: return QColor(120, 160, 230);
    case kPicMark1: case kPicMark2: return QColor(230, 210, 120);
    case kPicReservedChannel: case kPicReservedStream: return QColor(230, 140, 140);
    case kPicStream: case kPicEthernet: return QColor(200, 200, 200);
    case kPicUnused: return QColor(160, 160, 160);
    default: return QColor(255, 255, 255);
  }
}

// Draws a cell from its picture role and its two small texts (top-left, bottom-right).
class RingCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Paints the whole cell without the base class, so no selection or focus frame appears. The text
  // is split at the line break ringSetCell puts in: the first part goes to the top left, the
  // second starts 15 px in and down, the middle of a 30 px cell.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    p->fillRect(r, ringPictureColour(index.data(kRingRolePicture).toInt()));
    QFont f = p->font();
    f.setPointSize(8);
    p->setFont(f);
    p->setPen(Qt::black);
    const QStringList texts = index.data(Qt::DisplayRole).toString().split('\n');
    if (!texts.isEmpty()) p->drawText(r.adjusted(1, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, texts[0]);
    if (texts.size() > 1) p->drawText(r.adjusted(15, 15, 0, 0), Qt::AlignLeft | Qt::AlignTop, texts[1]);
  }
};

// Joins both texts into one display string, so "7" and "3" become "7\n3" and the delegate can
// split them again. With no second text the break is left out and the delegate draws one. Missing
// items are created here.
void ringSetCell(QTableWidget* g, int row, int col, int mark, int picture, const QString& small, const QString& big) {
  auto* item = g->item(row, col);
  if (!item) {
    item = new QTableWidgetItem();
    g->setItem(row, col, item);
  }
  item->setData(kRingRoleMark, mark);
  item->setData(kRingRolePicture, picture);
  item->setText(big.isEmpty() ? small : small + "\n" + big);
}

// Blocks the button's signals while the state is set. Without that the toggled handler would take
// a mere redraw for a user's change, write it to the model and start another redraw.
void ringSetChecked(QAbstractButton* b, bool on) {
  const QSignalBlocker block(b);
  b->setChecked(on);
}

}  // namespace

// ---- Tfrm_JU21_E1CONF ----

Tfrm_JU21_E1CONF::Tfrm_JU21_E1CONF(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_JU21_E1CONF");
  setWindowTitle("Настройка Е1");
  auto* root = new QVBoxLayout(this);
  auto* pnl1 = new QWidget(this);
  pnl1->setObjectName("pnl1");
  auto* box = new QVBoxLayout(pnl1);
  E1_CRC4_IN = new QCheckBox("CRC4 (прием)", pnl1);
  E1_CRC4_IN->setObjectName("E1_CRC4_IN");
  E1_CRC4_IN->setEnabled(false);
  E1_G704 = new QCheckBox("Неструктурированный поток", pnl1);
  E1_G704->setObjectName("E1_G704");
  E1_RESERV = new QCheckBox("Зарезервировать поток", pnl1);
  E1_RESERV->setObjectName("E1_RESERV");
  auto* code = new QGroupBox(" Код ", pnl1);
  code->setObjectName("GroupBox2");
  auto* codeRow = new QHBoxLayout(code);
  E1_HDB = new QRadioButton("HDB", code);
  E1_HDB->setObjectName("E1_HDB");
  E1_AMI = new QRadioButton("AMI", code);
  E1_AMI->setObjectName("E1_AMI");
  codeRow->addWidget(E1_HDB);
  codeRow->addWidget(E1_AMI);
  for (QWidget* w : std::initializer_list<QWidget*>{E1_CRC4_IN, E1_G704, E1_RESERV, code}) box->addWidget(w);
  root->addWidget(pnl1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btnOkConf");
  root->addWidget(ok);
  // OK ends with `reject` and nothing is lost by it: each control writes to the record as soon as
  // it is toggled, so there is nothing left to take over on closing.
  connect(ok, &QPushButton::clicked, this, &QDialog::reject);
  // m_record is null until the first showFor(), hence the test in each handler. This one also
  // calls mirror(), so that the other controls follow whatever the switch changed in m_s.
  connect(E1_G704, &QCheckBox::toggled, this, [this](bool on) {
    if (m_record) ringE1SetUnstructured(*m_record, m_s, m_n, on);
    mirror();
  });
  connect(E1_CRC4_IN, &QCheckBox::toggled, this, [this](bool on) {
    if (m_record) ringE1SetCrc4(*m_record, m_s, m_n, on);
  });
  connect(E1_RESERV, &QCheckBox::toggled, this, [this](bool on) {
    if (m_record) ringE1SetReserve(*m_record, m_s, m_n, on);
  });
  // There is no handler for HDB. The two buttons exclude each other, so choosing HDB unchecks AMI
  // and arrives here as `false`.
  connect(E1_AMI, &QRadioButton::toggled, this, [this](bool on) {
    if (m_record) ringE1SetAmi(*m_record, m_s, m_n, on);
  });
}

// Shows m_s in the controls. AMI comes before HDB for a reason: a checked button of an exclusive
// pair cannot be unchecked directly, so AMI is cleared by checking HDB. AMI's handler then runs
// with `false`, the value m_s.ami already has.
void Tfrm_JU21_E1CONF::mirror() {
  ringSetChecked(E1_G704, m_s.unstructured);
  ringSetChecked(E1_CRC4_IN, m_s.crc4);
  E1_CRC4_IN->setEnabled(m_s.crc4Enabled);
  E1_RESERV->setVisible(m_s.reserveVisible);
  ringSetChecked(E1_RESERV, m_s.reserve);
  ringSetChecked(E1_AMI, m_s.ami);
  ringSetChecked(E1_HDB, !m_s.ami);
}

// Keeps a pointer to the caller's record and edits it in place, so the record has to outlive the
// modal run. m_s is set before mirror() because mirror() reads nothing else. The stream counts
// from 0 and the title from 1: n = 4 reads "Настройка 5 Е1".
void Tfrm_JU21_E1CONF::showFor(RingConfigRecord& record, int n, std::uint16_t software) {
  m_record = &record;
  m_n = n;
  m_s = ringE1Show(record, n, software);
  setWindowTitle(QString("Настройка %1 Е1").arg(n + 1));
  mirror();
  runOpticalModal(*this);
}

// ---- RingConfigEditor ----

void RingConfigEditor::setFileChooser(FileChooser chooser) { ringConfChooser() = std::move(chooser); }

// Makes a grid of 30 px cells whose fixed size leaves no need to scroll: 9 columns give 9 * 30 + 2
// = 272 px. Mouse and drag events arrive at the viewport, so the filter goes there. All grids let
// drags in, but eventFilter accepts them on the two mappers alone.
QTableWidget* RingConfigEditor::grid(const char* name, int rows, int columns) {
  auto* g = new QTableWidget(rows, columns, this);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->horizontalHeader()->setDefaultSectionSize(30);
  g->verticalHeader()->setDefaultSectionSize(30);
  g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionMode(QAbstractItemView::NoSelection);
  g->setItemDelegate(new RingCellDelegate(g));
  g->setFixedSize(columns * 30 + 2, rows * 30 + 2);
  g->viewport()->installEventFilter(this);
  g->setAcceptDrops(true);
  g->viewport()->setAcceptDrops(true);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) ringSetCell(g, r, c, kMarkNone, kPicEmpty, {}, {});
  return g;
}

RingConfigEditor::RingConfigEditor(bool ring, RingConfigShared shared, QWidget* parent)
    : TNetDevice(parent), m_ring(ring), m_shared(shared) {
  // The model works with shared.get->working, the configuration both editors share, so shared.get
  // has to exist before an editor is built. It is also why one editor must be closed before the
  // other opens.
  m_model = std::make_unique<RingMapModel>(m_shared.get->working, ring);
  auto* root = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  root->setMenuBar(bar);
  // Makes a menu item and ties its action to this editor, so the connection ends with the editor.
  // The returned action is kept where its state changes later.
  auto act = [this](QMenu* m, const char* name, const QString& text, auto slot) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* file = bar->addMenu("Файл");
  act(file, "N7", ring ? "Открыть ..." : "Открыть файл конфигурации ...", [this] { N7Click(); });
  act(file, "N8", ring ? "Сохранить ..." : "Сохранить файл конфигурации ...", [this] { N8Click(); });
  act(file, "N10", "Выход", [this] { close(); });
  QMenu* dev = bar->addMenu("Устройство");
  act(dev, "btGetEConf", "Считать конфигурацию", [this] { ReadConfiguration(); });
  m_write = act(dev, "N6", "Записать конфигурацию", [this] { N6Click(); });
  // Writing stays disabled until configurationFor() notes that a configuration was read, loaded or
  // made from a template for the present unit.
  m_write->setEnabled(false);
  QMenu* tpl = bar->addMenu("Шаблоны конфигурации");
  const struct { const char* name; const char* line; const char* ring; RingTemplate t; } kTemplates[] = {
      {"New_conf", "Новая конфигурация", "Новая конфигурация", RingTemplate::New},
      {"MasterE1", "Master+E1", "1: E1(in/out)", RingTemplate::MasterE1},
      {"MasterE1Eth1", "Master+E1+Eth", "1: E1(in/out)+1Eth", RingTemplate::MasterE1Eth},
      {"SlaveE1", "Slave+E1", "2: E1(in/out)", RingTemplate::SlaveE1},
      {"SlaveE1Eth1", "Slave+E1+Eth", "2: E1(in/out)+2Eth", RingTemplate::SlaveE1Eth},
      {"Transit1", "Transit", "Transit", RingTemplate::Transit},
      {"TransitE1", "Transit+E1", "Transit+E1(reserv)", RingTemplate::TransitE1},
      {"TransitE1Eth1", "Transit+E1+Eth", "Transit+E1(reserv)+Eth", RingTemplate::TransitE1Eth},
  };
  // The template is copied into a local and captured by value, since kTemplates ends with the
  // constructor while the action can be triggered long after. The table gives each template two
  // captions, and `ring` picks the one shown.
  for (const auto& k : kTemplates) {
    const RingTemplate t = k.t;
    act(tpl, k.name, ring ? k.ring : k.line, [this, t] { applyTemplate(t); });
  }
  QMenu* mode = bar->addMenu("Режим работы");
  // Qt toggles a checkable action on every trigger: after one the marks follow the model's mode again (a mode
  // change asked for restarts the unit, which then reports its new mode).
  const auto modeMarks = [this] {
    mni_Line->setChecked(!m_model->controls().ringChecked);
    mni_Ring->setChecked(m_model->controls().ringChecked);
  };
  // Choosing the mode this editor already stands for changes nothing beyond restoring the marks;
  // only the opposite entry asks the unit to switch. The ring editor thus reacts to "Линия" and
  // the line editor to "Кольцо".
  mni_Line = act(mode, "mni_Line", "Линия", [this, modeMarks] {
    if (m_ring) mni_ModeClick();
    modeMarks();
  });
  mni_Ring = act(mode, "mni_Ring", "Кольцо", [this, modeMarks] {
    if (!m_ring) mni_ModeClick();
    modeMarks();
  });
  mni_Line->setCheckable(true);
  mni_Ring->setCheckable(true);

  auto* ports = new QHBoxLayout();
  for (int p = 0; p < 2; ++p) {
    const std::string n = std::to_string(p + 1);
    portBox[std::size_t(p)] = new QGroupBox(ring ? QString("  Оптический стык %1 ").arg(p + 1) : QString(), this);
    portBox[std::size_t(p)]->setObjectName(QString("GroupBox%1").arg(p + 1));
    auto* col = new QVBoxLayout(portBox[std::size_t(p)]);
    // The port switches and mode buttons exist in the line editor alone. Code that touches them
    // has to test m_ring or the pointer first, as mirror() and FormShow() do.
    if (!ring) {
      chk_JU[std::size_t(p)] = new QCheckBox(QString(" Оптический стык %1 ").arg(p + 1), portBox[std::size_t(p)]);
      chk_JU[std::size_t(p)]->setObjectName(QString::fromStdString("chk_JU" + n));
      col->addWidget(chk_JU[std::size_t(p)]);
      modeBox[std::size_t(p)] = new QGroupBox(" Режим ", portBox[std::size_t(p)]);
      modeBox[std::size_t(p)]->setObjectName(p == 0 ? "GroupBox4" : "GroupBox8");
      auto* radios = new QHBoxLayout(modeBox[std::size_t(p)]);
      const QString suffix = p == 0 ? "" : "2";
      Master[std::size_t(p)] = new QRadioButton("Master", modeBox[std::size_t(p)]);
      Master[std::size_t(p)]->setObjectName("Master" + suffix);
      Transit[std::size_t(p)] = new QRadioButton("Transit", modeBox[std::size_t(p)]);
      Transit[std::size_t(p)]->setObjectName("Transit" + suffix);
      Slave[std::size_t(p)] = new QRadioButton("Slave", modeBox[std::size_t(p)]);
      Slave[std::size_t(p)]->setObjectName("Slave" + suffix);
      for (QRadioButton* b : {Master[std::size_t(p)], Transit[std::size_t(p)], Slave[std::size_t(p)]}) radios->addWidget(b);
      col->addWidget(modeBox[std::size_t(p)]);
      // The pattern for the controls: the handler tells the model, then mirror() redraws
      // everything from it, because one change can alter marks and visibility elsewhere. mirror()
      // blocks the signals of what it sets, so the two do not call each other endlessly.
      connect(chk_JU[std::size_t(p)], &QCheckBox::toggled, this, [this, p](bool on) {
        m_model->setPortChecked(p, on);
        mirror();
      });
      const struct { QRadioButton* b; RingPortMode m; } radioModes[] = {
          {Master[std::size_t(p)], RingPortMode::Master}, {Transit[std::size_t(p)], RingPortMode::Transit},
          {Slave[std::size_t(p)], RingPortMode::Slave}};
      for (const auto& rm : radioModes) {
        const RingPortMode m = rm.m;
        connect(rm.b, &QRadioButton::toggled, this, [this, p, m](bool on) {
          if (!on) return;  // a radio button's rule runs only when it becomes checked
          m_model->selectMode(p, m);
          mirror();
        });
      }
    }
    // A mapper has 81 cells, numbered row * 9 + column. That number is the channel index used by
    // the menus, the drags and mirror().
    sg_mapper[std::size_t(p)] = grid(("sg_mapper" + n).c_str(), 9, 9);
    col->addWidget(sg_mapper[std::size_t(p)]);
    ports->addWidget(portBox[std::size_t(p)]);
  }
  root->addLayout(ports);
  if (ring) {
    auto* row = new QHBoxLayout();
    auto* lbl = new QLabel("Приоритет:", this);
    lbl->setObjectName("lbl1");
    sedt_priority = new QSpinBox(this);
    sedt_priority->setObjectName("sedt_priority");
    sedt_priority->setRange(1, 255);
    // The starting value is set before the signal is connected, so building the editor does not
    // change the model's priority. Later changes go straight to the model and need no redraw.
    sedt_priority->setValue(255);
    connect(sedt_priority, &QSpinBox::valueChanged, this, [this](int v) { m_model->setPriority(v); });
    row->addWidget(lbl);
    row->addWidget(sedt_priority);
    row->addStretch();
    root->addLayout(row);
  }
  GroupBox5 = new QGroupBox(" 1-16 Е1", this);
  GroupBox5->setObjectName("GroupBox5");
  auto* e1 = new QGridLayout(GroupBox5);
  sg_E1 = grid("sg_E1", 1, 16);
  e1->addWidget(sg_E1, 0, 0, 1, 16);
  for (int n = 0; n < 16; ++n) {
    chk_E1[std::size_t(n)] = new QCheckBox(GroupBox5);
    chk_E1[std::size_t(n)]->setObjectName(QString("chk_E1_%1").arg(n + 1));
    e1->addWidget(chk_E1[std::size_t(n)], 1, n);
    connect(chk_E1[std::size_t(n)], &QCheckBox::toggled, this, [this, n](bool on) {
      m_model->setStreamChecked(n, on);
      mirror();
    });
  }
  root->addWidget(GroupBox5);
  auto* eths = new QHBoxLayout();
  for (int m = 0; m < 2; ++m) {
    const std::string n = std::to_string(m + 1);
    ethBox[std::size_t(m)] = new QGroupBox(this);
    ethBox[std::size_t(m)]->setObjectName(m == 0 ? "GroupBox7" : "GroupBox6");
    auto* col = new QGridLayout(ethBox[std::size_t(m)]);
    chk_Eth[std::size_t(m)] = new QCheckBox(QString("Ethernet %1").arg(m + 1), ethBox[std::size_t(m)]);
    chk_Eth[std::size_t(m)]->setObjectName(QString::fromStdString("chk_Eth" + n));
    sg_Eth[std::size_t(m)] = grid(("sg_Eth" + n).c_str(), 1, 1);
    lb_cnt_ch[std::size_t(m)] = new QLabel(ethBox[std::size_t(m)]);
    lb_cnt_ch[std::size_t(m)]->setObjectName(QString::fromStdString("lb_cnt_ch_Eht" + n));
    lbEthernetSpeed[std::size_t(m)] = new QLabel(ethBox[std::size_t(m)]);
    lbEthernetSpeed[std::size_t(m)]->setObjectName(QString::fromStdString("lbEthernetSpeed" + n));
    chk_Eth_Filt[std::size_t(m)] = new QCheckBox("Фильтрация пакетов", ethBox[std::size_t(m)]);
    chk_Eth_Filt[std::size_t(m)]->setObjectName(QString::fromStdString("chk_Eth_Filt" + n));
    col->addWidget(chk_Eth[std::size_t(m)], 0, 0, 1, 3);
    col->addWidget(sg_Eth[std::size_t(m)], 1, 0, 2, 1);
    col->addWidget(new QLabel("Число каналов:", ethBox[std::size_t(m)]), 1, 1);
    col->addWidget(lb_cnt_ch[std::size_t(m)], 1, 2);
    col->addWidget(new QLabel("Скорость:", ethBox[std::size_t(m)]), 2, 1);
    col->addWidget(lbEthernetSpeed[std::size_t(m)], 2, 2);
    col->addWidget(new QLabel("Кбит/с", ethBox[std::size_t(m)]), 2, 3);
    col->addWidget(chk_Eth_Filt[std::size_t(m)], 3, 0, 1, 3);
    connect(chk_Eth[std::size_t(m)], &QCheckBox::toggled, this, [this, m](bool on) {
      m_model->setEthernetChecked(m, on);
      mirror();
    });
    // The filter switch affects nothing else on the form, so this handler leaves out mirror().
    connect(chk_Eth_Filt[std::size_t(m)], &QCheckBox::toggled, this, [this, m](bool on) { m_model->setFilterChecked(m, on); });
    eths->addWidget(ethBox[std::size_t(m)]);
  }
  root->addLayout(eths);

  pmChOptions = new QMenu(this);
  pmChOptions->setObjectName("pmChOptions");
  mniChDisable = act(pmChOptions, "mniChDisable", "Заблокировать", [this] { mniChDisableClick(); });
  // The reserve item is made for the ring editor only, which is why prepareMenu tests the pointer.
  if (ring) mniChReserv = act(pmChOptions, "mniChReserv", "Резервировать", [this] { mniChReservClick(); });
  mniChTransit = act(pmChOptions, "mniChTransit", "Транзит", [this] { mniChTransitClick(); });
  pmE1Options = new QMenu(this);
  pmE1Options->setObjectName("pmE1Options");
  mniE1conf = act(pmE1Options, "mniE1conf", "Настройка", [this] { mniE1confClick(); });
  // Brings the new controls in line with the model's starting state before the editor is first
  // shown.
  mirror();
}

// Has to be called before show(): FormShow uses the model code for the title and the ring flag for
// the mode marks, and the read it starts passes m_unit to the model.
void RingConfigEditor::setUnit(const RingUnitFacts& unit, std::uint8_t modelCode, bool unitInRing) {
  m_unit = unit;
  m_modelCode = modelCode;
  m_model->setRingChecked(unitInRing);
}

// Notes which unit the working configuration is meant for. N6Click compares this address before
// writing, and FormShow compares it to decide whether the contents may stay.
void RingConfigEditor::configurationFor() {
  m_configFor = DeviceAddress();
  m_write->setEnabled(true);
}

// Opened again for the same unit, the editor keeps its contents and goes on to a new read. For
// another unit, or at the first show when m_configFor is still empty, everything starts from a
// blank configuration.
void RingConfigEditor::FormShow() {
  if (m_configFor != DeviceAddress()) {
    // Opened for another unit: nothing read from the former one stays, and its configuration is never written
    // here; "Записать" waits for this unit's read, a file or a new configuration.
    m_configFor.reset();
    m_write->setEnabled(false);
    // The ring flag is saved first because setUnit() put it in the old model, which is replaced
    // two lines below. The working configuration is cleared before the new model is built on it.
    const bool inRing = m_model->controls().ringChecked;
    m_shared.get->working = RingConfig{};
    m_model = std::make_unique<RingMapModel>(m_shared.get->working, m_ring);
    m_model->setRingChecked(inRing);
  }
  if (!m_ring && chk_JU[0]) chk_JU[0]->setFocus();
  m_model->opened(m_model->controls().ringChecked);
  const char* model = m_modelCode == 1 || m_modelCode == 3 ? "ЯУ-21" : m_modelCode == 2 || m_modelCode == 4 ? "ЯУ-22" : "ЯУ-???";
  const common::Addr4 a = DeviceAddress();
  setWindowTitle(QString("Конфигурация %1 [%2], адрес: [%3.%4.%5.%6]")
                     .arg(model, DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  mirror();
  // The read starts by itself at each show. If it fails after a change of unit, the editor stays
  // open with writing disabled, and a file or a template can still be used.
  ReadConfiguration();
}

// Runs the read dialog for the present address. Only an accepted run whose mode suits this editor
// reaches the model; the order at the end matters, since ShowConfiguration fills the controls that
// mirror() then draws.
void RingConfigEditor::ReadConfiguration() {
  m_shared.get->setDeviceAddress(DeviceAddress());
  if (runOpticalModal(*m_shared.get) != QDialog::Accepted) {
    showMessage(nullptr, QMessageBox::Critical, "Ошибка", " Устройство не отвечает ! ");
    return;
  }
  const bool ringConfig = m_shared.get->working.record.mode != 0;
  // The ring editor wants exactly kModeRing, the line editor exactly mode 0. On a mismatch the
  // return comes before ShowConfiguration() and configurationFor(), so this read neither refills
  // the controls nor enables writing.
  if (m_ring ? m_shared.get->working.record.mode != kModeRing : ringConfig) {
    showMessage(nullptr, QMessageBox::Warning, " Внимание ! ", "Конфигурация была изменена ! ");
    return;
  }
  m_model->ShowConfiguration(m_unit);
  configurationFor();
  mirror();
}

void RingConfigEditor::N6Click() {
  if (m_configFor != DeviceAddress()) return;  // not this unit's configuration
  // The outgoing record is built at the click, from the model as it stands, and has to be in place
  // before the modal run that sends it.
  m_shared.put->outgoing = m_model->BuildConfigRecord();
  m_shared.put->setDeviceAddress(DeviceAddress());
  if (runOpticalModal(*m_shared.put) != QDialog::Accepted)
    showMessage(nullptr, QMessageBox::Critical, "Ошибка", " Устройство не отвечает ! ");
}

void RingConfigEditor::N8Click() {
  const QString title = m_ring ? " Запись файла конфигурации платы ЯУ " : " Сохранение файла конфигурации платы ЯУ ";
  // The first argument tells the chooser that a name for saving is wanted; N7Click passes false.
  // An empty result means the user gave up, and nothing is written.
  const QString chosen = ringConfChooser() ? ringConfChooser()(true, title)
                                           : QFileDialog::getSaveFileName(this, title, {}, m_ring ? QString() : "Файл конфигурации ЯУ (*.juf)");
  if (chosen.isEmpty()) return;
  const std::string name = ringJufName(chosen.toStdString());
  const QString shown = QString::fromStdString(name);
  // The test uses the name as ringJufName returns it, the one actually written, which may differ
  // from what was picked in the dialog.
  if (common::fileExists(name) &&
      !askQuestion(nullptr, QMessageBox::Warning, " Внимание ! ", QString(" Файл %1\nуже существует, перезаписать ? ").arg(shown)))
    return;
  m_shared.put->outgoing = m_model->BuildConfigRecord();
  // The record comes fresh from the model while the maps are taken from the working configuration;
  // the file holds both.
  saved(saveRingJuf(name, m_shared.put->outgoing, m_shared.get->working.maps), shown);
}

void RingConfigEditor::saved(RingJufStatus s, const QString& name) {
  if (s == RingJufStatus::Ok)
    showMessage(this, QMessageBox::Information, " Конфигурация успешно записана в файл ", name);
  else
    showMessage(nullptr, QMessageBox::Critical, QString::fromStdString(ringJufCaption(s)), name);
}

void RingConfigEditor::N7Click() {
  const QString title = " Открытие файла конфигурации платы ЯУ ";
  const QString chosen = ringConfChooser() ? ringConfChooser()(false, title)
                                           : QFileDialog::getOpenFileName(this, title, {}, m_ring ? QString() : "Файл конфигурации ЯУ (*.juf)");
  if (chosen.isEmpty()) return;
  const std::string name = ringJufName(chosen.toStdString());
  const QString shown = QString::fromStdString(name);
  // Loads into a separate result first. The working configuration is replaced only once the status
  // is Ok, so a file that cannot be read leaves the editor's contents alone.
  const RingJufRead r = loadRingJuf(name);
  if (r.status != RingJufStatus::Ok) {
    showMessage(nullptr, QMessageBox::Critical, QString::fromStdString(ringJufCaption(r.status)), shown);
    return;
  }
  m_shared.get->working = r.config;
  m_model->ShowConfiguration(m_unit);
  // A loaded file counts as a configuration for the unit now addressed, which enables writing. In
  // this way a file saved from one unit can be put into another.
  configurationFor();
  mirror();
  showMessage(this, QMessageBox::Information,
              m_ring ? " Конфигурация платы ЯУ успешно считана из файла " : " Конфигурация успешно считана из файла ", shown);
}

void RingConfigEditor::mni_ModeClick() {
  if (!askQuestion(this, QMessageBox::Warning, "Внимание!",
                   "Для изменения режима работы будет произведён рестарт блока.\nБлок будет недоступен в течение 1 "
                   "минуты.\nВы действительно хотите изменить режим работы?"))
    return;
  // Asks for the mode this editor does not stand for and sends the request three times without
  // waiting for answers. The editor then closes, since after the change the unit is to be edited
  // in the other one.
  const auto q = ringModeRequest(m_ring ? kModeLine : kModeRing);
  for (int i = 0; i < 3; ++i) sendToDevice(this, DeviceAddress(), kRingPort, q);
  close();
}

// The priority on screen goes into the model first, so the template is applied with it; the line
// editor has no such box. A template also counts as a configuration for this unit and enables
// writing, even if no read succeeded.
void RingConfigEditor::applyTemplate(RingTemplate t) {
  if (sedt_priority) m_model->setPriority(sedt_priority->value());
  m_model->applyTemplate(t, m_unit);
  configurationFor();
  mirror();
}

// Turns the cell into the model's flat index: row 2, column 4 is 2 * 9 + 4 = 22. A negative row or
// column means no cell was hit. The redraw runs whether or not the model took the drop, and the
// result tells the caller which it was.
bool RingConfigEditor::dropOnMapper(const RingDragSource& from, int port, int row, int column) {
  if (row < 0 || column < 0) return false;
  const bool taken = m_model->drop(from, port, row * 9 + column);
  mirror();
  return taken;
}

// Decides whether a cell gets a menu and sets the items up for it. A stream needs to be mapped; a
// mapper cell has to lie within kRingMapSize, as the grid has 81 cells whatever the map's size.
// Ethernet grids give port -1 and so no menu.
bool RingConfigEditor::prepareMenu(QTableWidget* g, int row, int column) {
  if (g == sg_E1) {
    m_menuStream = column;
    return m_model->streamMapped(column);
  }
  const int port = g == sg_mapper[1] ? 1 : g == sg_mapper[0] ? 0 : -1;
  const int i = row * 9 + column;
  if (port < 0 || i >= int(kRingMapSize)) return false;
  const RingChannelMenu m = m_model->channelMenu(port, i);
  mniChDisable->setVisible(m.disableVisible);
  mniChTransit->setVisible(m.transitVisible);
  mniChTransit->setEnabled(m.transitEnabled);
  if (mniChReserv) {
    mniChReserv->setVisible(m.reservVisible);
    mniChReserv->setEnabled(m.reservEnabled);
  }
  // The target is stored because the menu action runs after this call has ended and knows nothing
  // of the cell. It is set only when a menu will open.
  m_menuPort = port;
  m_menuIndex = i;
  return true;
}

void RingConfigEditor::mniChDisableClick() {
  m_model->disableChannel(m_menuPort, m_menuIndex);
  mirror();
}
void RingConfigEditor::mniChTransitClick() {
  m_model->transitChannel(m_menuIndex);
  mirror();
}
void RingConfigEditor::mniChReservClick() {
  m_model->reserveChannel(m_menuPort, m_menuIndex);
  mirror();
}
// The dialog edits the stream's settings directly in the shared working record. It needs the
// software number as well, from which ringE1Show works out the state to display.
void RingConfigEditor::mniE1confClick() {
  if (m_shared.e1) m_shared.e1->showFor(m_shared.get->working.record, m_menuStream, m_unit.software);
}

bool RingConfigEditor::eventFilter(QObject* watched, QEvent* event) {
  QTableWidget* g = nullptr;
  // grid() installs the filter before its result is stored in these members, so an event may
  // arrive while some are still empty; hence the test of t. Events of anything but the five
  // viewports go to the base class.
  for (QTableWidget* t : {sg_mapper[0], sg_mapper[1], sg_E1, sg_Eth[0], sg_Eth[1]})
    if (t && watched == t->viewport()) g = t;
  if (!g) return TNetDevice::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      const QModelIndex at = g->indexAt(e->position().toPoint());
      if (!at.isValid()) return true;
      // The index counts through the grid row by row. In the one-row stream grid it equals the
      // column and so the stream number from 0; in a mapper it is the channel index.
      m_pressIndex = at.row() * g->columnCount() + at.column();
      if (e->button() == Qt::LeftButton) {
        // A left press merely prepares a drag, which starts in MouseMove. Any other button tries
        // the menu. Returning true keeps the press from the table, so its own selection and drag
        // handling stay out of the way.
        m_dragGrid = g;
        m_pressAt = e->position().toPoint();
      } else if (prepareMenu(g, at.row(), at.column())) {
        (g == sg_E1 ? pmE1Options : pmChOptions)->popup(e->globalPosition().toPoint());
      }
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // The pointer has to travel 5 px, counted as dx + dy, before a drag begins: a move of 3 and
      // 1 is still a click, one of 3 and 2 starts it. A press that began in another grid does not
      // count.
      if (m_dragGrid != g || !(e->buttons() & Qt::LeftButton) ||
          (e->position().toPoint() - m_pressAt).manhattanLength() < 5)
        return true;
      auto* mime = new QMimeData();
      // The drag carries the grid's name and the cell index as text, "sg_E1 4" for the fifth
      // stream. The drop branch below splits it at the blank, so the object names are part of this
      // format and must not change on one side alone.
      mime->setData(kRingDragMime, QString("%1 %2").arg(g->objectName()).arg(m_pressIndex).toUtf8());
      auto* drag = new QDrag(g);
      drag->setMimeData(mime);
      // Cleared before exec(), which returns only when the drag is over and may handle events
      // meanwhile; a further mouse move must not start a second drag.
      m_dragGrid = nullptr;
      drag->exec(Qt::MoveAction);
      return true;
    }
    case QEvent::DragEnter: case QEvent::DragMove: case QEvent::Drop: {
      // Qt's drag enter and drag move events both derive from QDropEvent, so one cast serves all
      // three types.
      auto* e = static_cast<QDropEvent*>(event);
      const int port = g == sg_mapper[0] ? 0 : g == sg_mapper[1] ? 1 : -1;
      const QStringList src = QString::fromUtf8(e->mimeData()->data(kRingDragMime)).split(' ');
      // Foreign data reads as an empty string here, which splits into one part, not two. Grids
      // other than the mappers have no port and refuse the drag as well.
      if (port < 0 || src.size() != 2) {
        e->ignore();
        return true;
      }
      RingDragSource from;
      const int index = src[1].toInt();
      // The source is kind, index and port. For Ethernet the index comes from the grid's name, 0
      // or 1, as its only cell would give 0 for both. The port has a meaning for a mapper source
      // only and is 0 otherwise.
      if (src[0] == "sg_E1") from = {RingDragSource::Stream, index, 0};
      else if (src[0] == "sg_Eth1" || src[0] == "sg_Eth2") from = {RingDragSource::Ethernet, src[0] == "sg_Eth1" ? 0 : 1, 0};
      else if (src[0] == "sg_mapper1" || src[0] == "sg_mapper2") from = {RingDragSource::Mapper, index, src[0] == "sg_mapper1" ? 0 : 1};
      else {
        e->ignore();
        return true;
      }
      const QModelIndex at = g->indexAt(e->position().toPoint());
      // The cell is checked afresh for each event, the drop included, so a drop is carried out
      // only where the model agrees at that moment.
      const bool ok = at.isValid() && m_model->dropAccepted(from, port, at.row() * 9 + at.column());
      if (event->type() == QEvent::DragEnter) {
        // Refusing here would stop Qt from sending move events to this grid, and the drag could
        // not reach an allowed cell after entering over a forbidden one.
        e->acceptProposedAction();  // the target cell is judged while moving
      } else if (!ok) {
        e->ignore();
      } else {
        e->acceptProposedAction();
        if (event->type() == QEvent::Drop) dropOnMapper(from, port, at.row(), at.column());
      }
      return true;
    }
    default: return TNetDevice::eventFilter(watched, event);
  }
}

// Copies the model into the controls and never the other way. Controls whose handlers write to the
// model are set with their signals blocked, which is what lets those handlers call this function.
// A new control with a handler needs the same care.
void RingConfigEditor::mirror() {
  const RingControls& c = m_model->controls();
  for (int p = 0; p < 2; ++p) {
    QTableWidget* g = sg_mapper[std::size_t(p)];
    for (int i = 0; i < kMapperCells; ++i) {
      const int mark = m_model->mapperMark(p, i);
      const QString k = QString::number(i + 1);
      // Cells past the end of the map are greyed out and an unmapped channel stays blank, without
      // its number. The rest of the loop may then take the mark for a map entry of one byte.
      if (mark == kMarkNone || i >= int(kRingMapSize)) {
        ringSetCell(g, i / 9, i % 9, mark, i >= int(kRingMapSize) ? kPicUnused : kPicEmpty, {}, {});
        continue;
      }
      const auto e = std::uint8_t(mark);
      const RingEntryKind kind = ringEntryKind(e);
      int pic = p == 0 ? kPicPort1 : kPicPort2;
      QString big;
      // A transit cell shows its own channel number twice, since the channel passes through
      // unchanged: index 9 gives 10 and 10. The other known kinds show the stream or Ethernet
      // number, counted from 1, as the second text.
      if (kind == RingEntryKind::Transit) {
        pic = p == 0 ? kPicMark2 : kPicMark1;
        big = k;
      } else if (kind == RingEntryKind::Reserved) {
        pic = kPicReservedChannel;
        big = QString::number(ringEntryNumber(e) + 1);
      } else if (kind == RingEntryKind::E1) {
        pic = kPicE1;
        big = QString::number(ringEntryNumber(e) + 1);
      } else if (kind == RingEntryKind::Ethernet) {
        pic = kPicEth;
        big = QString::number(ringEntryNumber(e) + 1);
      } else if (kind == RingEntryKind::Foreign) {
        pic = kPicUnused;  // occupied by nothing we know
      }
      ringSetCell(g, i / 9, i % 9, mark, pic, k, big);
    }
    if (!m_ring) {
      ringSetChecked(chk_JU[std::size_t(p)], c.ju[std::size_t(p)]);
      modeBox[std::size_t(p)]->setVisible(c.modeBoxVisible[std::size_t(p)]);
      Transit[std::size_t(p)]->setVisible(c.transitVisible[std::size_t(p)]);
      const QSignalBlocker b1(Master[std::size_t(p)]), b2(Slave[std::size_t(p)]), b3(Transit[std::size_t(p)]);
      // Exclusive buttons refuse to be unchecked, so exclusion is lifted while the three are set;
      // the model's mode may match none of them. The blockers above keep selectMode() from being
      // called, and exclusion returns afterwards for the user's clicks.
      for (QRadioButton* b : {Master[std::size_t(p)], Slave[std::size_t(p)], Transit[std::size_t(p)]}) b->setAutoExclusive(false);
      Master[std::size_t(p)]->setChecked(c.mode[std::size_t(p)] == RingPortMode::Master);
      Slave[std::size_t(p)]->setChecked(c.mode[std::size_t(p)] == RingPortMode::Slave);
      Transit[std::size_t(p)]->setChecked(c.mode[std::size_t(p)] == RingPortMode::Transit);
      for (QRadioButton* b : {Master[std::size_t(p)], Slave[std::size_t(p)], Transit[std::size_t(p)]}) b->setAutoExclusive(true);
      sg_mapper[std::size_t(p)]->setVisible(c.mapperVisible[std::size_t(p)]);
    }
  }
  portBox[1]->setVisible(c.port2Box);
  const int s = c.streamCount;
  GroupBox5->setTitle(QString(" 1-%1 E1").arg(s));
  for (int n = 0; n < 16; ++n) {
    const int mark = m_model->streamMark(n);
    // The low seven bits of a mark are the channel index and the higher ones choose the picture.
    // Mark 130 gives 130 & 127 = 2, shown as 3 with kPicMark2; mark 261 gives 5, shown as 6 with
    // the reserved picture.
    if (mark == kMarkNone)
      ringSetCell(sg_E1, 0, n, mark, kPicEmpty, QString::number(n + 1), {});
    else
      ringSetCell(sg_E1, 0, n, mark, mark >= 256 ? kPicReservedStream : mark >= 128 ? kPicMark2 : kPicMark1,
                  QString::number(n + 1), QString::number((mark & 0x7F) + 1));
    // The grid always has 16 columns; those beyond the unit's stream count are hidden. With s = 8,
    // columns 8 to 15 disappear.
    sg_E1->setColumnHidden(n, n >= s);
    chk_E1[std::size_t(n)]->setVisible(c.streamVisible[std::size_t(n)]);
    ringSetChecked(chk_E1[std::size_t(n)], c.stream[std::size_t(n)]);
  }
  for (int m = 0; m < 2; ++m) {
    const int mark = m_model->ethernetMark(m);
    ringSetCell(sg_Eth[std::size_t(m)], 0, 0, mark, mark == kMarkNone ? kPicEmpty : kPicEthernet,
                mark == kMarkNone ? QString() : QString::number(m + 1), {});
    const int k = m_model->ethernetChannels(m);
    lb_cnt_ch[std::size_t(m)]->setText(QString::number(k));
    // Each mapped channel counts for 2112 kbit/s, so three channels show 6336.
    lbEthernetSpeed[std::size_t(m)]->setText(QString::number(k * 2112));
    ethBox[std::size_t(m)]->setVisible(c.ethBoxVisible[std::size_t(m)]);
    ringSetChecked(chk_Eth[std::size_t(m)], c.eth[std::size_t(m)]);
    ringSetChecked(chk_Eth_Filt[std::size_t(m)], c.filter[std::size_t(m)]);
    chk_Eth_Filt[std::size_t(m)]->setEnabled(c.filterEnabled[std::size_t(m)]);
  }
  if (sedt_priority) {
    // Without the blocker setValue() would emit valueChanged and send the value straight back to
    // the model.
    const QSignalBlocker b(sedt_priority);
    sedt_priority->setValue(c.priority);
  }
  // No blocker is needed here: the actions are connected through `triggered`, which setChecked()
  // does not emit.
  mni_Line->setChecked(!c.ringChecked);
  mni_Ring->setChecked(c.ringChecked);
}

Tfrm_JU21_CONF::Tfrm_JU21_CONF(RingConfigShared shared, QWidget* parent) : RingConfigEditor(false, shared, parent) {
  setObjectName("Tfrm_JU21_CONF");
}

Tfrm_JU21_CONF_RING::Tfrm_JU21_CONF_RING(RingConfigShared shared, QWidget* parent)
    : RingConfigEditor(true, shared, parent) {
  setObjectName("Tfrm_JU21_CONF_RING");
}

// Connects the editors with the terminal window through its static hooks and sinks, so Tfrm_JU21
// needs no knowledge of them. It has to run before a terminal window is shown, as that window
// enables its configuration button by the hook. A second call keeps the existing dialogs and
// installs the hooks again.
void ProvideRingConfigEditors() {
  static RingConfigShared shared;
  // A QPointer turns null when its editor is destroyed, so the next open builds a new one instead
  // of using a dangling pointer.
  static QPointer<Tfrm_JU21_CONF> line;
  static QPointer<Tfrm_JU21_CONF_RING> ring;
  if (!shared.get) {
    // The read dialog comes first because the write dialog is built on its working configuration.
    // One set of dialogs serves both editors and all terminals, which is why each transfer sets
    // the address beforehand.
    shared.get = new Tfrm_JU21_GetConf();
    shared.put = new Tfrm_JU21_PutConf(shared.get->working);
    shared.e1 = new Tfrm_JU21_E1CONF();
  }
  Tfrm_JU21::setTransferSinks(
      [](std::span<const std::uint8_t> d, std::uint16_t, const std::uint8_t* src) { shared.get->HandlePacket(d, src); },
      [](std::span<const std::uint8_t> d, std::uint16_t, const std::uint8_t* src) { shared.put->HandlePacket(d, src); });
  Tfrm_JU21::ConfigHooks hooks;
  // The static locals are reachable without a capture and live until the program ends, so the hook
  // may be called at any time after this function has returned. Each editor is built at its first
  // use and then kept.
  hooks.open = [](Tfrm_JU21& terminal, bool inRing) {
    RingConfigEditor* editor = nullptr;
    if (inRing) {
      if (!ring) ring = new Tfrm_JU21_CONF_RING(shared);
      editor = ring;
    } else {
      if (!line) line = new Tfrm_JU21_CONF(shared);
      editor = line;
    }
    const RingIdent& id = terminal.ringState().ident;
    // Closing first makes the show() below a real one: on a window still visible it would do
    // nothing, and FormShow would not take up the new unit. Address, name and unit facts are set
    // in between, because FormShow reads them.
    editor->close();
    editor->setDeviceAddress(terminal.DeviceAddress());
    editor->DeviceName = terminal.DeviceName;
    editor->setUnit(RingUnitFacts{id.opticalPorts(), id.groups(), id.ethernetPorts(), id.software()}, id.modelCode(),
                    inRing);
    app::keepAboveOwner(*editor, terminal);
    editor->show();
    editor->raise();
  };
  // Either editor may not have been opened yet, or may be gone, so each pointer is tested. Closing
  // keeps the object for the next open.
  hooks.closeEditors = [] {
    if (line) line->close();
    if (ring) ring->close();
  };
  Tfrm_JU21::setConfigHooks(std::move(hooks));
}

}  // namespace devices::ring
