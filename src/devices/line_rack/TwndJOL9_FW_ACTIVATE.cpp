// The regenerator firmware activation window.
#include "devices/line_rack/TwndJOL9_FW_ACTIVATE.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "common/IniFile.h"
#include "devices/common/device_dialogs.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/regen_codec.h"
#include "platform/program_folder.h"

namespace devices::rack {

// Lets an operator activate or clear the firmware update held by one rack slot. While the window
// is shown, a one-second timer rereads the slot's update kind from the rack's poll data and sets
// the label and both buttons from it. A button press asks for confirmation, reads the guard values
// from the settings and passes the one it needs to sendCommand, which sends through the rack's
// head unit. Guard text is parsed strictly, and a text that fails leaves the caller's value as it
// was.
bool parseGuard(const std::string& t, Guard& out) {
  if (t.size() != 12) return false;
  Guard g{};
  for (std::size_t i = 0; i < 6; ++i) {
    int v = 0;
    for (std::size_t k = 0; k < 2; ++k) {
      const char c = t[2 * i + k];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      // The first digit is the high half: "1A" gives 1, then 1 * 16 + 10 = 26.
      v = v * 16 + d;
    }
    g[i] = std::uint8_t(v);
  }
  out = g;
  return true;
}

ActivationGuards activationGuards() {
  ActivationGuards g;
  const common::IniFile ini(platform::settingsFilePath());
  Guard v;
  // v serves both keys, but it is copied out only after its own key has parsed, so a bad second
  // key can't pick up the first one's bytes.
  if (parseGuard(ini.readString("JOL9", "ActivateGuard", ""), v)) g.activate = v;
  if (parseGuard(ini.readString("JOL9", "ClearGuard", ""), v)) g.clear = v;
  return g;
}

TwndJOL9_FW_ACTIVATE::TwndJOL9_FW_ACTIVATE(TYQ47_MainForm& rack, QWidget* parent) : QDialog(parent), m_rack(rack) {
  setObjectName(QStringLiteral("TwndJOL9_FW_ACTIVATE"));
  setWindowTitle(QStringLiteral("Активация загруженного ПО"));
  auto* root = new QVBoxLayout(this);
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont f = Label1->font();
  f.setBold(true);
  Label1->setFont(f);
  root->addWidget(Label1);
  Button1 = new QPushButton(QStringLiteral("Активировать программное обеспечение"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Очистить обновление ПО"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  root->addWidget(Button1);
  root->addWidget(Button2);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TwndJOL9_FW_ACTIVATE::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TwndJOL9_FW_ACTIVATE::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TwndJOL9_FW_ACTIVATE::Button2Click);
}

void TwndJOL9_FW_ACTIVATE::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Button1->setEnabled(false);
  Button2->setEnabled(false);
  Label1->clear();
  // The first tick is a second away, so the direct call below fills the label and sets the buttons
  // at once.
  Timer1->start();
  Timer1Timer();
}

void TwndJOL9_FW_ACTIVATE::hideEvent(QHideEvent* e) {
  Timer1->stop();
  QDialog::hideEvent(e);
}

void TwndJOL9_FW_ACTIVATE::Timer1Timer() {
  // Both start enabled on each pass and are disabled again below when no known update kind is
  // found, so they follow the poll data both ways.
  Button1->setEnabled(true);
  Button2->setEnabled(true);
  // A slot outside 1..kMaxSlots, such as the initial 0, counts as no update and is not looked up
  // in the poll data.
  const std::uint8_t kind = (m_slot >= 1 && m_slot <= kMaxSlots) ? m_rack.poll().slot(m_slot).info.updateKind() : 0;
  const char* texts[] = {"Загружено обновление CPU", "Загружено обновление ПЛИС", "Загружено обновление SDFE"};
  if (kind >= 1 && kind <= 3) {
    Label1->setText(QString::fromUtf8(texts[kind - 1]));
    Label1->setStyleSheet(QStringLiteral("color: green;"));
  } else {
    Label1->setText(QStringLiteral("Обновление ПО не загружено в устройство !"));
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    Button1->setEnabled(false);
    Button2->setEnabled(false);
  }
}

bool TwndJOL9_FW_ACTIVATE::sendCommand(const std::optional<Guard>& guard, const char* key) {
  if (!guard) {
    // The units act only on their own guard value; without it in the settings nothing is sent.
    showMessage(this, QMessageBox::Critical, QStringLiteral("Ошибка"),
                QStringLiteral("Не задан код команды устройства (JOL9, %1 в файле настроек). Команда не отправлена.")
                    .arg(QString::fromLatin1(key)));
    return false;
  }
  // The command is built for this slot but addressed to the rack's head unit.
  const auto cmd = regenFirmwareCommand(m_slot, *guard);
  const Addr head = m_rack.poll().headUnitAddress();
  // The same frame goes out five times with no reply awaited, so true means sent, not carried out
  // by the unit.
  for (int i = 0; i < 5; ++i) Yq47SendRequest(head, cmd);
  return true;
}

void TwndJOL9_FW_ACTIVATE::Button1Click() {
  if (!askQuestion(this, QMessageBox::Warning, QString(),
                   QStringLiteral("Внимание, при активации ПО будет выполнен рестарт устройства. Продолжить ?"), true))
    return;
  if (!sendCommand(activationGuards().activate, "ActivateGuard")) return;
  showMessage(this, QMessageBox::NoIcon, QString(), QStringLiteral("Отправлена команда активации обновления ПО"));
}

void TwndJOL9_FW_ACTIVATE::Button2Click() {
  if (!askQuestion(this, QMessageBox::Warning, QString(),
                   QStringLiteral("Вы действительно желаете очистить загруженное обновление ПО ?"), true))
    return;
  if (!sendCommand(activationGuards().clear, "ClearGuard")) return;
  showMessage(this, QMessageBox::NoIcon, QString(), QStringLiteral("Отправлена команда деактивации обновления ПО"));
}

}  // namespace devices::rack
