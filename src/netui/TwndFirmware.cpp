// "Обновление ПО".
#include "netui/TwndFirmware.h"

#include <QPointer>

#include <ctime>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "netui/firmware_window_parts.h"
#include "common/IniFile.h"
#include "net/send_to_node.h"
#include "platform/program_folder.h"
#include "app/session/device_binding.h"

namespace netui {
namespace {

// Lets the operator choose a firmware file, shows its header next to the device's versions and
// drives the upload through m_up. The upload logic sits in FwUpgrade; the window gives it hooks
// for sending, asking, reporting and closing, ticks it from tmrSend and feeds it the device's
// replies from HandlePacket. After each of these syncState copies its state into the widgets. The
// target kept in m_up decides where frames go and which packets count as replies, so it must be
// set before the window is shown and may not change to another device during an upload.
QString kindText(std::uint8_t kind) {
  switch (net::FwKind(kind)) {
    case net::FwKind::Processor: return QStringLiteral("Обновление ПО процессора");
    case net::FwKind::Logic: return QStringLiteral("Обновление ПО ПЛИС");
    case net::FwKind::Transceiver: return QStringLiteral("Обновление ПО SDFE");
    case net::FwKind::Disk: return QStringLiteral("Обновление образа диска");
    case net::FwKind::Dsp: return QStringLiteral("Обновление ПО DSP");
    default: return QStringLiteral("Неизвестный тип ПО");
  }
}

}  // namespace

TwndFirmware::TwndFirmware(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("wndFirmware"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("Обновление ПО"));
  auto* top = new QVBoxLayout(this);
  auto* file = new QGroupBox(QStringLiteral(" Файл обновления "), this);
  auto* fileRow = new QHBoxLayout(file);
  edtCPU_File = new QLineEdit(file);
  edtCPU_File->setObjectName(QStringLiteral("edtCPU_File"));
  btnOpenCpu = new QPushButton(QStringLiteral("..."), file);
  btnOpenCpu->setObjectName(QStringLiteral("btnOpenCpu"));
  fileRow->addWidget(edtCPU_File);
  fileRow->addWidget(btnOpenCpu);
  top->addWidget(file);
  pbUpload = new QProgressBar(this);
  pbUpload->setObjectName(QStringLiteral("pbUpload"));
  // A range of 0 to 0 would turn a QProgressBar into a busy animation, so an idle bar gets 0 to 1.
  pbUpload->setRange(0, 1);
  pbUpload->setValue(0);
  // The activity indicator goes beside the bar whose work it shows: beside a version label its turning
  // character read as that version ("Программная версия обновления: /").
  auto* progress = new QHBoxLayout;
  progress->addWidget(pbUpload, 1);
  progress->addWidget(lblProgress = FwLabel(this, "lblProgress", QString()));
  // Room for the widest character is reserved, so the changing indicator does not shift the bar
  // beside it.
  lblProgress->setMinimumWidth(lblProgress->fontMetrics().horizontalAdvance(QLatin1Char('W')));
  top->addLayout(progress);

  auto* desc = new QGridLayout;
  desc->addWidget(lblSW_ver = FwLabel(this, "lblSW_ver", QStringLiteral("Программная версия обновления:")), 0, 0);
  desc->addWidget(lblHW_ver = FwLabel(this, "lblHW_ver", QStringLiteral("Требуемая аппаратная версия:")), 1, 0);
  desc->addWidget(lblCRC = FwLabel(this, "lblCRC", QStringLiteral("Контрольная сумма:")), 2, 0);
  desc->addWidget(lblType = FwLabel(this, "lblType", QStringLiteral("Тип :")), 3, 0);
  desc->addWidget(lblCurHW_ver = FwLabel(this, "lblCurHW_ver", QString()), 1, 1);
  desc->addWidget(lblCurSW_ver = FwLabel(this, "lblCurSW_ver", QString()), 2, 1);
  top->addLayout(desc);

  auto* times = new QHBoxLayout;
  times->addWidget(new QLabel(QStringLiteral("Всего:"), this));
  times->addWidget(lblTotal = FwLabel(this, "lblTotal", QStringLiteral("0")));
  times->addWidget(new QLabel(QStringLiteral("Прошло:"), this));
  times->addWidget(lblElapsed = FwLabel(this, "lblElapsed", QStringLiteral("0")));
  times->addWidget(new QLabel(QStringLiteral("Осталось:"), this));
  times->addWidget(lblLeft = FwLabel(this, "lblLeft", QStringLiteral("0")));
  times->addStretch();
  btnCancel = new QPushButton(QStringLiteral("Прервать"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnUpgradeCPU = new QPushButton(QStringLiteral("Обновить"), this);
  btnUpgradeCPU->setObjectName(QStringLiteral("btnUpgradeCPU"));
  times->addWidget(btnCancel);
  times->addWidget(btnUpgradeCPU);
  top->addLayout(times);
  chkAutoProg = new QCheckBox(QStringLiteral("Автоматически начинать программирование"), this);
  chkAutoProg->setObjectName(QStringLiteral("chkAutoProg"));
  chkGroupProg = new QCheckBox(QStringLiteral("Групповое программирование"), this);
  chkGroupProg->setObjectName(QStringLiteral("chkGroupProg"));
  top->addWidget(chkAutoProg);
  top->addWidget(chkGroupProg);

  tmrSend = new QTimer(this);
  tmrSend->setObjectName(QStringLiteral("tmrSend"));
  // The timer is only configured here; syncState starts it when m_up asks for ticks, about five a
  // second.
  tmrSend->setInterval(200);

  confirm = FwQuestionBox(this);
  message = FwMessageBox(this);
  chooseFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), edtCPU_File->text(),
                                        QStringLiteral("Обновление firmware (*.fwu *.bin)"));
  };

  // Frames for a unit in a rack go through Yq47SendRequest and are dropped while that function is
  // empty. Other frames leave through the bindings with this window as the sender.
  m_up.hooks.send = [this](const FwWire& w) {
    if (w.viaRack) {
      if (Yq47SendRequest) Yq47SendRequest(m_up.target.address, w.bytes);
      return;
    }
    app::bindings().sendFrom(this, m_up.target.address, m_up.target.port, w.bytes);
  };
  m_up.hooks.askStart = [this] {
    return confirm && confirm(windowTitle(), QStringLiteral("Запись ПО завершена. Начать процедуру обновления?"));
  };
  m_up.hooks.notice = [this](FwNotice n, std::uint16_t block) { notice(n, block); };
  // The close waits for the next pass of the event loop, because it runs FormClose and so
  // m_up.reset(), which must not happen while m_up is still inside the call that asked for it.
  m_up.hooks.closeWindow = [this] { QTimer::singleShot(0, this, [this] { close(); }); };
  m_up.hooks.now = [] { return std::int64_t(std::time(nullptr)); };

  connect(btnOpenCpu, &QPushButton::clicked, this, &TwndFirmware::btnOpenCpuClick);
  connect(btnUpgradeCPU, &QPushButton::clicked, this, &TwndFirmware::btnUpgradeCPUClick);
  connect(btnCancel, &QPushButton::clicked, this, &TwndFirmware::btnCancelClick);
  connect(chkAutoProg, &QCheckBox::clicked, this, &TwndFirmware::chkAutoProgClick);
  connect(chkGroupProg, &QCheckBox::clicked, this, &TwndFirmware::chkGroupProgClick);
  connect(tmrSend, &QTimer::timeout, this, &TwndFirmware::tmrSendTimer);
  // Registered last, when the widgets and hooks that a packet can reach exist.
  registerForPackets("TwndFirmware");
}

// Unregistered before the members are destroyed, so no packet is delivered to a window that is
// half gone.
TwndFirmware::~TwndFirmware() { unregisterForPackets(); }

namespace {
// The versions are left out on purpose of identity: a device read again with another software
// version is still the same target.
bool sameTarget(const FwTarget& a, const FwTarget& b) {
  return a.address == b.address && a.port == b.port && a.unit == b.unit && a.deviceType == b.deviceType;
}
}  // namespace

// During an upload the same device is accepted again, which refreshes its versions; another one is
// refused before any field changes.
bool TwndFirmware::setTarget(const FwTarget& t) {
  if (uploading() && !sameTarget(t, m_up.target)) {
    if (message)
      message(windowTitle(),
              QStringLiteral("Идет обновление ПО этого устройства. Обновить ПО другого устройства можно после "
                             "окончания или прерывания текущего обновления."),
              false);
    return false;
  }
  m_up.target = t;
  // The base class keeps its own copy of the address, and followOwner tests that copy, so it must
  // move together with m_up.target.
  setDeviceAddress(t.address);
  TypeWord = t.deviceType;
  HardwareWord = t.hardVersion;
  SoftwareWord = t.softVersion;
  return true;
}

bool TwndFirmware::openFor(const FwTarget& t, const QString& caption, bool closeFirst) {
  if (uploading()) {
    // Closing would cut the upload and a new target would take its remaining frames: the same device only
    // comes to the front, another is refused.
    const bool same = sameTarget(t, m_up.target);
    // Called here for its refusal box: the target differs and an upload runs, so it changes
    // nothing.
    if (!same) setTarget(t);
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    return same;
  }
  // Closing comes before the new target because FormClose resets the previous run, and because
  // only a hidden window gets a show event from show() and so fills its labels in FormShow.
  if (closeFirst && isVisible()) close();
  setTarget(t);
  setWindowTitle(caption);
  show();
  raise();
  return true;
}

void TwndFirmware::endUpload(const QString& why) {
  if (!uploading()) return;
  // The upload is cancelled and its timer stopped before the box opens, so no frame goes out while
  // the operator reads it.
  btnCancelClick();
  if (message)
    message(windowTitle(), QStringLiteral("Обновление ПО прервано: %1.").arg(why), true);
}

void TwndFirmware::followOwner(const app::DeviceBinding& owner) {
  // If openFor refused device B while A is being written, DeviceAddress() is still A. The owner's
  // binding for B does not cover it, and A's upload must not be tied to B's window.
  if (!owner.covers(DeviceAddress())) return;  // the owner's device was refused: the upload under way stays
  const app::DeviceBinding b = app::bindings().bindChild(this, owner, false);
  // The callback may come after this window has been deleted; the QPointer is null then and the
  // callback does nothing.
  QPointer<TwndFirmware> self(this);
  b.onEnded(this, [self](app::BindingEnd why) {
    if (!self) return;
    // endUpload speaks up only if an upload was running, while the window closes in either case.
    self->endUpload(why == app::BindingEnd::ProfileClosed ? QStringLiteral("профиль закрыт")
                                                          : QStringLiteral("окно открыто для другого устройства"));
    self->close();
  });
}

void TwndFirmware::showEvent(QShowEvent* e) {
  app::TNetDevice::showEvent(e);
  FormShow();
}

void TwndFirmware::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

void TwndFirmware::FormShow() {
  const FwTarget& t = m_up.target;
  // setChecked does not emit clicked, so filling the boxes does not run their handlers and writes
  // nothing to the settings. It has to precede FwUpdateGroupOption, which reads chkAutoProg.
  chkAutoProg->setChecked(app::settings().deviceAutoProg != 0);
  chkGroupProg->setChecked(false);
  FwUpdateGroupOption();
  chkAutoProg->setVisible(t.deviceType != 22);
  lblProgress->clear();
  lblCurHW_ver->setText(QStringLiteral("Текущая аппаратная версия: ") + FwVersionQText(t.hardVersion));
  lblCurSW_ver->setText(QStringLiteral("Текущая версия ПО процессора: ") + FwVersionQText(t.softVersion));
}

void TwndFirmware::FormClose() {
  // Closing drops a running upload without a message; endUpload is the way that tells the
  // operator.
  m_up.reset();
  tmrSend->stop();
  pbUpload->setValue(0);
  lblProgress->clear();
}

void TwndFirmware::FwUpdateGroupOption() {
  // The answer depends on the target, the automatic option and the upload phase, so this is called
  // again after a change to one of them, such as a cancel or a notice.
  chkGroupProg->setEnabled(FwGroupOptionEnabled(m_up.target, chkAutoProg->isChecked(), m_up.phase()));
}

void TwndFirmware::btnOpenCpuClick() {
  const QString name = chooseFile ? chooseFile() : QString();
  // A cancelled file dialog gives an empty name, and the earlier choice and its labels stay.
  if (name.isEmpty()) return;
  edtCPU_File->setText(name);
  showFileHeader();
}

void TwndFirmware::showFileHeader() {
  const auto raw = net::FwReadHeaderFile(edtCPU_File->text().toStdString());
  const FwTarget& t = m_up.target;
  if (raw) {
    const net::FwHeader h = net::DecodeFwHeader(*raw);
    // Both the device type and the hardware version must be equal. Otherwise the box appears and
    // the labels keep their former text. This step only informs; btnUpgradeCPUClick reads the file
    // anew.
    if (h.deviceType == t.deviceType && h.hardVersion == t.hardVersion) {
      lblHW_ver->setText(QStringLiteral("Требуемая аппаратная версия: ") + FwVersionQText(h.hardVersion));
      lblSW_ver->setText(QStringLiteral("Программная версия обновления: ") + FwVersionQText(h.softVersion));
      lblCRC->setText(QStringLiteral("Контрольная сумма: ") + QString::asprintf("0x%08X", unsigned(h.shownChecksum)));
      lblType->setText(kindText(h.kind));
      // The label shows the processor software version, so it is greyed out for an image of
      // another kind.
      lblCurSW_ver->setEnabled(net::FwKind(h.kind) == net::FwKind::Processor);
      return;
    }
  }
  if (message)
    message(QStringLiteral("Линкоскоп"), QStringLiteral("Данный файл обновления не соответствует выбранному устройству"), true);
  FwUpdateGroupOption();
}

void TwndFirmware::btnUpgradeCPUClick() {
  const FwTarget& t = m_up.target;
  // Device type 16 loses its event log in the upgrade, so the question comes before the file is
  // even read.
  if (t.deviceType == 16 && confirm &&
      !confirm(windowTitle(), QStringLiteral("Начало процедуры обновления ПО приведет к удалению внутреннего журнала "
                                             "событий. Продолжить?")))
    return;
  const QString file = edtCPU_File->text();
  net::FwReadOutcome r = net::FwReadImageFile(file.toStdString(), t.deviceType, app::settings().firmwareSignature);
  if (r.result != net::FwReadResult::Ok) {
    // A wrong checksum gets a box of its own first; the general box with the reason and the file
    // name follows for this failure as for the others.
    if (r.badChecksum) {
      if (message) message(QString(), QStringLiteral("Неверная контрольная сумма"), false);
      FwUpdateGroupOption();
    }
    QString text = r.result == net::FwReadResult::ReadError  ? QStringLiteral("Ошибка чтения файла")
                   : r.result == net::FwReadResult::NoMemory ? QStringLiteral("Недостаточно памяти")
                                                             : QStringLiteral("Неверный файл прошивки");
    if (r.tooLarge) text += QStringLiteral(": больше 65535 блоков");
    if (message) message(QStringLiteral("Линкоскоп"), text + QStringLiteral("\n") + file, true);
    return;
  }
  // The bar counts bytes: blockCount times the block size, and at least 1 so that the range is not
  // 0 to 0. It is computed before the image is moved into m_up, after which r.image may not be
  // read.
  pbUpload->setRange(0, int(std::max<std::uint32_t>(1, std::uint32_t(r.image.blockCount) * net::kFwBlockSize)));
  pbUpload->setValue(0);
  lblProgress->clear();
  // The group choice is frozen for the run; FwUpdateGroupOption decides about it again after a
  // cancel or a notice.
  chkGroupProg->setEnabled(false);
  m_up.start(std::move(r.image), chkGroupProg->isChecked(), chkAutoProg->isChecked());
  syncState();
}

void TwndFirmware::btnCancelClick() {
  m_up.cancel();
  tmrSend->stop();
  pbUpload->setValue(0);
  FwUpdateGroupOption();
}

void TwndFirmware::tmrSendTimer() {
  m_up.tick();
  // A tick can end the upload, so the timer and labels are brought in line after it, not before.
  syncState();
}

void TwndFirmware::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // Replies count only while the window is shown and when both the port and the four address bytes
  // are the target's; other devices' packets arrive here too. The length is not a parameter, so it
  // is taken from LastPacketLength.
  if (!isVisible() || !source || port != m_up.target.port) return;
  if (!std::equal(source, source + 4, m_up.target.address.begin())) return;
  m_up.onReply(std::span(data, LastPacketLength));
  syncState();
}

void TwndFirmware::syncState() {
  // start() on a running timer begins its interval anew. Without the isActive test, replies
  // arriving faster than every 200 ms would keep pushing the next tick away.
  if (m_up.timerOn() && !tmrSend->isActive()) tmrSend->start();
  if (!m_up.timerOn()) tmrSend->stop();
  // QProgressBar ignores a value above its maximum, so the position is limited to it and the bar
  // can still reach its end.
  pbUpload->setValue(int(std::min<std::uint32_t>(m_up.position(), std::uint32_t(pbUpload->maximum()))));
  lblProgress->setText(FwIndicatorText(m_up.indicator()));
  const auto& t = m_up.times();
  lblElapsed->setText(QString::fromStdString(t.elapsed));
  lblLeft->setText(QString::fromStdString(t.left));
  lblTotal->setText(QString::fromStdString(t.total));
}

void TwndFirmware::notice(FwNotice n, std::uint16_t block) {
  // Stopped before the box opens, since a box runs its own event loop and ticks would go on behind
  // it.
  tmrSend->stop();
  // The caption is the error one by default; the two cases that report progress, not failure,
  // replace it.
  QString caption = QStringLiteral("Ошибка"), text;
  switch (n) {
    case FwNotice::NoAnswer: text = QStringLiteral("Нет ответа от устройства"); break;
    case FwNotice::AlreadyRunning: text = QStringLiteral("Процедура обновления ПО уже запущена"); break;
    case FwNotice::TooLarge: text = QStringLiteral("Слишком большой размер обновления"); break;
    case FwNotice::BadChecksum: text = QStringLiteral("Неверная КС прошивки"); break;
    case FwNotice::DeviceTimedOut: text = QStringLiteral("Истекло время ожидания"); break;
    case FwNotice::BlockRefused:
      text = QStringLiteral("Устройство %1 раз подряд не приняло блок %2").arg(kFwMaxBlockRefusals).arg(block);
      break;
    case FwNotice::PreparedForGroup:
      caption = QStringLiteral("Линкоскоп");
      text = QStringLiteral("ПО подготовлено к обновлению. Начать обновление можно в окне блока");
      break;
    case FwNotice::Started:
      caption = QStringLiteral("Линкоскоп");
      text = QStringLiteral("Начато обновление ПО");
      break;
  }
  FwUpdateGroupOption();
  if (message) message(caption, text, false);
}

void TwndFirmware::chkAutoProgClick() {
  const bool on = chkAutoProg->isChecked();
  // For device type 16 automatic start and group programming exclude each other: ticking this one
  // clears and locks the other, and chkGroupProgClick does the reverse.
  if (m_up.target.deviceType == 16) {
    if (on) {
      chkGroupProg->setChecked(false);
      chkGroupProg->setEnabled(false);
    } else {
      FwUpdateGroupOption();
    }
  }
  // The value goes both into the loaded settings, from which FormShow takes it at the next
  // opening, and into the settings file, so that it outlasts the program.
  app::settings().deviceAutoProg = on ? 1 : 0;
  common::IniFile ini(platform::settingsFilePath());
  ini.writeInteger("Device_Prog_Settings", "Device_Auto_Prog", on ? 1 : 0);
  ini.commit();
}

void TwndFirmware::chkGroupProgClick() {
  if (m_up.target.deviceType != 16) return;
  // setChecked emits no clicked, so chkAutoProgClick does not run and the saved setting keeps its
  // value; the next FormShow brings it back.
  if (chkGroupProg->isChecked()) chkAutoProg->setChecked(false);
  chkAutoProg->setEnabled(!chkGroupProg->isChecked());
}

}  // namespace netui
