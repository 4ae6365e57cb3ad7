// Configuration editor of a line path kit device.
#include "devices/line_kit/TGEZ_dlgConfig.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyledItemDelegate>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/line_kit/TGEZ_dlgChan.h"
#include "devices/line_kit/kit_config_form.h"
#include "devices/line_kit/kit_exchange.h"

namespace devices::kit {

namespace {
// Shows a device's configuration for editing and starts its transfer, file and restart operations.
// The device's WorkImage is the shared state: clicks change bytes in it, and showImage and
// refillGrid draw the controls from it again. FormShow starts a read at once; transferDone,
// transferFailed or dipConfig then brings the result to the controls. While m_showing is set,
// controls may be filled without their handlers writing to the image. The device can go while a
// modal box is open, so m_device is tested again after one.
const char* const kKitByLt = "определяется модемом LT";
QString kitCfgQ(const std::string& s) { return QString::fromStdString(s); }

// The mapper grid's cells: "63" blank, "192" as "Eth" (or "V." over "35"), a timeslot under "КИ"; grey beyond
// the channel count and for what the port choice leaves out.
class KitMapDelegate : public QStyledItemDelegate {
 public:
  // The channel count and port come as functions, so that a repaint uses the scroll bar and the
  // port group as they stand at that moment. The V.35 choice is a plain value because it follows
  // from the device kind.
  KitMapDelegate(std::function<int()> count, std::function<int()> port, bool v35, QObject* parent)
      : QStyledItemDelegate(parent), m_count(std::move(count)), m_port(std::move(port)), m_v35(v35) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (index.row() == 0 || index.column() == 0) return QStyledItemDelegate::paint(p, option, index);
    const QString text = index.data().toString();
    QStyleOptionViewItem o = option;
    initStyleOption(&o, index);
    // The style draws the cell's background and selection with the text removed; the two-line text
    // in its own colour is drawn over it below. Leaving the text in would print the raw number
    // underneath.
    o.text.clear();
    o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
    if (text == QStringLiteral("63") || text.isEmpty()) return;
    const bool eth = text == QStringLiteral("192");
    const int port = m_port();
    // With 20 channels, column 21 and those after it are grey. Port choice 1 also greys the "192"
    // cells and choice 2 the timeslot cells, so a mapping that the port leaves out stays visible.
    const bool grey = index.column() > m_count() || (eth && port == 1) || (!eth && port == 2);
    p->save();
    p->setPen(grey ? QColor(0x80, 0x80, 0x80) : option.palette.color(QPalette::WindowText));
    const QString shown = eth ? (m_v35 ? QStringLiteral("V.\n35") : QStringLiteral("Eth")) : QStringLiteral("КИ\n") + text;
    p->drawText(option.rect, Qt::AlignCenter, shown);
    p->restore();
  }

 private:
  std::function<int()> m_count, m_port;
  bool m_v35;
};
}  // namespace

KitRadioGroup::KitRadioGroup(const char* name, const QString& title, const QStringList& items, QWidget* parent)
    : QGroupBox(title, parent) {
  setObjectName(QString::fromLatin1(name));
  new QVBoxLayout(this);
  setItems(items);
}

void KitRadioGroup::setItems(const QStringList& items) {
  // Existing buttons are reused and surplus ones hidden, not deleted, so each button keeps its
  // index and its connection. Going from three items to two relabels the first two and hides the
  // third.
  for (int i = 0; i < items.size(); ++i) {
    if (std::size_t(i) >= m_items.size()) {
      auto* r = new QRadioButton(this);
      layout()->addWidget(r);
      // clicked comes from the operator and not from setChecked, so setItemIndex can fill the
      // group without running onClick. Code that needs the effect of a click calls onClick itself,
      // as dipConfig does.
      connect(r, &QRadioButton::clicked, this, [this, i] {
        if (onClick) onClick(i);
      });
      m_items.push_back(r);
    }
    m_items[std::size_t(i)]->setText(items[i]);
    m_items[std::size_t(i)]->show();
  }
  for (std::size_t i = std::size_t(items.size()); i < m_items.size(); ++i) m_items[i]->hide();
}

int KitRadioGroup::itemIndex() const {
  for (std::size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i]->isChecked()) return int(i);
  // No button is checked until setItemIndex or a click picks one.
  return -1;
}

void KitRadioGroup::setItemIndex(int i) {
  // An index outside the buttons is ignored and the earlier choice stays.
  if (i >= 0 && std::size_t(i) < m_items.size()) m_items[std::size_t(i)]->setChecked(true);
}

std::function<QString(bool, const QString&, const QString&)>& TGEZ_dlgConfig::fileChooser() {
  static std::function<QString(bool, const QString&, const QString&)> chooser;
  return chooser;
}

TGEZ_dlgConfig::TGEZ_dlgConfig(TDevice& device, KitExchange& exchange, std::function<bool(TDevice&)> restart,
                               QWidget* parent)
    : QWidget(parent), m_device(&device), m_exchange(exchange), m_restart(std::move(restart)) {
  setObjectName(QStringLiteral("TGEZ_dlgConfig"));
  setWindowFlag(Qt::Window);
  // Closing deletes the window, so neither the device nor the caller may use the pointer
  // afterwards; closeEvent and the destructor take it out of the device.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  auto* root = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  root->setMenuBar(bar);
  mFile = bar->addMenu(QStringLiteral("&Файл"));
  mFile->setObjectName(QStringLiteral("mFile"));
  const auto action = [this](QMenu* m, const char* name, const char* text, void (TGEZ_dlgConfig::*slot)()) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return a;
  };
  mNew = action(mFile, "mNew", "Новая конфигурация...", &TGEZ_dlgConfig::mNewClick);
  mOpen = action(mFile, "mOpen", "&Открыть...", &TGEZ_dlgConfig::mOpenClick);
  mSave = action(mFile, "mSave", "&Сохранить...", &TGEZ_dlgConfig::mSaveClick);
  mFile->addSeparator();
  mClose = mFile->addAction(QStringLiteral("&Закрыть"));
  mClose->setObjectName(QStringLiteral("mClose"));
  connect(mClose, &QAction::triggered, this, &QWidget::close);
  mDevice = bar->addMenu(QStringLiteral("&Устройство"));
  mDevice->setObjectName(QStringLiteral("mDevice"));
  mRead = action(mDevice, "mRead", "&Прочитать из устройства", &TGEZ_dlgConfig::mReadClick);
  mWrite = action(mDevice, "mWrite", "&Записать в устройство...", &TGEZ_dlgConfig::mWriteClick);
  mDevice->addSeparator();
  mReset = action(mDevice, "mReset", "&Рестарт устройства...", &TGEZ_dlgConfig::mResetClick);
  mMapper = bar->addMenu(QStringLiteral("Шаблоны маппера"));
  mMapper->setObjectName(QStringLiteral("mMapper"));
  mClearMapper = action(mMapper, "mClearMapper", "Очистить маппер", &TGEZ_dlgConfig::mClearMapperClick);
  const auto tmpl = [this](const char* name, const char* text, int which) {
    QAction* a = mMapper->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, [this, which] { applyTemplate(which); });
    return a;
  };
  mE1_DSLA_Ethernet_DSLB = tmpl("mE1_DSLA_Ethernet_DSLB", "E1 -> DSL A, Ethernet -> DSL B", 0);
  mE1_DSLA_B = tmpl("mE1_DSLA_B", "E1 -> DSL A + DSL B", 1);
  mEthernet_DSLA = tmpl("mEthernet_DSLA", "Ethernet -> DSL A + DSL B", 2);
  mE1_DSLA_2E1_DSLB = tmpl("mE1_DSLA_2E1_DSLB", "1E1 -> DSL A, 2E1 -> DSL B", 3);

  gbJOL7 = new QGroupBox(QStringLiteral(" ЖОЛ-7 "), this);
  gbJOL7->setObjectName(QStringLiteral("gbJOL7"));
  auto* jv = new QVBoxLayout(gbJOL7);
  cbDeact = new QCheckBox(QStringLiteral("Запрещение принудительной деактивации"), gbJOL7);
  cbDeact->setObjectName(QStringLiteral("cbDeact"));
  auto* memo = new QPlainTextEdit(gbJOL7);
  memo->setReadOnly(true);
  memo->setPlainText(QStringLiteral("Отмеченный флажок запрещает принудительную деактивацию всего линейного тракта."));
  jv->addWidget(cbDeact);
  jv->addWidget(memo);
  root->addWidget(gbJOL7);

  auto* top = new QHBoxLayout;
  gbModem = new QGroupBox(QStringLiteral(" Модем "), this);
  gbModem->setObjectName(QStringLiteral("gbModem"));
  auto* mg = new QGridLayout(gbModem);
  rgPort = new KitRadioGroup("rgPort", QStringLiteral(" Порт "), {"E1 + Ethernet", "E1", "Ethernet"}, gbModem);
  gbMode = new QGroupBox(gbModem);
  gbMode->setObjectName(QStringLiteral("gbMode"));
  auto* modeLayout = new QVBoxLayout(gbMode);
  rbLT = new QRadioButton(QStringLiteral("LT"), gbMode);
  rbLT->setObjectName(QStringLiteral("rbLT"));
  rbNT = new QRadioButton(QStringLiteral("NT"), gbMode);
  rbNT->setObjectName(QStringLiteral("rbNT"));
  modeLayout->addWidget(rbLT);
  modeLayout->addWidget(rbNT);
  sbChan = new QScrollBar(Qt::Horizontal, gbModem);
  sbChan->setObjectName(QStringLiteral("sbChan"));
  // The upper end matches the grid, which has 36 channel columns after the heading column. The
  // lower end is why showImage raises a smaller stored count to 3.
  sbChan->setRange(3, 36);
  cbBLock = new QCheckBox(QStringLiteral("Блокировка линии В"), gbModem);
  cbBLock->setObjectName(QStringLiteral("cbBLock"));
  const auto label = [](QWidget* p, const char* name, const QString& text) {
    auto* l = new QLabel(text, p);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  lbChanA = label(gbModem, "lbChanA", QStringLiteral("Каналов в линии A:"));
  lbChanACnt = label(gbModem, "lbChanACnt", {});
  lbChanB = label(gbModem, "lbChanB", QStringLiteral("Каналов в линии B:"));
  lbChanBCnt = label(gbModem, "lbChanBCnt", {});
  lbEthernet = label(gbModem, "lbEthernet", QStringLiteral("Скорость стыка Ethernet:"));
  lbEthernetCnt = label(gbModem, "lbEthernetCnt", {});
  mg->addWidget(rgPort, 0, 0, 3, 1);
  mg->addWidget(gbMode, 0, 1, 2, 1);
  mg->addWidget(cbBLock, 2, 1);
  mg->addWidget(sbChan, 3, 0, 1, 2);
  mg->addWidget(lbChanA, 4, 0);
  mg->addWidget(lbChanACnt, 4, 1);
  mg->addWidget(lbChanB, 5, 0);
  mg->addWidget(lbChanBCnt, 5, 1);
  mg->addWidget(lbEthernet, 6, 0);
  mg->addWidget(lbEthernetCnt, 6, 1);
  top->addWidget(gbModem);
  const auto e1Group = [this](const char* name, const QString& title, const char* suffix, KitRadioGroup*& crc,
                              KitRadioGroup*& code, KitRadioGroup*& mode) {
    auto* g = new QGroupBox(title, this);
    g->setObjectName(QString::fromLatin1(name));
    auto* l = new QHBoxLayout(g);
    const std::string s = suffix;
    crc = new KitRadioGroup(("rgCRC4" + s).c_str(), QStringLiteral(" Контроль CRC4 "), {"Вкл.", "Выкл."}, g);
    code = new KitRadioGroup(("rgCode" + s).c_str(), QStringLiteral(" Линейный код "), {"AMI", "HDB3"}, g);
    mode = new KitRadioGroup(("rgMode" + s).c_str(), QStringLiteral(" Режим "), {"Master", "Slave"}, g);
    l->addWidget(crc);
    l->addWidget(code);
    l->addWidget(mode);
    return g;
  };
  gbE1 = e1Group("gbE1", QStringLiteral(" E1 "), "", rgCRC4, rgCode, rgMode);
  gbE1_2 = e1Group("gbE1_2", QStringLiteral(" 2E1 "), "_2", rgCRC4_2, rgCode_2, rgMode_2);
  auto* e1Column = new QVBoxLayout;
  e1Column->addWidget(gbE1);
  e1Column->addWidget(gbE1_2);
  gbEth = new QGroupBox(QStringLiteral(" Ethernet "), this);
  gbEth->setObjectName(QStringLiteral("gbEth"));
  auto* el = new QVBoxLayout(gbEth);
  cbEth1 = new QCheckBox(QStringLiteral("Фильтр"), gbEth);
  cbEth1->setObjectName(QStringLiteral("cbEth1"));
  cbEth0 = new QCheckBox(QStringLiteral("Компрессия"), gbEth);
  cbEth0->setObjectName(QStringLiteral("cbEth0"));
  el->addWidget(cbEth1);
  el->addWidget(cbEth0);
  e1Column->addWidget(gbEth);
  top->addLayout(e1Column);
  root->addLayout(top);

  sgMap = new QTableWidget(3, 37, this);
  sgMap->setObjectName(QStringLiteral("sgMap"));
  sgMap->horizontalHeader()->hide();
  sgMap->verticalHeader()->hide();
  sgMap->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgMap->setItemDelegate(new KitMapDelegate([this] { return sbChan ? sbChan->value() : 36; },
                                            [this] { return rgPort ? rgPort->itemIndex() : 0; },
                                            device.DeviceKind & 0x10, sgMap));
  sgMap->setColumnWidth(0, 41);
  for (int c = 1; c < 37; ++c) sgMap->setColumnWidth(c, 19);
  sgMap->setRowHeight(0, 16);
  sgMap->setRowHeight(1, 28);
  sgMap->setRowHeight(2, 28);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 37; ++c) {
      // Every cell gets its item here, because FormShow, refillGrid and sgMapClick use item()
      // without testing for null.
      auto* item = new QTableWidgetItem;
      item->setTextAlignment(Qt::AlignCenter);
      sgMap->setItem(r, c, item);
    }
  root->addWidget(sgMap);
  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setValue(0);
  root->addWidget(Progress);
  Status = new QStatusBar(this);
  Status->setObjectName(QStringLiteral("Status"));
  root->addWidget(Status);

  connect(rbLT, &QRadioButton::clicked, this, &TGEZ_dlgConfig::rbLTClick);
  connect(rbNT, &QRadioButton::clicked, this, &TGEZ_dlgConfig::rbNTClick);
  // Unlike clicked, valueChanged is also sent when code calls setValue, so the handler is held
  // back while m_showing is set. Without that, filling the controls would write rate bits to the
  // image.
  connect(sbChan, &QScrollBar::valueChanged, this, [this] {
    if (!m_showing) sbChanChange();
  });
  connect(cbBLock, &QCheckBox::clicked, this, &TGEZ_dlgConfig::cbBLockClick);
  rgPort->onClick = [this](int) { rgPortClick(); };
  const auto bitGroup = [this](KitRadioGroup* g, std::size_t byte, std::uint8_t bit) {
    // The second item sets the bit and the first clears it. Choosing "HDB3" (item 1) sets 0x20 in
    // byte 384, while "Вкл." for CRC4 is item 0 and so clears 0x10.
    g->onClick = [this, byte, bit](int i) { setBit(byte, bit, i == 1); };
  };
  bitGroup(rgCRC4, 384, 0x10);
  bitGroup(rgCode, 384, 0x20);
  bitGroup(rgMode, 384, 0x08);
  bitGroup(rgCRC4_2, 383, 0x10);
  bitGroup(rgCode_2, 383, 0x20);
  bitGroup(rgMode_2, 383, 0x08);
  const bool v35 = device.DeviceKind & 0x10;
  // The meaning of the tick depends on the board: for V.35 a ticked box sets the bit, for Ethernet
  // it clears it. showImage decodes the bits by the same rule, so the two must be changed
  // together.
  connect(cbEth1, &QCheckBox::clicked, this, [this, v35](bool on) { setBit(382, 0x02, v35 ? on : !on); });
  connect(cbEth0, &QCheckBox::clicked, this, [this, v35](bool on) { setBit(382, 0x01, v35 ? on : !on); });
  connect(sgMap, &QTableWidget::cellClicked, this, &TGEZ_dlgConfig::sgMapClick);
  m_device->ConfigDialog = this;
}

TGEZ_dlgConfig::~TGEZ_dlgConfig() {
  // The entry is cleared only if it still points here, since another editor may have registered
  // itself with the device before this one is deleted.
  if (m_device && m_device->ConfigDialog == this) m_device->ConfigDialog = nullptr;
}

KitImageKind TGEZ_dlgConfig::kind() const { return kitImageKind(m_device ? m_device->DeviceKind : 0); }

void TGEZ_dlgConfig::deviceReleased() {
  // The pointer is dropped before close(), so that closeEvent neither asks about a transfer nor
  // touches the device that is being released.
  m_device = nullptr;
  m_exchange.kitFlags() &= ~kKitEditorOpen;
  close();
}

bool TGEZ_dlgConfig::ask(const QString& caption, const QString& text, bool noDefault) {
  // The flag is up exactly as long as the box is open. The box runs an event loop in which
  // deviceReleased can arrive, so callers test m_device again before they use it.
  m_exchange.kitFlags() |= kKitModalBox;
  const bool yes = devices::askQuestion(this, QMessageBox::Question, caption, text, false, noDefault);
  m_exchange.kitFlags() &= ~kKitModalBox;
  return yes;
}

void TGEZ_dlgConfig::setBit(std::size_t byte, std::uint8_t bit, bool on) {
  // Nothing is written while the controls are being filled. Otherwise the other bits of the byte
  // are kept: 0x90 with bit 0x20 set becomes 0xB0, and clearing it gives 0x90 again.
  if (!m_device || m_showing) return;
  auto& b = m_device->WorkImage[byte];
  b = std::uint8_t(on ? (b | bit) : (b & ~bit));
}

void TGEZ_dlgConfig::FormShow() {
  m_exchange.kitFlags() |= kKitEditorOpen;
  const KitImageKind k = kind();
  if (isJol7()) {
    // This kind has a single option, so the modem, port and mapper controls go, together with the
    // file and template menus and the restart. The read and write commands stay.
    for (QWidget* w : std::initializer_list<QWidget*>{sgMap, gbE1, gbE1_2, gbModem, gbEth}) w->hide();
    mFile->menuAction()->setVisible(false);
    mReset->setVisible(false);
    mMapper->menuAction()->setVisible(false);
    gbJOL7->show();
    adjustSize();  // only the option's group is left
  } else {
    gbJOL7->hide();
    for (int c = 1; c < 37; ++c) sgMap->item(0, c)->setText(QString::number(c));
    const bool v35 = m_device->DeviceKind & 0x10;
    if (k.secondE1) {
      sgMap->item(0, 0)->setText(QStringLiteral("DSL"));
      sgMap->item(1, 0)->setText(QStringLiteral("А - 1E1"));
      sgMap->item(2, 0)->setText(QStringLiteral("B - 2E1"));
      // With a second E1 port there are two port choices instead of three. Index 1 still means
      // that the first E1 port works alone, which the handlers test for in both layouts.
      rgPort->setItems({"1E1 + 2E1", "1E1"});
      mE1_DSLA_Ethernet_DSLB->setText(QStringLiteral("1E1 -> DSLA"));
      mE1_DSLA_B->setText(QStringLiteral("1E1 -> DSL A + DSL B"));
      mEthernet_DSLA->setVisible(false);
      gbEth->hide();
    } else {
      sgMap->item(0, 0)->setText(QStringLiteral("DSL"));
      sgMap->item(1, 0)->setText(QStringLiteral("А"));
      sgMap->item(2, 0)->setText(QStringLiteral("B"));
      gbE1_2->hide();
      mE1_DSLA_2E1_DSLB->setVisible(false);
      gbEth->setTitle(v35 ? QStringLiteral(" V.35 ") : QStringLiteral(" Ethernet "));
      cbEth1->setText(v35 ? QStringLiteral("Инверсия RxC") : QStringLiteral("Фильтр"));
      cbEth0->setText(v35 ? QStringLiteral("Инверсия TxC") : QStringLiteral("Компрессия"));
      rgPort->setItems(v35 ? QStringList{"E1 + V.35", "E1", "V.35"} : QStringList{"E1 + Ethernet", "E1", "Ethernet"});
      lbEthernet->setText(v35 ? QStringLiteral("Скорость стыка V.35:") : QStringLiteral("Скорость стыка Ethernet:"));
      if (!(m_device->DeviceKind & 0x11)) gbEth->hide();
    }
    if (!(m_device->DeviceKind & 0x02)) gbE1->hide();
  }
  // The controls hold nothing useful until the device has answered, so the window opens with a
  // read under way.
  mReadClick();
}

void TGEZ_dlgConfig::enableControls(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{gbModem, gbE1, gbE1_2, gbEth, sgMap, gbJOL7}) w->setEnabled(on);
}

void TGEZ_dlgConfig::mReadClick() {
  if (!m_device) return;
  // The same command starts and stops a read: while a read or its query is running, ReadCfg takes
  // the call and asks whether to break it off.
  if (m_device->StateFlags & (kStConfigRead | kStConfigQuery)) return ReadCfg();
  Status->showMessage(QStringLiteral("Производится чтение конфигурации из устройства..."));
  // ЖОЛ-7 is read straight away. The others are first asked how they are configured, and dipConfig
  // goes on to ReadCfg only when the DIP byte is 0xFF.
  if (isJol7()) ReadCfg();
  else m_device->SendConfigQuery();
  mRead->setText(QStringLiteral("Прервать чтение"));
  for (QAction* a : {mNew, mWrite, mReset}) a->setEnabled(false);
}

void TGEZ_dlgConfig::ReadCfg() {
  if (!m_device) return;
  // Called while a read or query is still flagged, this means abort, not start. The query flag
  // must therefore be down by the time dipConfig comes here, or the operator would be asked to
  // break off a read that has not begun.
  if (m_device->StateFlags & (kStConfigRead | kStConfigQuery)) {
    if (!ask(QStringLiteral("Чтение из устройства"), QStringLiteral("Прервать чтение конфигурации из устройства?"), true))
      return;
    if (!m_device) return;
    m_device->AbortTransfer();
    Status->showMessage(QStringLiteral("Прервано чтение конфигурации из устройства"));
    mRead->setText(QStringLiteral("Прочитать из устройства"));
    mNew->setEnabled(!isJol7());
    mWrite->setEnabled(true);
    mReset->setEnabled(true);
    Progress->setValue(0);
    enableControls(true);
    // The registers read so far do not make up a configuration, so the working copy is reset
    // before it is shown.
    ResetWorkImage(m_device->WorkImage, kind());
    showImage();
    return;
  }
  // A range of 0 to 0 makes the bar show plain activity without a percentage, used for ЖОЛ-7. For
  // the others the bar runs to kImageRegisters - 1, one progressStep at a time.
  Progress->setRange(0, isJol7() ? 0 : int(kImageRegisters) - 1);
  Progress->setValue(0);
  Status->showMessage(QStringLiteral("Производится чтение конфигурации из устройства..."));
  m_device->StartConfigRead();
}

QString TGEZ_dlgConfig::chooseFile(bool save, const QString& title) {
  const QString dir = kitCfgQ(m_exchange.KitStartDir);
  const QString filter = QStringLiteral("Файл конфигурации ГЭЦ (*.gez);;Все файлы (*.*)");
  // The flag covers the file dialog in the same way as the question boxes. An empty result means
  // that the choice was cancelled, and the device may have gone meanwhile, so callers test both.
  m_exchange.kitFlags() |= kKitModalBox;
  // The save dialog takes the name of the file last opened.
  const QString f = fileChooser()  ? fileChooser()(save, title, dir)
                    : save         ? QFileDialog::getSaveFileName(this, title, m_lastOpened.isEmpty() ? dir : m_lastOpened, filter)
                                   : QFileDialog::getOpenFileName(this, title, dir, filter);
  m_exchange.kitFlags() &= ~kKitModalBox;
  return f;
}

void TGEZ_dlgConfig::mNewClick() {
  if (!m_device) return;
  // The answer decides only about saving; the reset below follows a yes and a no alike.
  if (ask(QStringLiteral("Новая конфигурация"),
          QStringLiteral("Сейчас будет создана новая конфигурация.\nСохранить текущую конфигурацию?")))
    mSaveClick();
  if (!m_device) return;
  ResetWorkImage(m_device->WorkImage, kind());
  // The controls may still be locked from a configuration set by DIP switches, and a new
  // configuration has to be editable. mOpenClick unlocks them for the same reason.
  enableControls(true);
  showImage();
}

void TGEZ_dlgConfig::mOpenClick() {
  if (!m_device) return;
  const QString title = QStringLiteral("Открыть файл конфигурации");
  const QString f = chooseFile(false, title);
  if (f.isEmpty() || !m_device) return;
  // The name is kept for two later uses: the save dialog proposes it, and mWriteClick compares the
  // file with what is about to be written.
  m_lastOpened = f;
  KitImage file{};
  QString text;
  QMessageBox::Icon icon = QMessageBox::Critical;
  // The file goes into a local image first, so one that cannot be opened or is too short does not
  // touch the device's images. Only a complete file is handed to LoadConfigImage, which can still
  // refuse its content.
  switch (LoadGezFile(f.toStdString(), file)) {
    case GezResult::CannotOpen: text = QStringLiteral("Не могу открыть файл конфигурации ") + f; break;
    case GezResult::ShortRead: text = QStringLiteral("Не могу прочитать конфигурацию из файла ") + f; break;
    default:
      if (LoadConfigImage(file, m_device->WorkImage, m_device->ConfigImage, m_device->DoneMap, kind())) {
        Status->showMessage(QStringLiteral("Открыт файл конфигурации ") + f);
      } else {
        text = QStringLiteral("Файл ") + f + QStringLiteral(" не содержит конфигурации!");
        icon = QMessageBox::Warning;
      }
  }
  if (!text.isEmpty()) {
    Status->showMessage(text);
    m_exchange.kitFlags() |= kKitModalBox;
    devices::showMessage(this, icon, title, text);
    m_exchange.kitFlags() &= ~kKitModalBox;
  }
  enableControls(true);
  showImage();
}

void TGEZ_dlgConfig::mSaveClick() {
  if (!m_device) return;
  const QString title = QStringLiteral("Сохранить файл конфигурации");
  QString f = chooseFile(true, title);
  if (f.isEmpty() || !m_device) return;
  if (!f.contains('.')) f += QStringLiteral(".gez");
  if (SaveConfigFile(f.toStdString(), m_device->WorkImage, m_device->ConfigImage, m_device->DoneMap, kind()) ==
      GezResult::Ok) {
    Status->showMessage(QStringLiteral("Сохранен файл конфигурации ") + f);
  } else {
    const QString text = QStringLiteral("Не могу создать файл конфигурации ") + f;
    Status->showMessage(text);
    m_exchange.kitFlags() |= kKitModalBox;
    devices::showMessage(this, QMessageBox::Critical, title, text);
    m_exchange.kitFlags() &= ~kKitModalBox;
  }
  showImage();
}

void TGEZ_dlgConfig::mWriteClick() {
  // A write needs the operator access level; without it the command ends before any image is
  // changed.
  if (!m_device || !app::CheckAccessLevel(app::kAccessOperator)) return;
  const KitImageKind k = kind();
  if (!isJol7()) {
    MarkRegisters(m_device->DoneMap, 0, kImageSize);
    // The working copy is committed before the comparison below, because that sets the file
    // against ConfigImage, not WorkImage.
    CommitWorkImage(m_device->WorkImage, m_device->ConfigImage, m_device->DoneMap, k, false);
    KitImage file{};
    // The file is read again at this point, so a change made to it on disk since it was opened
    // counts as a difference. If it equals the configuration, nothing needs saving and a plain
    // question replaces the write dialog.
    const bool same = !m_lastOpened.isEmpty() && LoadGezFile(m_lastOpened.toStdString(), file) == GezResult::Ok &&
                      file == m_device->ConfigImage;
    if (!same) {
      TGEZ_dlgWrite* found = writeDialog ? writeDialog() : nullptr;
      if (!found) {
        // Without a shared dialog the editor makes its own at the first write and reuses it; as a
        // child of the editor it is deleted with it.
        if (!m_ownWrite) m_ownWrite = new TGEZ_dlgWrite(kitCfgQ(m_exchange.KitStartDir), this);
        found = m_ownWrite;
      }
      TGEZ_dlgWrite& dlg = *found;
      const bool lt = m_device->WorkImage[384] & 0x80;
      const QString remembered = dlg.edSave->text();
      const std::initializer_list<QWidget*> ntControls{dlg.cbNTSave, dlg.edNTSave, dlg.btnNTSave, dlg.mmNTNote};
      dlg.cbNTSave->setEnabled(lt);
      // An NT modem has no partner file to create, so the second half is disabled and unticked,
      // and the remaining field offers the NT name. The old LT name was put in remembered
      // beforehand, as this overwrites it.
      if (!lt) {
        dlg.edSave->setText(dlg.edNTSave->text());
        dlg.cbNTSave->setChecked(false);
        for (QWidget* w : ntControls) w->setEnabled(false);
      }
      m_exchange.kitFlags() |= kKitModalBox;
      const int r = dlg.run();
      m_exchange.kitFlags() &= ~kKitModalBox;
      // The device can leave while the dialog is open, so an accepted dialog alone is not enough.
      // The result is kept in go instead of returning here, because the dialog's fields must be
      // put back below even after a cancel.
      const bool go = r == 1 && m_device;
      if (go && dlg.cbSave->isChecked())
        SaveConfigFile(dlg.edSave->text().toStdString(), m_device->WorkImage, m_device->ConfigImage,
                       m_device->DoneMap, k);
      if (go && dlg.cbNTSave->isChecked())
        SaveNtVariant(dlg.edNTSave->text().toStdString(), m_device->WorkImage, m_device->ConfigImage,
                      m_device->DoneMap, k);
      // The dialog lives on for the next write: an NT modem's one file becomes the NT file name, the first
      // field returns to what it held, and the NT controls come back.
      if (!lt) {
        for (QWidget* w : ntControls) w->setEnabled(true);
        dlg.cbNTSave->setChecked(true);
        dlg.edNTSave->setText(dlg.edSave->text());
        dlg.edSave->setText(remembered);
      }
      if (!go) return;
    } else if (!ask(QStringLiteral("Запись в устройство"), QStringLiteral("Записать конфигурацию в устройство?"))) {
      return;
    }
  } else {
    // The option is stored inverted: a ticked box writes 0 and an empty one 1. showImage reads bit
    // 0x01 of this byte in the same sense.
    m_device->WorkImage[384] = cbDeact->isChecked() ? 0 : 1;
  }
  if (!m_device) return;
  Progress->setRange(0, isJol7() ? 0 : int(kImageRegisters) - 1);
  Progress->setValue(0);
  Status->showMessage(QStringLiteral("Производится запись конфигурации в устройство..."));
  mNew->setEnabled(false);
  // The whole device menu is locked, so no read, restart or second write can be started from it
  // during the write; transferDone(true) unlocks it.
  mDevice->setEnabled(false);
  m_device->StartConfigWrite();
}

void TGEZ_dlgConfig::mResetClick() {
  if (!m_device || !app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!ask(QStringLiteral("Рестарт устройства"), QStringLiteral("Произвести рестарт устройства?"))) return;
  // The editor closes only when the restart was carried out; if the function refuses or none was
  // given, it stays open.
  if (m_device && m_restart && m_restart(*m_device)) close();
}

void TGEZ_dlgConfig::mClearMapperClick() {
  if (!m_device) return;
  ClearMapper(m_device->WorkImage);
  refillGrid();
}

void TGEZ_dlgConfig::applyTemplate(int which) {
  if (!m_device) return;
  // The numbers 0 to 3 given to the menu entries in the constructor are cast to KitMapperTemplate,
  // so their order must stay in step with that type.
  ApplyMapperTemplate(m_device->WorkImage, kind(), KitMapperTemplate(which));
  refillGrid();
}

void TGEZ_dlgConfig::setCountLabels() {
  if (!m_device) return;
  const bool lt = rbLT->isChecked();
  // An NT modem takes its channel count from the LT side, so a text stands in place of the number.
  const QString n = lt ? QString::number(sbChan->value()) : QString::fromUtf8(kKitByLt);
  lbChanACnt->setText(n);
  lbChanBCnt->setText(n);
  if (!lt) {
    lbEthernetCnt->setText(QString::fromUtf8(kKitByLt));
  } else if (!kind().secondE1) {
    const int rate = NumberEthernetSlots(m_device->WorkImage, sbChan->value());
    // Each slot counts for 64 Кбит, so 4 Ethernet slots show "256 Кбит".
    lbEthernetCnt->setText(QString::number(rate * 64) + QStringLiteral(" Кбит"));
  }
}

void TGEZ_dlgConfig::rbLTClick() {
  if (!m_device) return;
  SetLtMode(m_device->WorkImage, true, sbChan->value());
  sbChan->show();
  setCountLabels();
}

void TGEZ_dlgConfig::rbNTClick() {
  if (!m_device) return;
  SetLtMode(m_device->WorkImage, false, sbChan->value());
  sbChan->hide();
  m_showing = true;
  // The hidden scroll bar still matters, since refillGrid and sgMapClick take the number of usable
  // columns from it. For NT that is 36, or with E1 alone 32 when line B is blocked and 16 when it
  // is not. m_showing keeps this from running sbChanChange.
  sbChan->setValue(rgPort->itemIndex() == 1 ? (cbBLock->isChecked() ? 32 : 16) : 36);
  m_showing = false;
  setCountLabels();
}

void TGEZ_dlgConfig::sbChanChange() {
  if (!m_device) return;
  const int n = ClampChannelCount(sbChan->value(), rgPort->itemIndex(), cbBLock->isChecked(), kind());
  // The limit depends on port choice, line B and board kind, so a value can be out of reach
  // although the scroll bar allows it. Setting it back would send valueChanged and enter this
  // function again; m_showing stops that.
  if (n != sbChan->value()) {
    m_showing = true;
    sbChan->setValue(n);
    m_showing = false;
  }
  // The rate bits are written for LT only, as the NT value in the scroll bar just sets the width
  // of the grid.
  if (rbLT->isChecked()) SetRateBits(m_device->WorkImage, n);
  setCountLabels();
  refillGrid();
}

void TGEZ_dlgConfig::cbBLockClick() {
  if (!m_device) return;
  const bool blocked = cbBLock->isChecked();
  const bool e1Only = rgPort->itemIndex() == 1;
  if (!rbLT->isChecked()) {
    SetLtMode(m_device->WorkImage, false, sbChan->value());
    if (e1Only) {
      m_showing = true;
      sbChan->setValue(blocked ? 32 : 16);
      m_showing = false;
    }
  }
  SetLineBBlocked(m_device->WorkImage, blocked);
  lbChanB->setVisible(!blocked);
  lbChanBCnt->setVisible(!blocked);
  sgMap->setRowHidden(2, blocked);
  // The count is checked again at the end, because its limit depends on whether line B is blocked;
  // this also redraws the labels and the grid.
  sbChanChange();
}

void TGEZ_dlgConfig::rgPortClick() {
  if (!m_device) return;
  const KitImageKind k = kind();
  const int index = rgPort->itemIndex();
  SetPortMode(m_device->WorkImage, k, index);
  if (index != 1) {
    if (!rbLT->isChecked()) {
      m_showing = true;
      sbChan->setValue(36);
      m_showing = false;
    }
    if (k.secondE1) {
      gbE1_2->setEnabled(true);
      // With both E1 ports in use line B is needed, so the block is lifted and its box locked.
      // setChecked sends no clicked signal, which is why the image is changed by a call of its own
      // on the line after next.
      cbBLock->setChecked(false);
      cbBLock->setEnabled(false);
      SetLineBBlocked(m_device->WorkImage, false);
      gbEth->setEnabled(false);
      lbEthernet->hide();
      lbEthernetCnt->hide();
      sgMap->item(2, 0)->setText(QStringLiteral("B - 2E1"));
    } else {
      // The options open from type code 61 on, the same limit that showImage uses when it locks
      // the two boxes.
      gbEth->setEnabled(m_device->TypeCode > 60);
      lbEthernet->show();
      lbEthernetCnt->show();
      gbE1->setEnabled(index == 0);
    }
    sbChanChange();
  } else {
    if (k.secondE1) {
      gbE1_2->setEnabled(false);
      cbBLock->setEnabled(true);
      sgMap->item(2, 0)->setText(QStringLiteral("B - 1E1"));
    }
    // With E1 alone line B may be blocked or not, so the box's handler settles the row, the labels
    // and the count. It ends in sbChanChange, so this branch does not call that itself.
    cbBLockClick();
    gbEth->setEnabled(false);
    lbEthernet->hide();
    lbEthernetCnt->hide();
    gbE1->setEnabled(true);
  }
  refillGrid();
}

void TGEZ_dlgConfig::refillGrid() {
  if (!m_device) return;
  const KitImageKind k = kind();
  const int n = sbChan->value();
  const QColor grey(0x80, 0x80, 0x80);
  for (int c = 0; c < 36; ++c)
    for (int row = 1; row <= 2; ++row) {
      // Line A's channels are in bytes 128 to 163 and line B's in 64 to 99, one byte each. Channel
      // 5 of line B is c = 4 and so byte 68; sgMapClick works out the same address.
      const std::uint8_t v = m_device->WorkImage[std::size_t((row == 1 ? 128 : 64) + c)];
      QTableWidgetItem* it = sgMap->item(row, c + 1);
      it->setText(QString::fromStdString(GridCellText(v, k)));
      it->setForeground(c < n ? palette().color(QPalette::WindowText) : grey);
    }
}

void TGEZ_dlgConfig::showImage() {
  if (!m_device) return;
  const auto& w = m_device->WorkImage;
  // From here to the end of the filling the image is only read. Without the flag, setting the
  // scroll bar would write its count to an image that is only half shown.
  m_showing = true;
  if (isJol7()) {
    cbDeact->setChecked(!(w[384] & 0x01));
    m_showing = false;
    return;
  }
  const KitImageKind k = kind();
  rgCRC4->setItemIndex((w[384] & 0x10) ? 1 : 0);
  rgCode->setItemIndex((w[384] & 0x20) ? 1 : 0);
  rgMode->setItemIndex((w[384] & 0x08) ? 1 : 0);
  rgCRC4_2->setItemIndex((w[383] & 0x10) ? 1 : 0);
  rgCode_2->setItemIndex((w[383] & 0x20) ? 1 : 0);
  rgMode_2->setItemIndex((w[383] & 0x08) ? 1 : 0);
  const bool v35 = m_device->DeviceKind & 0x10;
  if (m_device->TypeCode < 61) {
    cbEth1->setChecked(true);
    cbEth0->setChecked(true);
    cbEth1->setEnabled(false);
    cbEth0->setEnabled(false);
  } else {
    cbEth1->setChecked(v35 ? (w[382] & 0x02) : !(w[382] & 0x02));
    cbEth0->setChecked(v35 ? (w[382] & 0x01) : !(w[382] & 0x01));
  }
  const bool lt = w[384] & 0x80;
  if (lt) {
    // The count is taken over for LT only. For NT rgPortClick at the end sets the scroll bar to
    // 36, 32 or 16.
    sbChan->setValue(std::max(3, RateChannels(w)));
    rbLT->setChecked(true);
    sbChan->show();
  } else {
    rbNT->setChecked(true);
    sbChan->hide();
  }
  cbBLock->setVisible(k.twoPair);
  // A board without a second pair counts as blocked, so the rest of the code treats it as a
  // one-line device although the box is hidden.
  cbBLock->setChecked(k.twoPair ? !(w[384] & 0x02) : true);
  rgPort->setItemIndex(PortMode(w, m_device->DeviceKind));
  m_showing = false;
  // The port handler sets what depends on the port: enabled groups, labels, line B and grid. It
  // also writes the port mode and, for LT, the rate bits to the working copy, so showing an image
  // is not purely a read.
  rgPortClick();
}

void TGEZ_dlgConfig::sgMapClick(int row, int column) {
  // Clicks on headings and on columns beyond the channel count do nothing, and neither do clicks
  // while the controls are locked, as during a configuration set by DIP switches.
  if (!m_device || row < 1 || row > 2 || column < 1 || column > sbChan->value() || !gbModem->isEnabled()) return;
  const KitImageKind k = kind();
  const int c = column - 1, port = rgPort->itemIndex();
  const bool lineB = row == 2;
  const std::uint8_t v = m_device->WorkImage[std::size_t((lineB ? 64 : 128) + c)];
  bool ok = false;
  const int shown = sgMap->item(row, column)->text().toInt(&ok);
  // The cell's own text is the source of the current value. Text that is not a number gives 255,
  // so the chooser marks no timeslot as the current one.
  CurrentCellValue = std::uint8_t(ok ? shown : 255);
  TGEZ_dlgChan chooser(this);
  const bool v35 = m_device->DeviceKind & 0x10;
  // The disconnect button appears only for a channel in use. The port button needs a board with
  // one E1 port, a port choice that includes it and a free byte 63; timeslots are left out only
  // when that port is chosen alone.
  chooser.FormShow(*m_device, column, lineB, port, cbBLock->isChecked(), CurrentCellValue, v != kMapFree,
                   !k.secondE1 && port != 1 && m_device->WorkImage[63] == kMapFree, port != 2 || k.secondE1,
                   v35 ? QStringLiteral("V.35") : QStringLiteral("Ethernet"));
  m_exchange.kitFlags() |= kKitModalBox;
  const int code = chooser.run();
  m_exchange.kitFlags() &= ~kKitModalBox;
  // A negative code is a cancel and changes nothing. The others, 63 for disconnect and 256 for
  // timeslot 0 among them, go to ChooseChannel as they are.
  if (code < 0 || !m_device) return;
  ChooseChannel(m_device->WorkImage, k, port, lineB, c, code);
  setCountLabels();
  refillGrid();
}

void TGEZ_dlgConfig::box(Box kind, const std::string& text) {
  const QMessageBox::Icon icon = kind == Box::Info ? QMessageBox::Information
                                 : kind == Box::Warning ? QMessageBox::Warning
                                                        : QMessageBox::Critical;
  devices::showMessage(this, icon, m_device ? kitCfgQ(m_device->view.caption) : QString(), kitCfgQ(text));
}

void TGEZ_dlgConfig::status(const std::string& text) { Status->showMessage(kitCfgQ(text)); }

void TGEZ_dlgConfig::progressStep() { Progress->setValue(Progress->value() + 1); }

void TGEZ_dlgConfig::progressReset() { Progress->setValue(0); }

void TGEZ_dlgConfig::transferDone(bool afterWrite) {
  // Each branch undoes what the start of its transfer locked: mWriteClick closed the device menu
  // as a whole, mReadClick single commands and the caption of mRead. ЖОЛ-7 keeps mNew off in both.
  if (afterWrite) {
    mNew->setEnabled(!isJol7());
    mDevice->setEnabled(true);
  } else {
    mRead->setText(QStringLiteral("Прочитать из устройства"));
    mNew->setEnabled(!isJol7());
    mWrite->setEnabled(true);
    mReset->setEnabled(true);
    enableControls(true);
  }
  showImage();
}

void TGEZ_dlgConfig::transferFailed(bool write) {
  // The menus come back as after a transfer; the part of a read that came is not a configuration, so the
  // working copy is reset as when the read is aborted.
  if (!write && m_device) ResetWorkImage(m_device->WorkImage, kind());
  Progress->setValue(0);
  // transferDone ends in showImage, so the reset has to come before it for the controls to show
  // the reset copy.
  transferDone(write);
}

void TGEZ_dlgConfig::dipConfig(std::uint8_t dip) {
  if (!m_device) return;
  // 0xFF means that the switches set nothing and the stored configuration applies, so it is read
  // now. The grid is shown again first, as an earlier DIP configuration for NT may have hidden it.
  if (dip == 0xFF) {
    Status->showMessage(QStringLiteral("Конфигурация задана из энергонезависимой памяти!"));
    sgMap->show();
    ReadCfg();
    return;
  }
  const KitDipConfig d = ApplyDipConfig(m_device->WorkImage, dip, m_device->DeviceKind);
  m_showing = true;
  rgPort->setItemIndex(d.portMode);
  rgCRC4->setItemIndex(d.crc4);
  rgCode->setItemIndex(d.code);
  rgMode->setItemIndex(d.mode);
  if (!gbE1_2->isHidden()) {
    rgCRC4_2->setItemIndex(d.crc4);
    rgCode_2->setItemIndex(d.code);
    rgMode_2->setItemIndex(d.mode);
  }
  (d.lt ? rbLT : rbNT)->setChecked(true);
  sbChan->setValue(d.channels);
  cbBLock->setChecked(d.oneLine);
  const bool ethernet = m_device->DeviceKind & 0x01;
  if (ethernet) {
    cbEth0->setChecked(true);
    cbEth1->setChecked(true);
  }
  m_showing = false;
  // The controls set from the DIP byte run what an operator's click runs, so that the working copy is the
  // configuration they show ("Записать" writes it): the mode byte's bits, the LT/NT block and rate bits, the
  // Ethernet options, line B and the port mode with its labels and grid. The mapper is the DIP byte's.
  rgCRC4->onClick(d.crc4);
  rgCode->onClick(d.code);
  rgMode->onClick(d.mode);
  if (!gbE1_2->isHidden()) {
    rgCRC4_2->onClick(d.crc4);
    rgCode_2->onClick(d.code);
    rgMode_2->onClick(d.mode);
  }
  if (ethernet) {
    // The signal is sent directly because click() would toggle the box that was just ticked, and
    // setChecked sends no clicked.
    emit cbEth0->clicked(true);
    emit cbEth1->clicked(true);
  }
  if (d.lt) rbLTClick();
  else rbNTClick();
  cbBLock->setVisible(kind().twoPair);
  cbBLockClick();
  rgPortClick();
  // The labels are set after the handlers, since setCountLabels, which those call, would replace
  // the text.
  if (!d.lt) {
    for (QLabel* l : {lbChanACnt, lbChanBCnt, lbEthernetCnt}) l->setText(QString::fromUtf8(kKitByLt));
  } else if (!d.rateText.empty()) {
    lbEthernetCnt->setText(kitCfgQ(d.rateText));
  }
  sgMap->setVisible(d.lt);
  // Settings fixed by the switches are shown but cannot be edited until a new configuration is
  // made, a file is opened or a read completes. The commands below are enabled all the same, so
  // the configuration shown can be written.
  enableControls(false);
  mRead->setText(QStringLiteral("Прочитать из устройства"));
  for (QAction* a : {mNew, mWrite, mReset}) a->setEnabled(true);
  Status->showMessage(QStringLiteral("Конфигурация задана с помощью DIP-переключателей!"));
}

void TGEZ_dlgConfig::closeEvent(QCloseEvent* e) {
  if (m_device && (m_device->StateFlags & kStConfigWrite)) {
    // A no ignores the event, so the window stays and the transfer goes on. A query still waiting
    // for its answer is not asked about and is simply aborted below.
    if (!ask(windowTitle(), QStringLiteral("Прервать операцию записи конфигурации?"), true)) return e->ignore();
  } else if (m_device && (m_device->StateFlags & kStConfigRead)) {
    if (!ask(windowTitle(), QStringLiteral("Прервать операцию чтения конфигурации?"), true)) return e->ignore();
  }
  // The device is tested again because it may have gone while the question was open. The transfer
  // is aborted before the entry in the device is cleared.
  if (m_device) {
    m_device->AbortTransfer();
    m_device->ConfigDialog = nullptr;
  }
  // The closed editor lets go of the device: it is deleted later, perhaps after the device has left the chain.
  m_device = nullptr;
  m_exchange.kitFlags() &= ~kKitEditorOpen;
  QWidget::closeEvent(e);
}

}  // namespace devices::kit
