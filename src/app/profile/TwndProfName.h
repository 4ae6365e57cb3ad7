// The profile-name dialog "Создание нового профиля": one edit, "Принять" checks the name.
#pragma once

#include <QDialog>
#include <functional>

class QLineEdit;
class QPushButton;

namespace app {


class TwndProfName : public QDialog {
  Q_OBJECT
 public:
  explicit TwndProfName(QWidget* parent = nullptr);

  // The folder new profiles go into (ProfilesRoot); set before showing.
  void setProfilesRoot(const QString& root) { m_profilesRoot = root; }
  // The accepted name, trimmed.
  QString profileName() const;

  // Shows a check message (information icon, caption the dialog's). Tests replace it.
  std::function<void(const QString& text)> showMessage;
  // Runs when the dialog closes (the main window restarts timerRedraw when its tree has items).
  std::function<void()> onClosed;

  QLineEdit* eProfName = nullptr;
  QPushButton* MakeProf = nullptr;
  QPushButton* btnCancel = nullptr;

  void MakeProfClick();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  QString m_profilesRoot;
};

TwndProfName* wndProfName();
void setWndProfName(TwndProfName* w);

}  // namespace app
