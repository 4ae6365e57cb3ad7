// The access gate and the current user.
#include "app/users/access_level.h"

#include <QMessageBox>

namespace app {

// Holds the logged-in user in two globals and decides whether that user may perform an operation.
// SetCurrentUser replaces both values, and CheckAccessLevel compares the level with the one
// required. A refusal goes to the installed presenter or, when there is none, to a message box
// that blocks until closed.
std::uint16_t CurrentAccessLevel = kAccessGuest;
std::string CurrentUserName;

namespace {
AccessRefusalPresenter& refusalPresenter() {
  // A function-local static is built on first use, so a presenter can be installed even while
  // other globals are still being initialised.
  static AccessRefusalPresenter p;
  return p;
}
}  // namespace

void SetCurrentUser(const std::string& name, std::uint16_t level) {
  CurrentUserName = name;
  CurrentAccessLevel = level;
}

QString AccessLevelName(int level) {
  switch (level) {
    case kAccessOperator: return QStringLiteral("Оператор");
    case kAccessAdmin: return QStringLiteral("Администратор");
    case kAccessProduction: return QStringLiteral("Производство");
    // Covers level 0 and unknown numbers alike: 3 is named as a guest, although the gate still
    // compares it as 3.
    default: return QStringLiteral("Гость");
  }
}

QString AccessRefusalText(int required, int current) {
  return QStringLiteral("Для данной операции необходим уровень доступа ") + AccessLevelName(required) +
         QStringLiteral("\nВаш уровень доступа: ") + AccessLevelName(current);
}

bool CheckAccessLevel(int level) {
  // A plain numeric comparison: level 32 passes a gate for 2, level 1 does not.
  if (level <= static_cast<int>(CurrentAccessLevel)) return true;
  const QString text = AccessRefusalText(level, CurrentAccessLevel);
  if (refusalPresenter()) {
    refusalPresenter()(text);
    return false;
  }
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  return false;
}

void SetAccessRefusalPresenter(AccessRefusalPresenter presenter) { refusalPresenter() = std::move(presenter); }

}  // namespace app
