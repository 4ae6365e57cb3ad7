// The profile-name dialog.
#include "app/profile/TwndProfName.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/profile/profiles.h"

namespace app {

namespace {
// Asks for the name of a new profile and closes as accepted only when checkProfileName finds
// nothing to object to. The one shared dialog is held in a QPointer, which turns null when the
// dialog is deleted, so wndProfName can build another. The caller sets the profiles root before
// showing and reads profileName before the next show, because showEvent empties the edit.
QPointer<TwndProfName> g_wndProfName;
}

TwndProfName::TwndProfName(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("wndProfName"));
  setWindowTitle(QStringLiteral("Создание нового профиля"));
  auto* lay = new QVBoxLayout(this);
  auto* group = new QGroupBox(QStringLiteral(" Имя профиля "), this);
  auto* glay = new QVBoxLayout(group);
  eProfName = new QLineEdit(group);
  eProfName->setObjectName(QStringLiteral("eProfName"));
  glay->addWidget(eProfName);
  lay->addWidget(group);
  auto* buttons = new QHBoxLayout();
  MakeProf = new QPushButton(QStringLiteral("Принять"), this);
  MakeProf->setObjectName(QStringLiteral("MakeProf"));
  MakeProf->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addStretch();
  buttons->addWidget(MakeProf);
  buttons->addWidget(btnCancel);
  lay->addLayout(buttons);

  showMessage = [this](const QString& text) {
    QMessageBox::information(this, windowTitle(), text);
  };
  connect(MakeProf, &QPushButton::clicked, this, &TwndProfName::MakeProfClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TwndProfName::profileName() const {
  return QString::fromStdString(app::trimProfileName(eProfName->text().toStdString()));
}

void TwndProfName::MakeProfClick() {
  // The raw text goes to the check together with the root folder; an empty message means the name
  // is accepted. Otherwise the dialog stays open with the typed text kept for correction.
  const std::string msg = app::checkProfileName(eProfName->text().toStdString(), m_profilesRoot.toStdString());
  if (!msg.empty()) {
    if (showMessage) showMessage(QString::fromStdString(msg));
    eProfName->setFocus();
    return;
  }
  accept();
}

void TwndProfName::showEvent(QShowEvent* e) {
  eProfName->clear();
  eProfName->setFocus();
  QDialog::showEvent(e);
}

// Both accept and reject end here, so onClosed runs for either result, after QDialog has set it
// and hidden the window.
void TwndProfName::done(int r) {
  QDialog::done(r);
  if (onClosed) onClosed();
}

TwndProfName* wndProfName() {
  if (!g_wndProfName) g_wndProfName = new TwndProfName();
  return g_wndProfName;
}
void setWndProfName(TwndProfName* w) { g_wndProfName = w; }

}  // namespace app
