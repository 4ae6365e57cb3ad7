// The unit configuration editor and its dialogs.
#include "devices/optical_path/Tfrm_JU_CONF.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"
#include "devices/optical_path/juf11_file.h"

namespace devices::jupath {

namespace {

// Runs the editor for one unit's optical path configuration and the modal dialogs that read it
// from the unit or write it back. Clicks go into m_form, and applyControls copies the form's state
// to the widgets, so the form and not the widgets holds the configuration. A read or a loaded file
// reaches the form through showRecord; a write or a save takes its record from m_form.build().
// Replies come in through PathTransferDialog::HandlePacket, while the dialog's timer sends
// requests and ends the exchange. The unit's address must be set before a transfer dialog is
// shown, since showing it starts the transfer.
Tfrm_JU_CONF::FileChooser& juConfChooser() {
  static Tfrm_JU_CONF::FileChooser c;
  return c;
}

// Shown by both the read and the write command when their transfer dialog ends with anything but
// Accepted.
const QString kJuConfNoAnswer = " Устройство не отвечает ! ";

}  // namespace

// One class serves both directions: m_write picks the texts, the object names, the request and the
// reply code that is accepted. The timer is only prepared here; showEvent starts it, so a dialog
// that has been built but not shown sends nothing.
PathTransferDialog::PathTransferDialog(bool write, QWidget* parent) : QDialog(parent), m_write(write) {
  setObjectName(write ? "Tfrm_JU_PutConf" : "Tfrm_JU_GetConf");
  setWindowTitle(write ? "Запись конфигурации оптического тракта" : "Чтение конфигурации оптического тракта");
  setModal(true);
  auto* l = new QVBoxLayout(this);
  l->addWidget(new QLabel(write ? "Производится запись конфигурации оптического тракта: "
                                : "Производится чтение конфигурации оптического тракта: ",
                          this));
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(write ? "PutConf_Progress" : "GetConf_Progress");
  m_progress->setRange(0, 100);
  l->addWidget(m_progress);
  auto* cancel = new QPushButton("Отмена", this);
  cancel->setObjectName("PutConf_Cancel");
  l->addWidget(cancel, 0, Qt::AlignCenter);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &PathTransferDialog::Timer1Timer);
}

void PathTransferDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for instance when a minimised window is
  // restored. Starting over there would restart an exchange that is already under way.
  if (event->spontaneous()) return;
  // The request is built at this moment, so record must be filled before the write dialog is
  // shown. The timing gets the timer's own interval, which keeps the machine's reckoning in step
  // with the real 100 ms ticks.
  m_transfer.start(m_write ? writeConfigRequest(record) : unitCommand(kOpReadConfig),
                   OpticalTransferTiming{Timer1->interval(), 10, 60});
  // Sent through the unit editor's binding: cut there midway, it is said in the dialog's words.
  declareExchange(this, windowTitle(), [this] { return isVisible() && m_transfer.running(); });
  m_progress->setValue(0);
  Timer1->start();
  // Ticks once by hand, so that the exchange does not wait 100 ms for its first step.
  Timer1Timer();
}

// Every way of closing the dialog, by success, abort or the cancel button, hides it and passes
// here, so the timer and the transfer never outlive the visible dialog. Hiding by the window
// system leaves the exchange running.
void PathTransferDialog::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) {
    Timer1->stop();
    m_transfer.cancel();
  }
  QDialog::hideEvent(event);
}

// Drives the transfer: each tick may yield a request to send, then the bar is updated and the
// result checked. The dialog is closed from here and not from HandlePacket, so a reply takes
// effect on the screen at a tick.
void PathTransferDialog::Timer1Timer() {
  if (!m_transfer.running()) return;
  if (auto r = m_transfer.tick()) sendToDevice(this, m_address, kPathPort, *r);
  m_progress->setValue(m_transfer.progress());
  if (m_transfer.result() == OpticalTransferResult::Ok) {
    Timer1->stop();
    done(QDialog::Accepted);
  } else if (m_transfer.result() == OpticalTransferResult::Abort) {
    Timer1->stop();
    // The value 3 differs from Accepted (1) and Rejected (0), so an abort by the transfer can be
    // told from the operator's cancel.
    done(kPathModalAbort);
  }
}

// Takes a reply only from the addressed unit and only while the transfer is waiting for one;
// others are dropped without a trace. The source pointer must give at least four address bytes.
void PathTransferDialog::HandlePacket(std::span<const std::uint8_t> d, const std::uint8_t* source) {
  const common::Addr4 from{source[0], source[1], source[2], source[3]};
  if (from != m_address || !m_transfer.running() || m_transfer.step() != OpticalTransfer::Step::Waiting) return;
  const auto code = pathReplyCode(d);
  // The reply code must match the direction: a write confirmation does not end a read, nor a read
  // reply a write.
  if (m_write ? code != kOpWriteConfig : code != kOpReadConfig) return;
  // The record is stored before answered() is called, so it is already complete when the transfer
  // is reported as done. The configuration starts after the first two bytes of the packet.
  if (!m_write) record = decodeConfig(d.data() + 2);
  m_transfer.answered();
}

// Replaces the chooser for all editors, as it is kept in one static object. An empty function
// brings the standard file dialogs back.
void Tfrm_JU_CONF::setFileChooser(FileChooser chooser) { juConfChooser() = std::move(chooser); }

Tfrm_JU_CONF::Tfrm_JU_CONF(QWidget* parent) : TNetDevice(parent) {
  setObjectName("Tfrm_JU_CONF");
  setWindowTitle("Конфигурация оптического тракта");
  auto* root = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  auto* file = bar->addMenu("Файл");
  // Adds a menu item, gives it its object name and ties it to a member function of the editor.
  auto act = [this](QMenu* m, const char* name, const char* text, void (Tfrm_JU_CONF::*slot)()) {
    QAction* a = m->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  act(file, "N3", "Новая конфигурация", &Tfrm_JU_CONF::N3Click);
  act(file, "N7", "Открыть ...", &Tfrm_JU_CONF::N7Click);
  act(file, "N8", "Сохранить ...", &Tfrm_JU_CONF::N8Click);
  QAction* exitAction = file->addAction("Выход");
  exitAction->setObjectName("N10");
  connect(exitAction, &QAction::triggered, this, &QWidget::close);
  auto* dev = bar->addMenu("Устройство");
  act(dev, "btGetEConf", "Считать конфигурацию", &Tfrm_JU_CONF::btGetEConfClick);
  act(dev, "N6", "Записать конфигурацию", &Tfrm_JU_CONF::N6Click);
  root->setMenuBar(bar);

  auto* sources = new QGroupBox(" Источники ", this);
  auto* sl = new QHBoxLayout(sources);
  for (int n = 0; n < 4; ++n) {
    chkE1[std::size_t(n)] = new QCheckBox(QString("%1 E1").arg(n + 1), sources);
    chkE1[std::size_t(n)]->setObjectName(QString("chk_E1_%1").arg(n + 1));
    sl->addWidget(chkE1[std::size_t(n)]);
    // clicked comes from the operator and not from setChecked, so applyControls can rewrite the
    // boxes without entering these handlers again. The index is captured by value because the loop
    // variable is gone by the time of the click.
    connect(chkE1[std::size_t(n)], &QCheckBox::clicked, this, [this, n](bool on) {
      m_form.setSource(n, on);
      applyControls();
    });
  }
  chk_Eth = new QCheckBox("Ethernet", sources);
  chk_Eth->setObjectName("chk_Eth");
  sl->addWidget(chk_Eth);
  connect(chk_Eth, &QCheckBox::clicked, this, [this](bool on) {
    m_form.setEthernet(on);
    applyControls();
  });
  root->addWidget(sources);

  Page_E1 = new QTabWidget(this);
  Page_E1->setObjectName("Page_E1");
  for (int n = 0; n < 4; ++n) {
    auto* page = new QWidget(Page_E1);
    auto* pl = new QVBoxLayout(page);
    auto* group = new QGroupBox(QString(" %1 E1 ").arg(n + 1), page);
    group->setObjectName(QString("Group_E1_%1").arg(n + 1));
    auto* gl = new QGridLayout(group);
    gl->addWidget(new QLabel("поток", group), 0, 0);
    // Prefix of the object names on this page: for n = 0 it is "E1_1_", which makes the first box
    // "E1_1_G704".
    const QString p = QString("E1_%1_").arg(n + 1);
    auto box = [&](std::array<QCheckBox*, 4>& arr, const QString& name, const char* text, int row) {
      arr[std::size_t(n)] = new QCheckBox(text, group);
      arr[std::size_t(n)]->setObjectName(p + name);
      gl->addWidget(arr[std::size_t(n)], row, 0);
    };
    box(g704, "G704", "Неструктурированный", 1);
    box(crcIn, "CRC4_IN", "CRC4 (прием)", 2);
    box(crcOut, "CRC4_OUT", "CRC4 (передача)", 3);
    auto* code = new QGroupBox(" Код ", group);
    auto* cl = new QVBoxLayout(code);
    hdb[std::size_t(n)] = new QRadioButton("HDB", code);
    hdb[std::size_t(n)]->setObjectName(p + "HDB");
    ami[std::size_t(n)] = new QRadioButton("AMI", code);
    ami[std::size_t(n)]->setObjectName(p + "AMI");
    cl->addWidget(hdb[std::size_t(n)]);
    cl->addWidget(ami[std::size_t(n)]);
    // Starts at row 1, column 1 and spans three rows, so the code group stands beside the three
    // check boxes of rows 1 to 3.
    gl->addWidget(code, 1, 1, 3, 1);
    pl->addWidget(group);
    Page_E1->addTab(page, QString("%1 E1").arg(n + 1));
    connect(g704[std::size_t(n)], &QCheckBox::clicked, this, [this, n](bool on) {
      m_form.setUnstructured(n, on);
      applyControls();
    });
    // The CRC4 boxes only record the click; unlike the handlers above, they do not refresh the
    // other controls.
    connect(crcIn[std::size_t(n)], &QCheckBox::clicked, this, [this, n](bool on) { m_form.setCrcIn(n, on); });
    connect(crcOut[std::size_t(n)], &QCheckBox::clicked, this, [this, n](bool on) { m_form.setCrcOut(n, on); });
    connect(hdb[std::size_t(n)], &QRadioButton::clicked, this, [this, n] {
      m_form.selectCode(n, true);
      applyControls();
    });
    connect(ami[std::size_t(n)], &QRadioButton::clicked, this, [this, n] {
      m_form.selectCode(n, false);
      applyControls();
    });
  }
  root->addWidget(Page_E1);
  auto* eth = new QGroupBox(" Ethernet ", this);
  auto* el = new QHBoxLayout(eth);
  chk_Eth_Filt = new QCheckBox("Фильтрация пакетов", eth);
  chk_Eth_Filt->setObjectName("chk_Eth_Filt");
  el->addWidget(chk_Eth_Filt);
  connect(chk_Eth_Filt, &QCheckBox::clicked, this, [this](bool on) { m_form.setFilter(on); });
  root->addWidget(eth);

  // Both transfer dialogs live as long as the editor and are reused, so the address, and for a
  // write the record, is set anew before each run.
  m_get = new PathTransferDialog(false, this);
  m_put = new PathTransferDialog(true, this);
  m_apply = new QDialog(this);
  m_apply->setObjectName("Tfrm_JU_APPLY_FORM");
  m_apply->setModal(true);
  auto* al = new QVBoxLayout(m_apply);
  al->addWidget(new QLabel("Применить записанную конфигурацию ?", m_apply));
  auto* ab = new QHBoxLayout();
  auto* applyOk = new QPushButton("Применить", m_apply);
  auto* applyCancel = new QPushButton("Отмена", m_apply);
  ab->addWidget(applyOk);
  ab->addWidget(applyCancel);
  al->addLayout(ab);
  // Cancel is the default button and has the focus, so a stray Enter does not apply the
  // configuration.
  applyCancel->setDefault(true);
  applyCancel->setFocus();
  connect(applyOk, &QPushButton::clicked, m_apply, &QDialog::accept);
  connect(applyCancel, &QPushButton::clicked, m_apply, &QDialog::reject);
  m_form.reset();
  applyControls();
}

// Copies the form's whole state into the widgets. It must follow each change of the form that can
// affect more than the clicked control, or the window shows stale states.
void Tfrm_JU_CONF::applyControls() {
  const PathConfigControls& c = m_form.controls();
  auto put = [](QAbstractButton* b, const PathCheck& s) {
    const QSignalBlocker block(b);
    b->setChecked(s.checked);
    b->setEnabled(s.enabled);
  };
  for (std::size_t n = 0; n < 4; ++n) {
    put(chkE1[n], c.e1[n].source);
    put(g704[n], c.e1[n].unstructured);
    put(crcIn[n], c.e1[n].crcIn);
    put(crcOut[n], c.e1[n].crcOut);
    // Both radio buttons are blocked because they share a parent and exclude each other: checking
    // one also unchecks the other.
    const QSignalBlocker b1(hdb[n]), b2(ami[n]);
    (c.e1[n].hdb ? hdb[n] : ami[n])->setChecked(true);
    hdb[n]->setEnabled(c.e1[n].codeEnabled);
    ami[n]->setEnabled(c.e1[n].codeEnabled);
  }
  put(chk_Eth, c.eth);
  put(chk_Eth_Filt, c.filter);
  Page_E1->setCurrentIndex(c.page);
}

// m_path is a QPointer and turns null when the path window is destroyed; the equipment code is
// then 0.
std::uint8_t Tfrm_JU_CONF::equipment() const {
  return m_path ? m_path->unitSlots().slot(m_unitIndex).info.equipment() : 0;
}

// Path, slot and address are stored before the window is shown, because FormShow already reads
// from that address. On a visible window show() would do nothing, so FormShow is called directly
// to load the new unit.
void Tfrm_JU_CONF::openForUnit(Tfrm_JU_MAIN* path, int slot, const common::Addr4& unit) {
  m_path = path;
  m_unitIndex = slot;
  setDeviceAddress(unit);
  if (isVisible()) {
    FormShow();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void Tfrm_JU_CONF::showRecord(const OpticalPathConfig& c) {
  m_form.show(c, equipment());
  applyControls();
}

// Clears the form first, so values of the previous unit do not remain if the read fails. The page
// is set back to the first one after the read, whichever way it ended.
void Tfrm_JU_CONF::FormShow() {
  m_get->setDeviceAddress(DeviceAddress());
  m_form.reset();
  applyControls();
  btGetEConfClick();
  m_form.setPage(0);
  applyControls();
}

void Tfrm_JU_CONF::btGetEConfClick() {
  m_get->setDeviceAddress(DeviceAddress());
  if (runOpticalModal(*m_get) == QDialog::Accepted)
    showRecord(m_get->record);
  else
    showMessage(nullptr, QMessageBox::Critical, "Ошибка", kJuConfNoAnswer);
}

void Tfrm_JU_CONF::N3Click() {
  m_form.reset();
  m_form.setPage(0);
  applyControls();
}

// Writes first and applies second: the apply command goes out only after the unit has confirmed
// the write and the operator has agreed. Declining leaves the record written but sends no apply
// command.
void Tfrm_JU_CONF::N6Click() {
  m_put->record = m_form.build();
  m_put->setDeviceAddress(DeviceAddress());
  if (runOpticalModal(*m_put) != QDialog::Accepted) {
    showMessage(nullptr, QMessageBox::Critical, "Ошибка", kJuConfNoAnswer);
    return;
  }
  if (runOpticalModal(*m_apply) != QDialog::Accepted) return;
  // Sent three times in a row, with no reply awaited here.
  for (int i = 0; i < 3; ++i) sendToDevice(this, DeviceAddress(), kPathPort, unitCommand(kOpApplyConfig));
}

void Tfrm_JU_CONF::N8Click() {
  const QString title = " Запись файла конфигурации модема ";
  // The standard dialog's own overwrite question is turned off, because the file really written is
  // the one named by juf11Name; the question below asks about that name.
  const QString chosen = juConfChooser()
                             ? juConfChooser()(true, title)
                             : QFileDialog::getSaveFileName(this, title, {}, "Файлы конфигурации модемов ЯУ (*.juf)",
                                                            nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return;
  const std::string name = juf11Name(chosen.toStdString());
  const QString shown = QString::fromStdString(name);
  if (common::fileExists(name) &&
      !askQuestion(nullptr, QMessageBox::Warning, " Внимание ! ",
                   QString(" Файл %1\nуже существует, перезаписать ? ").arg(shown)))
    return;
  const Juf11Status s = saveJuf11(name, m_form.build());
  if (s != Juf11Status::Ok) {
    showMessage(nullptr, QMessageBox::Critical, QString::fromStdString(juf11ErrorCaption(s)), shown);
    return;
  }
  showMessage(this, QMessageBox::Information, " Конфигурация модема успешно записана в файл ", shown);
}

// Loading changes only the form; nothing is sent to the unit until the write command is used. A
// file that fails to load leaves the form as it was.
void Tfrm_JU_CONF::N7Click() {
  const QString title = " Открытие файла конфигурации модема ";
  const QString chosen = juConfChooser()
                             ? juConfChooser()(false, title)
                             : QFileDialog::getOpenFileName(this, title, {}, "Фалйы конфигурации модемов ЯУ (*.juf)");
  if (chosen.isEmpty()) return;
  const std::string name = juf11Name(chosen.toStdString());
  const QString shown = QString::fromStdString(name);
  const Juf11Read r = loadJuf11(name);
  if (r.status != Juf11Status::Ok) {
    showMessage(nullptr, QMessageBox::Critical, QString::fromStdString(juf11ErrorCaption(r.status)), shown);
    return;
  }
  // Keeps the read dialog's record equal to what the form was last filled with.
  m_get->record = r.config;
  showRecord(r.config);
  m_form.setPage(0);
  applyControls();
  showMessage(this, QMessageBox::Information, " Конфигурация модема успешно считана из файла ", shown);
}

}  // namespace devices::jupath
