// The module windows' shared write, files and closing.
#include "devices/site_controller/ZtModuleWindowBase.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>
#include <cerrno>

#include "app/profile/profiles.h"
#include "app/session/device_binding.h"
#include "devices/common/device_send.h"
#include "app/users/access_level.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_table.h"

namespace devices::zt {

// Builds the frame common to the module windows; a derived class adds its controls to body and
// sets fileFilter. devCfg, chooseFile and ask get working defaults here, and each can be replaced
// later because the code calls them through the members.
ZtModuleWindowBase::ZtModuleWindowBase(std::uint8_t type, const char* name, QWidget* parent)
    : QDialog(parent), m_type(type) {
  setObjectName(name);
  auto* lay = new QVBoxLayout(this);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  lay->setMenuBar(MainMenu);
  QMenu* file = MainMenu->addMenu(QStringLiteral("Файл"));
  mOpen = file->addAction(QStringLiteral("Открыть конфигурацию..."));
  mOpen->setObjectName("mOpen");
  mSave = file->addAction(QStringLiteral("Сохранить конфигурацию..."));
  mSave->setObjectName("mSave");
  QMenu* dev = MainMenu->addMenu(QStringLiteral("Устройство"));
  mWrite = dev->addAction(QStringLiteral("Записать конфигурацию в модуль"));
  mWrite->setObjectName("mWrite");
  body = new QVBoxLayout;
  lay->addLayout(body, 1);
  pnlWriteCfg = new QFrame(this);
  pnlWriteCfg->setObjectName("pnlWriteCfg");
  auto* pl = new QHBoxLayout(pnlWriteCfg);
  pl->addWidget(new QLabel(QStringLiteral("Производится запись конфигурации в модуль: "), pnlWriteCfg));
  SendConfGauge = new QProgressBar(pnlWriteCfg);
  SendConfGauge->setObjectName("SendConfGauge");
  pl->addWidget(SendConfGauge);
  lay->addWidget(pnlWriteCfg);
  pnlWriteCfg->hide();
  SendConftmr = new QTimer(this);
  SendConftmr->setObjectName("SendConftmr");
  SendConftmr->setInterval(10000);
  connect(SendConftmr, &QTimer::timeout, this, &ZtModuleWindowBase::SendConftmrTimer);
  connect(mWrite, &QAction::triggered, this, [this] {
    if (app::CheckAccessLevel(1)) startWrite();
  });
  connect(mOpen, &QAction::triggered, this, &ZtModuleWindowBase::openFile);
  connect(mSave, &QAction::triggered, this, &ZtModuleWindowBase::saveFile);
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  chooseFile = [this](bool save) {
    return save ? QFileDialog::getSaveFileName(this, QString(), QString(), fileFilter)
                : QFileDialog::getOpenFileName(this, QString(), QString(), fileFilter);
  };
  // An answer other than Yes or No counts as Cancel, so dismissing the box keeps the window open
  // in closeEvent.
  ask = [this](const QString& text) {
    const auto b = QMessageBox::question(this, windowTitle(), text,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
  };
}

// Must run before prepareFor, which finds the module file through devCfg and deviceNumber. send
// and devCfg are copied, so a later change to the main window's own functions does not reach this
// window.
void ZtModuleWindowBase::prepare(TZT73_MainForm& main) {
  send = main.send;
  devCfg = main.devCfg;
  deviceNumber = main.DeviceNumber;
  // The QPointer turns null when the main window is destroyed, and the callback then does nothing
  // instead of using a dead object. errno is read when the callback runs, so report a failure
  // before other calls can change it.
  QPointer<TZT73_MainForm> owner(&main);
  fileError = [owner](const std::string& file) {
    if (owner) owner->ZtShowFileError(file, errno);
  };
}

void ZtModuleWindowBase::reportFileError(const std::string& file) {
  if (fileError) fileError(file);
  else messages().error(this, windowTitle(), QStringLiteral("Ошибка при сохранении конфигурации: ошибка создания файла"));
}

// Loads the window for one module before it is shown. An empty folder, an unreadable file and a
// file that takeFile rejects all end in takeDefaults, so showRecords has data to show in every
// case. Clearing written makes closeEvent ask its question again for this module.
void ZtModuleWindowBase::prepareFor(const ZtModuleEntry& e) {
  entry = e;
  written = false;
  const std::string dir = devCfg ? devCfg() : std::string();
  const auto file = dir.empty() ? std::nullopt : common::readWholeFile(moduleFilePath(dir, deviceNumber, e.type, e.number));
  if (!file || takeFile(*file) != ZtModuleFileError::None) takeDefaults();
  setWindowTitle(QString::fromStdString(moduleWindowCaption(e)));
  showRecords();
}

void ZtModuleWindowBase::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show event comes from the window system, for example on restoring a minimised
  // window. Resetting the panel and m_closingAsked then would disturb a write in progress.
  if (e->spontaneous()) return;
  m_closingAsked = false;
  pnlWriteCfg->hide();
  windowShown();
}

// ---- write ------------------------------------------------------------------------------------------------

void ZtModuleWindowBase::startWrite() {
  // Edits are completed before writeImageBytes is read, so a value still in an open editor goes
  // into the image. A refusal leaves no write started.
  if (!completeEdits()) return;
  Tag = 1;
  const Frame f = m_writer.start(m_type, entry.number, writeImageBytes(), timeoutLimit, resend);
  // The range ends one above the step count, 9 for 8 steps, and the successful end sets the gauge
  // to that maximum.
  SendConfGauge->setRange(0, int(m_writer.steps()) + 1);
  SendConfGauge->setValue(0);
  pnlWriteCfg->show();
  // Sent through the binding the module window took from its controller's: cut there midway, said.
  devices::declareExchange(app::bindings().heldBy(this), this, QStringLiteral("Запись конфигурации модуля"),
                           [this] { return Tag == 1 && m_writer.running(); });
  if (send) send(f);
  SendConftmr->start();
}

// The common end of a failed write. The timer and Tag are cleared before the message is shown, so
// neither a tick nor a late reply can act on the write behind it. written is not changed, so
// closing still asks.
void ZtModuleWindowBase::endWrite(const char* error) {
  SendConftmr->stop();
  Tag = 0;
  pnlWriteCfg->hide();
  writeEnded();
  if (error) messages().error(this, windowTitle(), QString::fromUtf8(error));
}

// Drives the write: each reply goes to m_writer, which gives the next frame, an error or
// completion. Replies that arrive while no write runs are dropped by the first test, so the caller
// may pass on replies without checking.
void ZtModuleWindowBase::ZtModOnReply(std::span<const std::uint8_t> r) {
  if (Tag != 1 || !m_writer.running()) return;
  const auto next = m_writer.onReply(r);
  if (next) {
    SendConftmr->start();  // restarts the time-out
    SendConfGauge->setValue(int(m_writer.step()));
    if (send) send(*next);
    return;
  }
  if (m_writer.result() == ZtExchange::WriteError) return endWrite("Ошибка записи конфигурации");
  // A reply that neither advances nor ends the write is ignored. The timer is not restarted for
  // it, so such replies cannot hold off the time-out.
  if (m_writer.result() != ZtExchange::Done) return;
  SendConftmr->stop();
  Tag = 0;
  SendConfGauge->setValue(SendConfGauge->maximum());
  // Kept for saveFile, which puts this checksum into an operator's file once the configuration has
  // been written.
  checksum = m_writer.checksum();
  const std::string dir = devCfg ? devCfg() : std::string();
  const ModuleBytes bytes = fileBytes(checksum, true);
  const std::string path = moduleFilePath(dir, deviceNumber, entry.type, entry.number);
  // The module holds the configuration now; the success box only when the module file and the controller's
  // table file beside it were written too, each failure with its file's name.
  bool filed = !dir.empty() && common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  if (!filed) reportFileError(path);
  // The table is refreshed even when the module file failed, since the two are reported
  // separately. With no folder there is no table to refresh, and the failure has been reported
  // above.
  if (!dir.empty() && updateModuleTable(dir, deviceNumber, familyData().moduleTable) != 0) {
    reportFileError(moduleTablePath(dir, deviceNumber));
    filed = false;
  }
  // Set even when a file failed, because the module already holds the data. afterWrite follows the
  // table refresh, so the main window rebuilds from the new table.
  written = true;
  if (afterWrite) afterWrite();
  if (filed) messages().information(this, windowTitle(), QStringLiteral("Успешно записано в плату"));
  pnlWriteCfg->hide();
  writeEnded();
  // Lets close() pass closeEvent without the question. closeEvent calls writeEnded again, so an
  // override must tolerate being called twice for one write.
  m_closingAsked = true;
  close();
}

// The result is tested before the frame is sent, so a tick that ends the write sends nothing more.
void ZtModuleWindowBase::SendConftmrTimer() {
  const auto again = m_writer.tick();
  if (m_writer.result() == ZtExchange::NoAnswer) return endWrite("Нет ответа от устройства");
  if (again && send) send(*again);
}

// ---- files ------------------------------------------------------------------------------------------------

void ZtModuleWindowBase::saveFile() {
  if (!app::CheckAccessLevel(1) || !completeEdits()) return;
  const QString name = chooseFile ? chooseFile(true) : QString();
  if (name.isEmpty()) return;
  // The checksum is 0 unless the configuration was written to the module since prepareFor; a
  // checksum left from an earlier module is not used.
  const ModuleBytes bytes = fileBytes(written ? checksum : 0, false);
  if (!common::writeFileAtomic(name.toStdString(), std::span<const std::uint8_t>(bytes.data(), bytes.size())))
    reportFileError(name.toStdString());
}

void ZtModuleWindowBase::openFile() {
  const QString name = chooseFile ? chooseFile(false) : QString();
  if (name.isEmpty()) return;
  const auto file = common::readWholeFile(name.toStdString());
  if (!file) messages().error(this, windowTitle(), QString::fromUtf8(kZtConfigOpenError));
  else if (takeFile(*file) != ZtModuleFileError::None)
    messages().error(this, windowTitle(), QString::fromUtf8(kZtBadConfigFile));
  // Runs after a failed read or a rejected file as well, so the controls show what the records
  // hold now. Only a cancelled dialog skips it.
  showRecords();
}

// ---- closing ----------------------------------------------------------------------------------------------

void ZtModuleWindowBase::closeEvent(QCloseEvent* e) {
  // The question appears for a visible window with no completed write, whether or not anything was
  // edited. Yes refuses this close and starts the write; the window then closes itself from
  // ZtModOnReply on success and stays open on failure.
  if (isVisible() && !written && !m_closingAsked && ask) {
    switch (ask(QStringLiteral("Конфигурация изменена. Записать конфигурацию в модуль?"))) {
      case Answer::Yes:
        e->ignore();
        startWrite();
        return;
      case Answer::Cancel: e->ignore(); return;
      case Answer::No: break;
    }
  }
  // Reached with a write still running, this abandons it on the window's side: with Tag at 0 later
  // replies are dropped and the declared exchange no longer counts as running.
  SendConftmr->stop();
  Tag = 0;
  pnlWriteCfg->hide();
  writeEnded();
  windowClosing();
  QDialog::closeEvent(e);
}

}  // namespace devices::zt
