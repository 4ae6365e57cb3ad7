// The E1 pointer snapshot window.
#include "devices/line_rack/Tfrm_yq47_e1_pointers.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "app/profile/profiles.h"
#include "common/file_util.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/modem_tool_windows.h"
#include "devices/line_rack/rack_envelope.h"

namespace devices::rack {

namespace {
// Asks the unit for a description of its E1 pointer snapshot, reads the records on request and
// saves them as text. PointerSnapshot holds the exchange: Timer1 steps it and detects silence,
// while HandleSnapshotReply passes it the answers and moves the window on. The order is
// description, then read, then file, and the button states enforce it. Timer1 also gates the
// replies, so stopping it ends the window's part in an exchange. Timer2 runs as long as the window
// is open and only refreshes the speed label.
const QString kPointersTitle = QString::fromUtf8(app::kAppTitle);
// A zero time means there is no snapshot and is shown as such rather than as a date.
QString timeText(std::uint32_t t) {
  return t ? QString::fromStdString(snapshotTime(t)) : QStringLiteral("снимок отсутствует");
}
}  // namespace

Tfrm_yq47_e1_pointers::Tfrm_yq47_e1_pointers(QWidget* parent)
    : QDialog(parent), m_snap([this](std::span<const std::uint8_t> d) { sendToDevice(this, m_address, kRackPort, d); }) {
  setObjectName(QStringLiteral("Tfrm_yq47_e1_pointers"));
  setWindowTitle(QStringLiteral("Указатели потоков E1"));
  auto* g = new QGridLayout(this);
  auto pair = [&](int r, const char* capName, const QString& cap, const char* valName) {
    auto* c = new QLabel(cap, this);
    c->setObjectName(QString::fromLatin1(capName));
    g->addWidget(c, r, 0);
    auto* v = new QLabel(this);
    v->setObjectName(QString::fromLatin1(valName));
    g->addWidget(v, r, 1, 1, 2);
    return v;
  };
  Label3 = pair(0, "Label1", QStringLiteral("Начальное время:"), "Label3");
  Label4 = pair(1, "Label2", QStringLiteral("Конечное время:"), "Label4");
  Label7 = pair(2, "Label5", QStringLiteral("Записей всего:"), "Label7");
  Label8 = pair(3, "Label6", QStringLiteral("Записей принято:"), "Label8");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  g->addWidget(ProgressBar1, 4, 0, 1, 3);
  Label9 = new QLabel(this);
  Label9->setObjectName(QStringLiteral("Label9"));
  g->addWidget(Label9, 5, 0, 1, 3);
  Button1 = new QPushButton(QStringLiteral("Снимок буфера"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Записать в файл"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3 = new QPushButton(QStringLiteral("Отмена"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  g->addWidget(Button1, 6, 0);
  g->addWidget(Button2, 6, 1);
  g->addWidget(Button3, 6, 2);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(3000);
  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  // Timer2Timer shows the bytes taken per tick as bytes per second without dividing, so this must
  // stay at 1000 ms.
  Timer2->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_yq47_e1_pointers::Timer1Timer);
  connect(Timer2, &QTimer::timeout, this, &Tfrm_yq47_e1_pointers::Timer2Timer);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_yq47_e1_pointers::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tfrm_yq47_e1_pointers::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &Tfrm_yq47_e1_pointers::Button3Click);
}

void Tfrm_yq47_e1_pointers::clearLabels() {
  for (QLabel* l : {Label3, Label4, Label7, Label8, Label9}) l->clear();
}

// Combinations in use: all off while opening or saving; only Button3 during a request or read;
// Button1 and Button2 once a snapshot is described; only Button1 after a failure or cancel.
void Tfrm_yq47_e1_pointers::buttons(bool b1, bool b2, bool b3) {
  Button1->setEnabled(b1);
  Button2->setEnabled(b2);
  Button3->setEnabled(b3);
}

void Tfrm_yq47_e1_pointers::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  buttons(false, false, false);
  clearLabels();
  ProgressBar1->setValue(0);
  m_snap.ask(0);
  // Timer1 has to run before the first step: replies are ignored without it, and if that step
  // gives up, giveUp() must be the last to touch the timer.
  Timer2->start();
  Timer1->start();
  Timer1Timer();
}

void Tfrm_yq47_e1_pointers::done(int r) {
  Timer1->stop();
  Timer2->stop();
  m_snap.cancel();
  QDialog::done(r);
}

// Timer1 is stopped before the message opens, so neither ticks nor replies act on the window
// behind it. Only Button1 comes back, so a new description is needed before another read. Label9
// is left to Timer2.
void Tfrm_yq47_e1_pointers::giveUp(const QString& text) {
  Timer1->stop();
  showMessage(this, QMessageBox::Critical, kPointersTitle, text);
  buttons(true, false, false);
  for (QLabel* l : {Label3, Label4, Label7, Label8}) l->clear();
}

void Tfrm_yq47_e1_pointers::Timer1Timer() {
  // Silence is the only outcome taken from a step; the others arrive through HandleSnapshotReply.
  if (m_snap.tick() == PointerSnapshot::Event::NoAnswer) giveUp(QStringLiteral("Устройство не отвечает"));
}

void Tfrm_yq47_e1_pointers::Timer2Timer() {
  const std::uint32_t b = m_snap.takeSecondBytes();
  if (m_snap.state() == PointerSnapshot::State::Reading) Label9->setText(QStringLiteral("%1 байт/сек.").arg(b));
  else Label9->clear();
}

bool Tfrm_yq47_e1_pointers::reading() const {
  // The state alone is not enough: Timer1 is stopped when the read completes, fails or is
  // cancelled, and that ends the reading here too.
  return isVisible() && Timer1->isActive() && m_snap.state() == PointerSnapshot::State::Reading;
}

void Tfrm_yq47_e1_pointers::HandleSnapshotReply(std::span<const std::uint8_t> data, std::uint16_t,
                                                const std::uint8_t* source) {
  if (!Timer1->isActive() || !source || common::Addr4{source[0], source[1], source[2], source[3]} != m_address) return;
  switch (m_snap.reply(data)) {
    case PointerSnapshot::Event::Informed: {
      const SnapshotInfo& i = m_snap.info();
      Label3->setText(timeText(i.start));
      Label4->setText(timeText(i.end));
      Label7->setText(QString::number(i.count));
      // Timer1 is left running, so later replies still get through. Button2 becomes available only
      // here and after a completed save.
      buttons(true, true, false);
      break;
    }
    case PointerSnapshot::Event::BadInfo:
      giveUp(QStringLiteral("Неверный номер первой записи снимка"));
      break;
    case PointerSnapshot::Event::AllRead:
      Label8->setText(QString::number(m_snap.records()));
      ProgressBar1->setValue(int(m_snap.doneBytes()));
      buttons(false, false, false);
      Timer1->stop();
      // Saving waits for the event loop, so its dialogs open after this reply handler has returned
      // and not inside the packet delivery. Giving this as context drops the call if the window is
      // destroyed first. The buttons stay off until writeFile() returns, whether or not a file was
      // written.
      QTimer::singleShot(0, this, [this] {
        writeFile();
        buttons(true, true, false);
      });
      break;
    default:
      if (m_snap.state() == PointerSnapshot::State::Reading) {
        // Integer division, so only whole records are counted while the read is under way.
        Label8->setText(QString::number(m_snap.doneBytes() / kSnapshotRecordSize));
        ProgressBar1->setValue(int(m_snap.doneBytes()));
      }
      break;
  }
}

void Tfrm_yq47_e1_pointers::Button1Click() {
  buttons(false, false, true);
  ProgressBar1->setValue(0);
  clearLabels();
  m_snap.ask(1);
  Timer1->start();
  Timer1Timer();
}

void Tfrm_yq47_e1_pointers::Button2Click() {
  buttons(false, false, true);
  m_snap.startRead();
  // The range follows startRead() and comes from the snapshot's total size. With 0 bytes the
  // maximum becomes 1, because a QProgressBar with the range 0 to 0 turns into an endless busy
  // indicator.
  ProgressBar1->setRange(0, int(std::max<std::uint32_t>(1, m_snap.totalBytes())));
  ProgressBar1->setValue(0);
  Label9->clear();
  Timer1->start();
  Timer1Timer();
}

// Cancelling also discards the shown description, so the operator has to press Button1 again
// before Button2 is offered.
void Tfrm_yq47_e1_pointers::Button3Click() {
  buttons(true, false, false);
  Timer1->stop();
  ProgressBar1->setValue(0);
  m_snap.cancel();
  clearLabels();
}

void Tfrm_yq47_e1_pointers::writeFile() {
  QString name = chooseModemFile(this, QStringLiteral(" Запись файла указателей буферов потоков E1 "), true,
                                 QStringLiteral("Текстовый файл (*.txt)"));
  if (name.isEmpty()) return;
  // Done before the overwrite question so that it concerns the final name: "snap" becomes
  // "snap.yqf", while "snap.txt" is kept.
  if (!name.contains('.')) name += QStringLiteral(".yqf");
  if (!confirmOverwrite(name)) return;
  std::string error;
  if (!common::writeFileAtomic(name.toStdString(), m_snap.text(), &error))
    showMessage(nullptr, QMessageBox::Critical, kPointersTitle, QStringLiteral(" Ошибка создания файла %1 ").arg(name));
}

}  // namespace devices::rack
