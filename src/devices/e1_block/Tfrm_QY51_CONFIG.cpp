#include "devices/e1_block/Tfrm_QY51_CONFIG.h"

#include <cstdio>

#include <QFileDialog>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "dispatch/TwndSetPhone.h"
#include "dispatch/ds_node.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_GetConf.h"
#include "devices/e1_block/Tfrm_QY51_PutConf.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_transfer.h"

namespace devices::qy51 {

namespace {
const char* kNoAnswer = " Устройство не отвечает ! ";
const QString kQyfFilter = "Файл конфигурации ЧЮ-51 (.qyf) (*.qyf)";
}  // namespace

Tfrm_QY51_CONFIG::Tfrm_QY51_CONFIG(QWidget* parent)
    : app::TNetDevice(parent), m_img(std::make_unique<Qy51ConfigImage>()) {
  setObjectName("Tfrm_QY51_CONFIG");
  setWindowFlag(Qt::Window);
  setMinimumSize(787, 543);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  menu = new QMenuBar(this);
  l->setMenuBar(menu);
  auto act = [this](QMenu* m, const char* name, const QString& text, auto fn) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, fn);
    return a;
  };
  QMenu* file = menu->addMenu("Файл");
  N7 = act(file, "N7", "Открыть файл конфигурации ...", [this] { N7Click(); });
  N8 = act(file, "N8", "Сохранить файл конфигурации ...", [this] { N8Click(); });
  mniN6 = act(file, "mniN6", "Сохранить конфигурацию в виде таблиц ...", [this] { mniN6Click(); });
  N10 = act(file, "N10", "Выход", [this] { close(); });
  QMenu* dev = menu->addMenu("Устройство");
  mniGetConfig = act(dev, "mniGetConfig", "Считать конфигурацию", [this] { ReadConfigFromDevice(); });
  N6 = act(dev, "N6", "Записать конфигурацию", [this] { N6Click(); });
  mniAccel = act(dev, "mniAccel", "Ускоренно считать/записать", [] {});
  mniAccel->setCheckable(true);
  mniAccel->setChecked(true);
  QMenu* tpl = menu->addMenu("Шаблоны конфигурации");
  New_conf = act(tpl, "New_conf", "Новая конфигурация", [this] { templateClick(0); });
  mniN11211 = act(tpl, "mniN11211", QString("1Е1 ") + QChar(0x1F) + "--> 2Е1 c CRC", [this] { templateClick(1); });
  mniN1121c1 = act(tpl, "mniN1121c1", QString("1Е1 ") + QChar(0x1F) + "--> 2Е1 c ВСК", [this] { templateClick(2); });
  Ethernet121 = act(tpl, "Ethernet121", "Ethernet -> E1", [this] { templateClick(3); });
  mniEthernet = menu->addMenu("Настройка Ethernet");
  mniEthernet->setObjectName("mniEthernet");
  mniFiltEth1 = act(mniEthernet, "mniFiltEth1", "Фильтрация  пакетов Eth1", [this] { mniFiltEthClick(0); });
  mniFiltEth2 = act(mniEthernet, "mniFiltEth2", "Фильтрация  пакетов Eth2", [this] { mniFiltEthClick(1); });
  mniFiltEth1->setCheckable(true);
  mniFiltEth2->setCheckable(true);
  connect(mniEthernet, &QMenu::aboutToShow, this, [this] {
    mniFiltEth1->setChecked(m_img->general.b[102] & 1);
    mniFiltEth2->setChecked(m_img->general.b[102] & 2);
  });

  sgE1 = new QTableWidget(kGridRows, kGridCols, this);
  sgE1->setObjectName("sgE1");
  sgE1->horizontalHeader()->hide();
  sgE1->verticalHeader()->hide();
  sgE1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgE1->setFont(QFont("Courier New", 8));
  sgE1->setMouseTracking(true);
  for (int c = 0; c < kGridCols; ++c) sgE1->setColumnWidth(c, c == 0 || c == 17 ? 25 : 45);
  for (int r = 0; r < kGridRows; ++r) sgE1->setRowHeight(r, 15);
  for (int c = 0; c < kGridCols; ++c)
    for (int r = 0; r < kGridRows; ++r) {
      auto* it = new QTableWidgetItem;
      if (c == 0 || c == 17 || r == 0 || r == 33) {
        QFont f = sgE1->font();
        f.setBold(true);
        it->setFont(f);
        it->setBackground(palette().button());
      }
      sgE1->setItem(r, c, it);
    }
  l->addWidget(sgE1);
  sgE1->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(sgE1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex i = sgE1->indexAt(at);
    if (!i.isValid()) return;
    if (QMenu* m = channelPopup(i.column(), i.row())) m->popup(sgE1->viewport()->mapToGlobal(at));
  });
  pmChOptions = new QMenu(this);
  pmChOptions->setObjectName("pmChOptions");
  resize(787, 543);

  m_get = new Tfrm_QY51_GetConf(*m_img, this);
  m_put = new Tfrm_QY51_PutConf(this);
}

Tfrm_QY51_CONFIG::~Tfrm_QY51_CONFIG() = default;

int Tfrm_QY51_CONFIG::groups() const {
  return m_block && m_block->blockState() ? m_block->blockState()->groups : 4;
}
int Tfrm_QY51_CONFIG::ethPorts() const {
  return m_block && m_block->blockState() ? m_block->blockState()->ethPorts : 0;
}
std::uint16_t Tfrm_QY51_CONFIG::software() const {
  return m_block && m_block->blockState() ? m_block->blockState()->software : SoftwareWord;
}

std::string Tfrm_QY51_CONFIG::cachePath() const {
  const std::string dir = DevCfgDir.empty() ? app::profile().ProfileDevCfgDir : DevCfgDir;
  if (dir.empty() || !m_block) return {};
  return qy51CacheFilePath(dir, std::uint16_t(m_block->Tag));
}

std::array<std::uint8_t, 64> Tfrm_QY51_CONFIG::name64() const {
  std::array<std::uint8_t, 64> n{};
  const std::string cp = common::utf8ToCp1251(DeviceName.toStdString());
  std::copy_n(cp.begin(), std::min<std::size_t>(cp.size(), 63), n.begin());
  return n;
}

void Tfrm_QY51_CONFIG::pausePolling(bool pause) {
  if (!m_block) return;
  if (pause) m_block->pollTimer()->stop();
  else if (m_block->isVisible()) m_block->pollTimer()->start();
}

void Tfrm_QY51_CONFIG::openFor(Tfrm_QY51& block) {
  m_block = &block;
  setDeviceAddress(block.DeviceAddress());
  DeviceName = block.DeviceName;
  SoftwareWord = block.SoftwareWord;
  if (isVisible()) FormShow();
  else show();
  raise();
  activateWindow();
}

void Tfrm_QY51_CONFIG::FormShow() {
  mniAccel->setChecked(true);
  const int kind = m_block && m_block->blockState() ? m_block->blockState()->kind() : 0;
  const char* title = (kind == 1 || kind == 3) ? "Конфигурация платы ЧЮ-51"
                      : (kind == 2 || kind == 4) ? "Конфигурация блока ЧЮ-51" : "Конфигурация ЧЮ-???";
  const auto a = DeviceAddress();
  setWindowTitle(QString("%1 [%2], адрес: [%3.%4.%5.%6]").arg(title, DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]));
  mniEthernet->menuAction()->setVisible(ethPorts() > 0);
  Ethernet121->setVisible(ethPorts() > 0);
  FillConfigGrid();
  ReadConfigFromDevice();
}

void Tfrm_QY51_CONFIG::readReply(std::span<const std::uint8_t> p, const std::uint8_t* source) {
  m_get->HandlePacket(p.data(), p.size(), 0x2C0F, source);
}
void Tfrm_QY51_CONFIG::writeReply(std::span<const std::uint8_t> p, const std::uint8_t* source) {
  m_put->HandlePacket(p.data(), p.size(), 0x2C0F, source);
}

int Tfrm_QY51_CONFIG::ReadConfigFromDevice() {
  pausePolling(true);
  // A cancelled read leaves the editor as it was.
  auto before = std::make_unique<Qy51ConfigImage>(*m_img);
  const auto addr = DeviceAddress();
  const bool fast = mniAccel->isChecked();
  const std::string path = cachePath();
  beginDeviceRead(*m_img, fast, path, addr, name64());
  m_get->DeviceAddress = addr;
  m_get->SoftwareVersion = software();
  const int r = m_get->run(fast);
  if (r == kResultDone) {
    m_img->finishRead();
    if (!path.empty()) SaveCacheFile(path, *m_img, addr, name64());
  } else if (r == kResultReadCancelled) {
    *m_img = *before;
  } else {
    showMessage(this, QMessageBox::Critical, "Ошибка", kNoAnswer);
    m_img->failedRead();
  }
  pausePolling(false);
  FillConfigGrid();
  return r;
}

int Tfrm_QY51_CONFIG::N6Click() {
  const auto w = std::make_unique<Qy51WriteImage>(m_img->buildWriteImage(mniAccel->isChecked(), software()));
  m_put->DeviceAddress = DeviceAddress();
  m_put->SoftwareVersion = software();
  pausePolling(true);
  const int r = m_put->run(*w);
  if (r == kResultDone) {
    m_img->commitWrite(*w);
    const std::string path = cachePath();
    if (!path.empty()) SaveCacheFile(path, *m_img, DeviceAddress(), name64());
  } else if (r != kResultDeclined) {
    showMessage(this, QMessageBox::Critical, "Ошибка", kNoAnswer);
  }
  pausePolling(false);
  FillConfigGrid();
  return r;
}

void Tfrm_QY51_CONFIG::FillConfigGrid() {
  const Qy51GridTexts t = fillConfigGrid(*m_img, groups());
  for (int c = 0; c < kGridCols; ++c)
    for (int r = 0; r < kGridRows; ++r) {
      QTableWidgetItem* it = sgE1->item(r, c);
      it->setText(QString::fromStdString(t.at(c, r)));
      it->setToolTip(QString::fromStdString(gridHint(*m_img, groups(), c, r)));
      if (c >= 1 && c <= 16 && r >= 1 && r <= 32) {
        const auto& gb = m_img->general;
        QColor colour = Qt::black;
        const bool ds = (m_img->dsMask[std::size_t(c - 1)] >> (r - 1)) & 1;
        if (ds || m_img->slot(c, r - 1).used || ((m_img->phoneMask[std::size_t(c - 1)] >> (r - 1)) & 1))
          colour = QColor(0, 128, 0);
        if (gb.looped(c) || (m_img->cell(c, r - 1)[0] & 0x8000)) colour = QColor(72, 164, 255);
        if (gb.isReserve(c)) colour = QColor(0, 128, 0);
        if (gb.reserve(c) & 0x40 && gb.isReserve(c)) colour = QColor(215, 215, 0);
        it->setForeground(colour);
        QFont f = sgE1->font();
        f.setBold(ds);
        it->setFont(f);
      }
    }
}

QString Tfrm_QY51_CONFIG::fileName(const QString& title, bool save, const QString& filter) {
  if (chooseFile) return chooseFile(title, save);
  return save ? QFileDialog::getSaveFileName(this, title, QString(), filter)
              : QFileDialog::getOpenFileName(this, title, QString(), filter);
}

void Tfrm_QY51_CONFIG::N8Click() {
  QString name = fileName(" Сохранение файла конфигурации платы QY-51 ", true, kQyfFilter);
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".qyf";
  if (!chooseFile && common::fileExists(name.toStdString()) &&
      !askQuestion(this, QMessageBox::Warning, " Внимание ! ",
                   QString(" Файл %1\nуже существует, перезаписать ? ").arg(name)))
    return;
  if (!saveQyf(name.toStdString(), *m_img)) {
    showMessage(nullptr, QMessageBox::Critical, " Ошибка создания файла: ", name);
    return;
  }
  showMessage(this, QMessageBox::Information, windowTitle(), " Конфигурация успешно записана в файл ");
}

void Tfrm_QY51_CONFIG::N7Click() {
  QString name = fileName(" Открытие файла конфигурации платы ЧЮ-51 ", false, kQyfFilter);
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".qyf";
  switch (loadQyf(name.toStdString(), *m_img)) {
    case QyfResult::OpenFailed: showMessage(nullptr, QMessageBox::Critical, " Ошибка открытия файла: ", name); return;
    case QyfResult::ShortRead: showMessage(nullptr, QMessageBox::Critical, " Ошибка чтения файла ", name); return;
    case QyfResult::BadMagic: showMessage(nullptr, QMessageBox::Critical, " Неверный формат файла ", name); return;
    case QyfResult::Ok: break;
  }
  FillConfigGrid();
  showMessage(this, QMessageBox::Information, windowTitle(), " Конфигурация успешно считана из файла ");
}

void Tfrm_QY51_CONFIG::mniN6Click() {
  QString name = fileName(" Сохранение конфигурации ЧЮ-51 в виде таблиц  ", true,
                          "Таблицы конфигурации ЧЮ-51 (.txt) (*.txt)");
  if (name.isEmpty()) return;
  if (!name.contains('.')) name += ".txt";
  common::writeFileAtomic(name.toStdString(), exportTables(*m_img, groups(), DeviceName.toStdString(), DeviceAddress()));
}

void Tfrm_QY51_CONFIG::templateClick(int kind) {
  switch (kind) {
    case 1: m_img->templatePairs(groups(), true); break;
    case 2: m_img->templatePairs(groups(), false); break;
    case 3: m_img->templateEthernet(ethPorts()); break;
    default: m_img->clearForTemplate(); break;
  }
  FillConfigGrid();
}

void Tfrm_QY51_CONFIG::mniFiltEthClick(int port) {
  m_img->general.b[102] ^= std::uint8_t(1u << port);
}

QMenu* Tfrm_QY51_CONFIG::channelPopup(int col, int row) {
  const int e = col, t = row - 1;
  if (e < 1 || e > std::min(16, 4 * groups()) || t < 1 || t > 31 || m_img->general.isReserve(e)) return nullptr;
  pmChOptions->clear();
  auto add = [&](const char* name, const QString& text, ChannelAction a) {
    QAction* act = pmChOptions->addAction(text);
    act->setObjectName(name);
    QObject::connect(act, &QAction::triggered, this, [this, a, e, t] { channelAction(a, e, t); });
    return act;
  };
  add("mniChDisableA", "Отключить канал", ChannelAction::Disable);
  add("mniChLoop", "Шлейф канала", ChannelAction::Loop);
  add("mniVSK", "ВСК", ChannelAction::Vsk);
  add("mniSetDS", "Зарезервировать для ДС", ChannelAction::Ds);
  add("mniSetDS_TA", "Использовать под телефон для ДС", ChannelAction::Phone);
  // An Ethernet port is offered only in the stream that already carries it (or in any while none does).
  auto portElsewhere = [&](int port) {
    for (int s = 1; s <= 16; ++s)
      for (int k = 1; k < 32 && s != e; ++k) {
        const Qy51Cell& c = m_img->cell(s, k);
        if (!cellConference(c) && cellSources(c) == 1 && c[1] == (0x8000 | port)) return true;
      }
    return false;
  };
  if (ethPorts() >= 1 && !portElsewhere(0)) add("mniETH1", "Ethernet1", ChannelAction::Eth1);
  if (ethPorts() >= 2 && !portElsewhere(1)) add("mniETH2", "Ethernet2", ChannelAction::Eth2);
  return pmChOptions;
}

void Tfrm_QY51_CONFIG::channelAction(ChannelAction a, int e, int t) {
  auto& img = *m_img;
  switch (a) {
    case ChannelAction::Disable: img.disableChannel(e, t); break;
    case ChannelAction::Loop: img.toggleChannelLoop(e, t); break;
    case ChannelAction::Vsk: img.toggleVsk(e, t); break;
    case ChannelAction::Ds: img.toggleDs(e, t); break;
    case ChannelAction::Eth1: img.setEthernet(e, t, 0); break;
    case ChannelAction::Eth2: img.setEthernet(e, t, 1); break;
    case ChannelAction::Phone: {
      Qy51PhoneSlot& slot = img.slot(e, t);
      if (img.slotCount >= kMaxPhones && !slot.used) {
        showMessage(this, QMessageBox::Critical, windowTitle() + ". Ошибка",
                    QString("Поддерживается не больше %1 телефонных аппаратов").arg(kMaxPhones));
        return;
      }
      EditTaPhone(e, t);
      break;
    }
  }
  FillConfigGrid();
}

bool Tfrm_QY51_CONFIG::EditTaPhone(int e, int t) {
  auto& img = *m_img;
  dispatch::DsPhoneRecord rec = img.slot(e, t).rec;
  rec.bytes[0] = std::uint8_t(e);
  rec.bytes[1] = std::uint8_t(t);
  dispatch::DsNode node;
  node.mode = 0xFFFF;
  node.count = 1;
  node.sets = {rec};
  dispatch::dsCurrent() = {&node, 0};
  for (int s = 1; s <= 16; ++s) {
    std::uint32_t free = 0;
    for (int k = 1; k < 32; ++k)
      if (img.cell(s, k)[0] == 0 && !((img.dsMask[std::size_t(s - 1)] >> k) & 1) && !img.slot(s, k).used &&
          img.general.vsk(s) != k)
        free |= 1u << k;
    char text[16];
    std::snprintf(text, sizeof text, "E1 #%2d", s);
    dispatch::SetPhoneAddE1Item(node, std::uint8_t(s), text, free);
  }
  const bool hadE1 = rec.overE1();
  const int oldStream = rec.e1Stream(), oldSlot = rec.e1Timeslot();
  dispatch::TwndSetPhone::Run(this);
  dispatch::SetPhoneClearStreamItems(node);
  dispatch::SetPhoneClearE1Items(node);
  dispatch::dsCurrent() = {};
  if (!node.accepted) return false;
  const dispatch::DsPhoneRecord edited = node.sets[0];
  if (!img.slot(e, t).used) {
    img.disableChannel(e, t);
    ++img.slotCount;
  }
  img.slot(e, t).used = 1;
  img.slot(e, t).rec = edited;
  if (hadE1 && oldStream >= 1 && oldStream <= 16 && oldSlot < 32)
    img.phoneMask[std::size_t(oldStream - 1)] &= ~(1u << oldSlot);
  if (edited.overE1() && edited.e1Stream() >= 1 && edited.e1Stream() <= 16 && edited.e1Timeslot() < 32)
    img.phoneMask[std::size_t(edited.e1Stream() - 1)] |= 1u << edited.e1Timeslot();
  return true;
}

}  // namespace devices::qy51
