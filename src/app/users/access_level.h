// Access levels of the operator accounts, the current user and the gate in front of every change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <QString>

namespace app {

// Levels are unsigned 16-bit numbers compared numerically.
inline constexpr std::uint16_t kAccessGuest = 0;        // "Гость"
inline constexpr std::uint16_t kAccessOperator = 1;     // "Оператор"
inline constexpr std::uint16_t kAccessAdmin = 2;        // "Администратор"
inline constexpr std::uint16_t kAccessProduction = 32;  // "Производство": no dialog offers it

// The logged-in user (GUI thread only). The name is UTF-8, at most 31 bytes of Windows-1251 in the files.
// Windows may read these directly to show items only to administrators (level >= 2) or operators (>= 1).
extern std::uint16_t CurrentAccessLevel;
extern std::string CurrentUserName;

// Sets both at once (login, start-up).
void SetCurrentUser(const std::string& name, std::uint16_t level);

// "Гость", "Оператор", "Администратор", "Производство"; any other value is "Гость".
QString AccessLevelName(int level);

// The refusal text shown by the gate when `required` is above `current`.
QString AccessRefusalText(int required, int current);

// True when CurrentAccessLevel >= level. Otherwise shows the refusal box (caption "Warning", warning icon,
// no owner, on top), waits until it is closed and returns false. The caller shows nothing more itself.
bool CheckAccessLevel(int level);

// Tests replace the box: the presenter receives the refusal text instead of a window being shown.
// An empty function restores the box.
using AccessRefusalPresenter = std::function<void(const QString& text)>;
void SetAccessRefusalPresenter(AccessRefusalPresenter presenter);

}  // namespace app
