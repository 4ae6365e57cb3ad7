// The unit log file read window.
#include "devices/line_rack/Tfrm_YQ47_GET_FILE.h"

#include <QComboBox>
#include <QDir>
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
// Fetches one file named by the operator from the unit into a temporary file, then copies it to a
// place the operator picks. LogFileRead does the exchange: a click on Button1 starts it, Timer1
// steps it, and HandleFileReply feeds it the unit's answers. The event returned by a step decides
// the ending, either a message or the final copy. Timer1 is also the "read in progress" flag,
// since replies are dropped while it is stopped. Requests go to m_address, so setUnit has to come
// before the first read.
const QString kTitle = QString::fromUtf8(app::kAppTitle);
}

// The send lambda reads m_address at the moment of each request, so an address set after
// construction is the one used.
Tfrm_YQ47_GET_FILE::Tfrm_YQ47_GET_FILE(QWidget* parent)
    : QDialog(parent), m_read([this](std::span<const std::uint8_t> d) { sendToDevice(this, m_address, kRackPort, d); }) {
  setObjectName(QStringLiteral("Tfrm_YQ47_GET_FILE"));
  setWindowTitle(QStringLiteral("Считывание файла из платы"));
  auto* g = new QGridLayout(this);
  auto* l1 = new QLabel(QStringLiteral("Имя файла:"), this);
  l1->setObjectName(QStringLiteral("Label1"));
  g->addWidget(l1, 0, 0);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  // Editable, so the operator can type a path other than the two offered.
  ComboBox1->setEditable(true);
  ComboBox1->addItems({QStringLiteral("log\\shdsl.log"), QStringLiteral("log\\system.log")});
  g->addWidget(ComboBox1, 0, 1, 1, 2);
  auto pair = [&](int r, const char* capName, const QString& cap, const char* valName) {
    auto* c = new QLabel(cap, this);
    c->setObjectName(QString::fromLatin1(capName));
    g->addWidget(c, r, 0);
    auto* v = new QLabel(this);
    v->setObjectName(QString::fromLatin1(valName));
    g->addWidget(v, r, 1);
    return v;
  };
  Label3 = pair(1, "Label2", QStringLiteral("Размер файла:"), "Label3");
  Label5 = pair(2, "Label4", QStringLiteral("Считано:"), "Label5");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  g->addWidget(ProgressBar1, 3, 0, 1, 3);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Отмена"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  g->addWidget(Button1, 4, 1);
  g->addWidget(Button2, 4, 2);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_YQ47_GET_FILE::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &Tfrm_YQ47_GET_FILE::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &Tfrm_YQ47_GET_FILE::Button2Click);
}

// Computed anew on each call: the read, the error message and copyOut all get the path here. The
// name is fixed, so one read reuses the file of the previous one.
QString Tfrm_YQ47_GET_FILE::tempPath() {
  std::string folder = app::profile().profileFolder();
  if (folder.empty()) folder = QDir::tempPath().toStdString();
  return QString::fromStdString(common::joinPath(folder, kTempName));
}

void Tfrm_YQ47_GET_FILE::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example on restoring a minimised
  // window. Resetting then would enable Button1 in the middle of a read.
  if (e->spontaneous()) return;
  idle();
}

void Tfrm_YQ47_GET_FILE::idle() {
  Button1->setEnabled(true);
  Button2->setEnabled(false);
  ProgressBar1->setValue(0);
  Label3->clear();
  Label5->clear();
}

bool Tfrm_YQ47_GET_FILE::reading() const { return m_read.active(); }

// Closing by any dialog result passes through here, so a running read ends with the window and no
// tick follows.
void Tfrm_YQ47_GET_FILE::done(int r) {
  Timer1->stop();
  if (m_read.active()) m_read.cancel();
  QDialog::done(r);
}

void Tfrm_YQ47_GET_FILE::Button1Click() {
  const QString name = ComboBox1->currentText();
  if (name.isEmpty()) {
    showMessage(this, QMessageBox::Critical, kTitle, QStringLiteral("Не указано имя файла"));
    return;
  }
  m_read.start(name.toStdString(), tempPath().toStdString());
  Timer1->start();
  // The buttons are switched before the first step because that step may already end the read.
  // idle() then puts them back, and switching afterwards would undo that.
  Button1->setEnabled(false);
  Button2->setEnabled(true);
  Timer1Timer();
}

// Unlike idle(), this leaves the last size and progress on screen.
void Tfrm_YQ47_GET_FILE::Button2Click() {
  Timer1->stop();
  m_read.cancel();
  Button1->setEnabled(true);
  Button2->setEnabled(false);
}

void Tfrm_YQ47_GET_FILE::HandleFileReply(std::span<const std::uint8_t> data, std::uint16_t, const std::uint8_t* source) {
  // Takes answers only during a read and only from this unit, comparing the four source bytes with
  // m_address. Nothing is drawn here; the window catches up on the next tick.
  if (!Timer1->isActive() || !source || common::Addr4{source[0], source[1], source[2], source[3]} != m_address) return;
  m_read.reply(data);
}

void Tfrm_YQ47_GET_FILE::Timer1Timer() {
  using E = LogFileRead::Event;
  const E e = m_read.tick();
  if (m_read.state() == LogFileRead::State::Waiting) {
    ProgressBar1->setValue(m_read.progress());
    Label3->setText(QString::number(m_read.fileSize()));
    Label5->setText(QString::number(m_read.received()));
  }
  if (e == E::None) return;
  // Stopped before any message or file dialog opens, so no further tick can arrive while the
  // operator is answering it.
  Timer1->stop();
  idle();
  switch (e) {
    case E::NoAnswer:
      showMessage(this, QMessageBox::Critical, kTitle, QStringLiteral("Устройство не отвечает"));
      break;
    case E::OpenFailed:
      showMessage(this, QMessageBox::Critical, kTitle,
                  QStringLiteral("Файл не найден или в нет доступа к указанному файлу (код %1)").arg(m_read.status()));
      break;
    case E::ReadError:
      showMessage(this, QMessageBox::Critical, kTitle, QStringLiteral("Ошибка чтения файла N%1").arg(m_read.status()));
      break;
    case E::TempFailed:
      showMessage(this, QMessageBox::Critical, QStringLiteral(" Ошибка записи файла "), tempPath());
      break;
    case E::Finished:
      copyOut();
      break;
    case E::None:
      break;
  }
}

// If the operator cancels the choice or refuses the overwrite, the data stays only in the
// temporary file. When the temporary file cannot be read, the write is skipped and error stays
// empty, so the message shows the name alone.
void Tfrm_YQ47_GET_FILE::copyOut() {
  const QString name = chooseModemFile(this, QString(), true, QString());
  if (name.isEmpty() || !confirmOverwrite(name)) return;
  const auto data = common::readWholeFile(tempPath().toStdString());
  std::string error;
  if (!data || !common::writeFileAtomic(name.toStdString(), *data, &error))
    showMessage(nullptr, QMessageBox::Critical, QStringLiteral(" Ошибка записи файла "),
                name + (error.empty() ? QString() : QStringLiteral("\n") + QString::fromStdString(error)));
}

}  // namespace devices::rack
