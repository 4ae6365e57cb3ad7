// Cross-connect chooser and write dialog of the line path kit's configuration editor.
#include "devices/line_kit/TGEZ_dlgChan.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "devices/common/device_dialogs.h"
#include "devices/line_kit/kit_config_form.h"
#include "devices/line_kit/kit_device.h"

namespace devices::kit {

// Builds and runs two modal dialogs: one picks what a channel of the mapper grid carries, the
// other asks where to save the configuration before a write. The chooser needs FormShow before
// run; it reads the timeslot map in the device's WorkImage without changing it and hands its
// answer back as a number through done(), which the caller applies. The write dialog calls its own
// FormShow from run, returns 1 to go on and 0 to stop, and saves nothing itself: the caller reads
// its boxes and file names. A function set in execSeam replaces exec() in either.
TGEZ_dlgChan::TGEZ_dlgChan(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TGEZ_dlgChan"));
  auto* v = new QVBoxLayout(this);
  btnEthernet = new QPushButton(QStringLiteral("Ethernet"), this);
  btnEthernet->setObjectName(QStringLiteral("btnEthernet"));
  btnEthernet->setProperty("tag", 192);
  v->addWidget(btnEthernet);
  gbE1 = new QGroupBox(QStringLiteral(" Канальный интервал Е1 "), this);
  gbE1->setObjectName(QStringLiteral("gbE1"));
  auto* g = new QGridLayout(gbE1);
  for (int k = 0; k < 32; ++k) {
    auto* b = new QPushButton(QString::number(k), gbE1);
    b->setObjectName(QStringLiteral("btn_%1").arg(k));
    // The tag is the dialog's result code, so timeslot 0 gets 256: a result of 0 equals
    // QDialog::Rejected, which run turns into a cancel. Timeslots 1 to 31 give the even codes 2 to
    // 62 and so never meet the 63 of btnOff.
    b->setProperty("tag", k == 0 ? 256 : 2 * k);
    b->setFixedWidth(28);
    g->addWidget(b, k / 8, k % 8);
    timeslots.push_back(b);
    connect(b, &QPushButton::clicked, this, [this, b] { btnClick(b); });
  }
  v->addWidget(gbE1);
  auto* h = new QHBoxLayout;
  btnOff = new QPushButton(QStringLiteral("&Отключить"), this);
  btnOff->setObjectName(QStringLiteral("btnOff"));
  btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  h->addWidget(btnOff);
  h->addWidget(btnCancel);
  v->addLayout(h);
  connect(btnEthernet, &QPushButton::clicked, this, [this] { btnClick(btnEthernet); });
  connect(btnOff, &QPushButton::clicked, this, [this] { done(63); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(-1); });
}

std::function<int(TGEZ_dlgChan&)>& TGEZ_dlgChan::execSeam() {
  static std::function<int(TGEZ_dlgChan&)> seam;
  return seam;
}

void TGEZ_dlgChan::FormShow(TDevice& device, int channel, bool lineB, int portMode, bool blocked, std::uint8_t current,
                            bool showOff, bool showPort, bool showTimeslots, const QString& portText) {
  Device = &device;
  m_channel = channel;
  m_lineB = lineB;
  TimeslotBase = 192;
  const KitImageKind k = kitImageKind(device.DeviceKind);
  if (k.secondE1) {
    if (portMode == 0) {
      setWindowTitle(QStringLiteral("Коммутация канала %1").arg(channel) +
                     (lineB ? QStringLiteral(" порта 2E1 линии B") : QStringLiteral(" порта 1E1 линии A")));
      // With two E1 ports in port mode 0, line B looks its timeslots up from byte 0; the other
      // cases use the base 192. The entry of timeslot 5 is therefore byte 10 here and byte 202
      // elsewhere.
      if (lineB) TimeslotBase = 0;
    } else {
      setWindowTitle(QStringLiteral("Коммутация канала %1").arg(channel) +
                     (lineB ? QStringLiteral(" порта 1E1 линии B") : QStringLiteral(" порта 1E1 линии A")));
    }
    setFixedWidth(250);
  } else {
    setWindowTitle(QStringLiteral("Коммутация канала %1 линии %2").arg(channel).arg(lineB ? "B" : "A"));
    setFixedWidth(220);
  }
  btnEthernet->setText(portText);
  btnEthernet->setVisible(showPort);
  gbE1->setVisible(showTimeslots);
  btnOff->setVisible(showOff);
  m_taken.assign(32, false);
  for (int t = 0; t < 32; ++t) {
    QPushButton* b = timeslots[std::size_t(t)];
    const std::uint8_t e = device.WorkImage[std::size_t(TimeslotBase + 2 * t)];
    // An entry other than kMapFree means that the timeslot is in use. While line B is blocked,
    // entries of 128 and above do not count, so those timeslots are offered without a question.
    const bool taken = e != kMapFree && !(blocked && e >= 128);
    m_taken[std::size_t(t)] = taken;
    QPalette p = b->palette();
    // Both colours are set explicitly, because a repeated FormShow would otherwise leave a
    // timeslot red after it was freed.
    p.setColor(QPalette::ButtonText, taken ? QColor(0xFF, 0, 0) : palette().color(QPalette::WindowText));
    b->setPalette(p);
    // The timeslot the cell already holds cannot be picked again. A cell without a timeslot passes
    // a value above 31 (192 for the port, 255 for no number), which disables no button.
    b->setEnabled(!(current < 32 && showTimeslots && current == t));
  }
  btnCancel->setFocus();
}

void TGEZ_dlgChan::btnClick(QPushButton* b) {
  const int tag = b->property("tag").toInt();
  if (b != btnEthernet && Device) {
    // The remainder brings the special tag 256 back to timeslot 0, while tag 14 gives timeslot 7.
    // The remainder itself is the offset of the entry in the map, two bytes per timeslot.
    const int t = (tag % 256) / 2;
    const std::uint8_t holder = Device->WorkImage[std::size_t(TimeslotBase + tag % 256)];
    // Taking over a used timeslot needs a yes. After a no the function returns before done(), so
    // the dialog stays open for another choice.
    if (m_taken[std::size_t(t)] && holder != kMapFree &&
        !devices::askQuestion(this, QMessageBox::Question, windowTitle(),
                              QString::fromStdString(ChannelTakenQuestion(t, holder, m_channel, m_lineB))))
      return;
  }
  done(tag);
}

int TGEZ_dlgChan::run() {
  const int r = execSeam() ? execSeam()(*this) : exec();
  for (auto* b : timeslots) b->setEnabled(true);
  // Escape and the window's close button end in reject(), whose result is 0, so they are folded
  // into the same -1 that btnCancel gives.
  return r == QDialog::Rejected ? -1 : r;
}

TGEZ_dlgWrite::TGEZ_dlgWrite(const QString& startDir, QWidget* parent) : QDialog(parent), m_startDir(startDir) {
  setObjectName(QStringLiteral("TGEZ_dlgWrite"));
  setWindowTitle(QStringLiteral("Записать в устройство"));
  auto* v = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral(" Программа предлагает : "), this);
  auto* g = new QGridLayout(group);
  cbSave = new QCheckBox(
      QStringLiteral("сохранить созданную Вами конфигурацию на жесткий диск в файл *.gez Укажите путь и имя файла :"), group);
  cbSave->setObjectName(QStringLiteral("cbSave"));
  edSave = new QLineEdit(group);
  edSave->setObjectName(QStringLiteral("edSave"));
  btnSave = new QPushButton(QStringLiteral("..."), group);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  cbNTSave = new QCheckBox(QStringLiteral("сохранить автоматически созданную программой конфигурацию для NT-модема на "
                                          "жесткий диск в файл *.gez                   Укажите путь и имя файла :"),
                           group);
  cbNTSave->setObjectName(QStringLiteral("cbNTSave"));
  edNTSave = new QLineEdit(group);
  edNTSave->setObjectName(QStringLiteral("edNTSave"));
  btnNTSave = new QPushButton(QStringLiteral("..."), group);
  btnNTSave->setObjectName(QStringLiteral("btnNTSave"));
  mmNTNote = new QPlainTextEdit(group);
  mmNTNote->setObjectName(QStringLiteral("mmNTNote"));
  mmNTNote->setReadOnly(true);
  mmNTNote->setPlainText(QStringLiteral(
      "Примечание : данный файл конфигурации содержит :\n"
      "                        1) коммутацию каналов, соответственно LT модема\n"
      "                        2) настройки порта Е1, соотвественно LT модема\n"
      "При конфигурации NT-модема откройте данный файл с помощью команды меню \n"
      "\"Файл -> Открыть...\""));
  g->addWidget(cbSave, 0, 0, 1, 2);
  g->addWidget(edSave, 1, 0);
  g->addWidget(btnSave, 1, 1);
  g->addWidget(cbNTSave, 2, 0, 1, 2);
  g->addWidget(edNTSave, 3, 0);
  g->addWidget(btnNTSave, 3, 1);
  g->addWidget(mmNTNote, 4, 0, 1, 2);
  v->addWidget(group);
  auto* h = new QHBoxLayout;
  btnOk = new QPushButton(QStringLiteral("Продолжить"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  h->addWidget(btnOk);
  h->addWidget(btnCancel);
  v->addLayout(h);
  cbSave->setChecked(true);
  cbNTSave->setChecked(true);
  edSave->setText(QDir(startDir).filePath(QStringLiteral("~lt.gez")));
  edNTSave->setText(QDir(startDir).filePath(QStringLiteral("~nt.gez")));
  connect(btnSave, &QPushButton::clicked, this, &TGEZ_dlgWrite::btnSaveClick);
  connect(btnNTSave, &QPushButton::clicked, this, &TGEZ_dlgWrite::btnNTSaveClick);
  // The caller compares the result with 1, so Escape, which gives 0 just as btnCancel does, also
  // stops the write.
  connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(0); });
}

std::function<int(TGEZ_dlgWrite&)>& TGEZ_dlgWrite::execSeam() {
  static std::function<int(TGEZ_dlgWrite&)> seam;
  return seam;
}

std::function<QString(const QString&)>& TGEZ_dlgWrite::chooserSeam() {
  static std::function<QString(const QString&)> seam;
  return seam;
}

QString TGEZ_dlgWrite::choose() {
  // The result is empty when the file dialog is cancelled, and chooseInto relies on that to leave
  // its loop.
  if (chooserSeam()) return chooserSeam()(m_startDir);
  return QFileDialog::getSaveFileName(this, windowTitle(), m_startDir,
                                      QStringLiteral("Файл конфигурации ГЭЦ (*.gez);;Все файлы (*.*)"));
}

void TGEZ_dlgWrite::FormShow() {
  // Only a field that holds the bare start folder gets a file name added. Any other text, such as
  // a name chosen for an earlier write, stays as it is, since the dialog can be run more than
  // once.
  if (edSave->text() == m_startDir)
    edSave->setText(QDir(m_startDir).filePath(cbSave->isEnabled() ? QStringLiteral("~lt.gez") : QStringLiteral("~nt.gez")));
}

void TGEZ_dlgWrite::chooseInto(QLineEdit* target, const QLineEdit* other, const QString& refusal) {
  // The loop ends in two ways: an empty choice leaves the target as it was, and a name different
  // from the other field's is taken. The same name brings the refusal and a new choice, so that
  // the two configurations are not sent to one file. The comparison is by exact text.
  for (;;) {
    const QString f = choose();
    if (f.isEmpty()) return;
    if (f != other->text()) {
      target->setText(f);
      return;
    }
    devices::showMessage(this, QMessageBox::Critical, windowTitle(), refusal);
  }
}

void TGEZ_dlgWrite::btnSaveClick() {
  // The check is made against the NT field whether or not its box is ticked.
  chooseInto(edSave, edNTSave,
             QStringLiteral("Выбранный файл уже используется для записи конфигурации NT-модема.\n\nВыберите другой файл."));
}

void TGEZ_dlgWrite::btnNTSaveClick() {
  chooseInto(edNTSave, edSave,
             QStringLiteral("Выбранный файл уже используется для записи созданной Вами конфигурации.\n\n"
                            "Выберите другой файл."));
}

int TGEZ_dlgWrite::run() {
  FormShow();
  return execSeam() ? execSeam()(*this) : exec();
}

}  // namespace devices::kit
