// "Обновление ПО платы".
#include "netui/TZT_wndFirmware.h"

#include <ctime>

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "netui/firmware_window_parts.h"
#include "net/send_to_node.h"
#include "app/session/device_binding.h"

namespace netui {

// Drives one board upload from file choice to the activate requests. The protocol runs in m_up,
// which reaches the outside through the hooks set here: send, activate, notice and clock. It moves
// on when tmrSend ticks or ZtFirmwareOnReply() passes in a reply, and syncState() then copies its
// state to the timer, buttons, bar and labels. Code that changes m_up must call syncState()
// afterwards, or the timer and buttons no longer match it. Showing, closing or finishing the
// dialog cancels a running upload.
TZT_wndFirmware::TZT_wndFirmware(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ZT_wndFirmware"));
  setWindowTitle(QStringLiteral("Обновление ПО платы"));
  auto* top = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  edtFile = new QLineEdit(this);
  edtFile->setObjectName(QStringLiteral("edtFile"));
  btnOpen = new QPushButton(QStringLiteral("..."), this);
  btnOpen->setObjectName(QStringLiteral("btnOpen"));
  fileRow->addWidget(edtFile);
  fileRow->addWidget(btnOpen);
  top->addLayout(fileRow);
  auto* g = new QGridLayout;
  g->addWidget(lblHW_ver = FwLabel(this, "lblHW_ver", QStringLiteral("Аппаратная версия: ")), 0, 0);
  g->addWidget(lblSW_ver = FwLabel(this, "lblSW_ver", QStringLiteral("Программная версия: ")), 1, 0);
  g->addWidget(lblCRC = FwLabel(this, "lblCRC", QStringLiteral("Контрольная сумма: ")), 2, 0);
  g->addWidget(lblType = FwLabel(this, "lblType", QString()), 3, 0);
  g->addWidget(Label1 = FwLabel(this, "Label1", QStringLiteral("Pages = ")), 1, 1);
  g->addWidget(lbPages = FwLabel(this, "lbPages", QStringLiteral("0")), 1, 2);
  top->addLayout(g);
  pbUpload = new QProgressBar(this);
  pbUpload->setObjectName(QStringLiteral("pbUpload"));
  // The maximum is 1, not 0, because a 0 to 0 range turns QProgressBar into a busy indicator.
  pbUpload->setRange(0, 1);
  pbUpload->setValue(0);
  // The activity indicator beside the bar whose work it shows, not beside a version it could be read as.
  auto* progress = new QHBoxLayout;
  progress->addWidget(pbUpload, 1);
  progress->addWidget(lblProgress = FwLabel(this, "lblProgress", QString()));
  // Room for a wide letter is kept, so the bar does not change width as the indicator text comes
  // and goes.
  lblProgress->setMinimumWidth(lblProgress->fontMetrics().horizontalAdvance(QLatin1Char('W')));
  top->addLayout(progress);
  auto* buttons = new QHBoxLayout;
  btnUpgrade = new QPushButton(QStringLiteral("Обновить"), this);
  btnUpgrade->setObjectName(QStringLiteral("btnUpgrade"));
  btnCancel = new QPushButton(QStringLiteral("Прервать"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setEnabled(false);
  buttons->addStretch();
  buttons->addWidget(btnUpgrade);
  buttons->addWidget(btnCancel);
  top->addLayout(buttons);
  tmrSend = new QTimer(this);
  tmrSend->setObjectName(QStringLiteral("tmrSend"));
  tmrSend->setInterval(500);

  confirm = FwQuestionBox(this);
  message = FwMessageBox(this);
  chooseFile = [this] {
    return QFileDialog::getOpenFileName(this, QString(), edtFile->text(), QStringLiteral("Обновление firmware (*.fwu)"));
  };
  send = [this](const std::vector<std::uint8_t>& b) { app::bindings().sendFrom(this, DeviceAddress, net::kFwPortSiteController, b); };

  // Goes through the member at each call, so a send replaced after construction takes effect here
  // too.
  m_up.hooks.send = [this](const std::vector<std::uint8_t>& b) {
    if (send) send(b);
  };
  m_up.hooks.activate = [this](std::uint32_t guard) {
    // Five activate requests 200 ms apart, on timers so that the window thread goes on meanwhile.
    // The burst belongs to the controller it was started for: once the window shows another, none of it is sent.
    const auto req = net::ZtFwActivateRequest(guard);
    const auto target = DeviceAddress;
    // Counts down to 0 as the timers at 0, 200, 400, 600 and 800 ms fire; activating() reads it.
    // The timers are separate from tmrSend, so FormClose() does not cut the burst short, but
    // destroying the window drops those still due, as it is their context object.
    m_activatePending = 5;
    for (int i = 0; i < 5; ++i)
      QTimer::singleShot(200 * i, this, [this, req, target] {
        // Counted before the address test, so activating() also ends when the sends are skipped.
        --m_activatePending;
        if (send && DeviceAddress == target) send(req);
      });
  };
  m_up.hooks.notice = [this](ZtFwNotice n) {
    // Comes before the message, so the buttons and the timer already match the new state while the
    // box is up.
    syncState();
    switch (n) {
      case ZtFwNotice::AlreadyRunning:
        if (message) message(QStringLiteral("Ошибка"), QStringLiteral("Процедура обновления ПО уже запущена"), true);
        break;
      case ZtFwNotice::TooLarge:
        if (message) message(QStringLiteral("Ошибка"), QStringLiteral("Слишком большой размер обновления"), true);
        break;
      case ZtFwNotice::Done:
        if (message) message(QStringLiteral("Линкоскоп"), QStringLiteral("Обновление ПО успешно завершено"), false);
        break;
      case ZtFwNotice::NoAnswer:
        if (message) message(QStringLiteral("Ошибка"), QStringLiteral("Устройство не отвечает"), false);
        break;
    }
  };
  m_up.hooks.now = [] { return std::int64_t(std::time(nullptr)); };

  connect(btnOpen, &QPushButton::clicked, this, &TZT_wndFirmware::btnOpenClick);
  connect(btnUpgrade, &QPushButton::clicked, this, &TZT_wndFirmware::btnUpgradeClick);
  connect(btnCancel, &QPushButton::clicked, this, &TZT_wndFirmware::btnCancelClick);
  connect(tmrSend, &QTimer::timeout, this, &TZT_wndFirmware::tmrSendTimer);
}

void TZT_wndFirmware::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// QDialog::closeEvent() goes on to reject() and from there to done(), so FormClose() can run twice
// for one close and must stay repeatable.
void TZT_wndFirmware::closeEvent(QCloseEvent* e) {
  FormClose();
  QDialog::closeEvent(e);
}

void TZT_wndFirmware::done(int result) {
  FormClose();
  QDialog::done(result);
}

// Clears what an earlier showing left behind. The page counter stays hidden until
// btnUpgradeClick() starts an upload.
void TZT_wndFirmware::FormShow() {
  tmrSend->stop();
  m_up.cancel();
  syncState();
  Label1->hide();
  lbPages->hide();
}

void TZT_wndFirmware::FormClose() {
  tmrSend->stop();
  m_up.cancel();
}

void TZT_wndFirmware::btnOpenClick() {
  const QString name = chooseFile ? chooseFile() : QString();
  if (name.isEmpty()) return;
  edtFile->setText(name);
  showFileHeader();
}

// Only fills the labels from the header. btnUpgradeClick() reads the file again by the path in the
// edit, so a path typed by hand never has to pass through here.
void TZT_wndFirmware::showFileHeader() {
  const auto raw = net::FwReadHeaderFile(edtFile->text().toStdString());
  // The empty result is tested first, as *raw may not be read without a value. An unreadable file
  // thus gets the same message as one for another device, and the labels keep their earlier text.
  if (!raw || net::DecodeFwHeader(*raw).deviceType != TypeWord) {
    if (message)
      message(QStringLiteral("Линкоскоп"), QStringLiteral("Данный файл обновления не соответствует выбранному устройству"), true);
    return;
  }
  const net::FwHeader h = net::DecodeFwHeader(*raw);
  lblHW_ver->setText(QStringLiteral("Аппаратная версия: ") + FwVersionQText(h.hardVersion));
  lblSW_ver->setText(QStringLiteral("Программная версия: ") + FwVersionQText(h.softVersion));
  lblCRC->setText(QStringLiteral("Контрольная сумма: ") + QString::asprintf("0x%08X", unsigned(h.shownChecksum)));
  if (net::FwKind(h.kind) != net::FwKind::Processor) {
    if (message) message(QStringLiteral("Линкоскоп"), QStringLiteral("Данный файл не является обновлением ПО процессора"), false);
    return;
  }
  lblType->setText(QStringLiteral("Обновление ПО процессора"));
}

void TZT_wndFirmware::btnUpgradeClick() {
  if (confirm && !confirm(windowTitle(), QStringLiteral("Вы действительно желаете обновить ПО ?"))) return;
  const auto& guard = app::settings().ztActivateGuard;
  // Refused before the file is read: the upload hands this value to the activate hook, which
  // cannot build its request without it.
  if (!guard) {
    if (message)
      message(QStringLiteral("Ошибка"),
              QStringLiteral("Не задан код запуска обновленного ПО платы (Device_Prog_Settings, ZT_Activate_Guard "
                             "в файле настроек). Обновление не начато."),
              true);
    return;
  }
  const QString file = edtFile->text();
  net::FwReadOutcome r =
      net::FwReadImageFile(file.toStdString(), TypeWord, app::settings().firmwareSignature, HardwareWord);
  // Tested ahead of the result, so a hardware mismatch gets its own message and not the general
  // one for a bad file.
  if (r.wrongHardware) {
    if (message) message(QStringLiteral("Ошибка"), QStringLiteral("Обновление не подходит для данного исполнения ЦТ-73 "), true);
    return;
  }
  // A bad checksum outranks the result code in both text and caption. The block limit is added to
  // whichever text was chosen, for example "Неверный файл прошивки: больше 65535 блоков".
  if (r.result != net::FwReadResult::Ok) {
    QString text = r.badChecksum ? QStringLiteral("Неверная CRC файла")
                   : r.result == net::FwReadResult::ReadError ? QStringLiteral("Ошибка чтения файла")
                   : r.result == net::FwReadResult::NoMemory  ? QStringLiteral("Недостаточно памяти")
                                                              : QStringLiteral("Неверный файл прошивки");
    if (r.tooLarge) text += QStringLiteral(": больше 65535 блоков");
    if (message) message(r.badChecksum ? QStringLiteral("Ошибка") : QStringLiteral("Линкоскоп"), text + "\n" + file, true);
    return;
  }
  // The maximum is the block count times the block size, multiplied as 32-bit and never below 1.
  // It has to be set before start(), because the hooks can call syncState(), which clamps the
  // position to this maximum.
  pbUpload->setRange(0, int(std::max<std::uint32_t>(1, std::uint32_t(r.image.blockCount) * net::kFwBlockSize)));
  // start() takes only the image, so the address and the guard must be in place before it.
  m_up.address = DeviceAddress;
  m_up.guard = *guard;
  Label1->show();
  lbPages->show();
  // The image is moved out here; anything needed from r.image, such as the block count above, has
  // to be read earlier.
  m_up.start(std::move(r.image));
  // Sent through its controller window's binding: cut there midway, said.
  QPointer<TZT_wndFirmware> self(this);
  // The QPointer becomes null when the window is destroyed, so a later query answers false and
  // does not touch a dead object.
  app::bindings().of(this).setExchange(QStringLiteral("Загрузка ПО"), [self] { return self && self->m_up.running(); });
  syncState();
}

void TZT_wndFirmware::btnCancelClick() {
  tmrSend->stop();
  m_up.cancel();
  lbPages->setText(QStringLiteral("0"));
  syncState();
}

void TZT_wndFirmware::tmrSendTimer() {
  m_up.tick();
  syncState();
}

// The one place that starts tmrSend. It may be called at any time and as often as needed, since it
// only copies the state of m_up.
void TZT_wndFirmware::syncState() {
  // Started only when idle: start() on a running QTimer begins the interval anew, so frequent
  // replies would keep putting off the next tick.
  if (m_up.timerOn() && !tmrSend->isActive()) tmrSend->start();
  if (!m_up.timerOn()) tmrSend->stop();
  btnUpgrade->setEnabled(!m_up.running());
  btnCancel->setEnabled(m_up.running());
  // QProgressBar ignores a value outside its range, so a position past the end is cut to the
  // maximum. The comparison is unsigned and comes before the cast, so a large position cannot turn
  // negative.
  pbUpload->setValue(int(std::min<std::uint32_t>(m_up.position(), std::uint32_t(pbUpload->maximum()))));
  lbPages->setText(QString::number(m_up.block()));
  lblProgress->setText(FwIndicatorText(m_up.indicator()));
}

// Replies from another port or device are dropped before they reach the upload. The source must
// point to at least four bytes; data is passed on as a view of the caller's buffer, with no length
// check here.
void ZtFirmwareOnReply(TZT_wndFirmware* w, const std::uint8_t* data, std::size_t length, std::uint16_t port,
                       const std::uint8_t* source) {
  if (!w || !data || !source || port != net::kFwPortSiteController) return;
  if (!std::equal(source, source + 4, w->DeviceAddress.begin())) return;
  w->m_up.onReply(std::span(data, length));
  w->syncState();
}

}  // namespace netui
