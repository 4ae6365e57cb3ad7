// The controls the three feed board windows share (" Параметры ЗГ ", " Аварийные сигналы ", " Состояние ",
// " Управление ") and the copy of a FeedView into them. Each window adds its own controls to the groups.
#pragma once

#include <array>

#include <QString>
#include <QStringList>

#include "devices/power_feed/feed_view.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace devices::feed {

struct FeedWindowParts {
  std::array<QLabel*, 5> values{};  // I_NAGR, U_ZG, U_ZGP, U_ZGM, I_UT
  QLabel *SALARM = nullptr, *SBELL = nullptr, *SU600V = nullptr, *SUTECH = nullptr, *SBREAK = nullptr,
         *SEEPROM = nullptr;  // SEEPROM is SI_MAX on the ЗГ-78
  QLabel *ZG_IS_ON = nullptr, *TUNE_MODE = nullptr, *IND_DIST = nullptr;
  QPushButton *BTN_DIST = nullptr, *BTN_MAN = nullptr, *BTN_ZG_ON = nullptr, *BTN_ZG_OFF = nullptr, *Button1 = nullptr;
  QCheckBox *ZG_UTECH_WORK = nullptr, *ZG_AUTO_RES = nullptr;
  QComboBox* list = nullptr;  // NREG_CASE or ULIM_CASE
  QGroupBox *stateBox = nullptr, *controlBox = nullptr;
  QVBoxLayout* stateLayout = nullptr;
  QGridLayout* controlLayout = nullptr;  // rows 0-2 taken; a window adds its own from row 3
  QVBoxLayout* root = nullptr;
};

struct FeedPartsLayout {
  const char* listName;
  QStringList items;
  const char* listCaption;
  const char* sixthName;  // SEEPROM or SI_MAX
  const char* sixthText;
  const char* overText;   // SU600V at design time
};

// Builds the shared groups into `w` (its layout becomes `root`).
FeedWindowParts buildFeedParts(QWidget* w, const FeedPartsLayout& layout);
// A red bold alarm label, disabled at start.
QLabel* feedAlarmLabel(QWidget* owner, const char* name, const char* text);
// A state label drawn green and bold.
QLabel* feedStateLabel(QWidget* owner, const char* name, const char* text);
// Sets a label's text colour (its disabled look stays grey); Keep leaves it.
void feedPaint(QLabel* l, FeedColour c);
void feedApplyLamp(QLabel* l, const FeedLamp& lamp);
// Copies the shared part of the view.
void applyFeedView(FeedWindowParts& p, const FeedView& v, QWidget* window);

}  // namespace devices::feed
