// The console's settings pages "Параметры опроса" (ts_cfg_poll), "Дополнительные опции" (ts_cfg_adv_opt) and
// "Настройка журнала" (ts_cfg_log), thin over their rules; and the page-stack helpers the settings pages share.
#pragma once

#include <array>

#include <QStackedWidget>
#include <QWidget>

#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_log_settings.h"
#include "dispatch/console/console_poll_params.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace dispatch {

// Shows a page of the console's stack with the caption "Управление диспетчерской связью - Настройки" + `tail`.
void ConsoleShowSettingsPage(Tfrm_DS_CONTROL& w, QWidget* page, const char* tail);
// Back to the settings menu.
void ConsoleShowSettingsMenu(Tfrm_DS_CONTROL& w);
// A warning box owned by the console (caption "Предупреждение").
void ConsoleWarn(Tfrm_DS_CONTROL& w, const char* text);
// The page of that objectName in the console's stack, made and added on first use.
template <class Page>
Page& ConsoleStackPage(Tfrm_DS_CONTROL& w, const char* name) {
  if (auto* p = w.findChild<Page*>(QString::fromLatin1(name))) return *p;
  auto* p = new Page(w);
  p->setObjectName(QString::fromLatin1(name));
  w.findChild<QStackedWidget*>(QStringLiteral("pgcW"))->addWidget(p);
  return *p;
}

class ConsolePollPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsolePollPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);
  void btn_config_pollClick();
  void edtClick(int row);
  void edtChange(int row);
  void edtExit();
  void btnpollplusClick();
  void btnpollminusClick();
  void btnpollresetcurClick();
  void btnpollresetallClick();
  void btnpollapplyClick();
  int pollEditIndex() const { return m_index; }
  QLineEdit* edit(int row) const { return m_edits[std::size_t(row)]; }

 private:
  std::array<std::string, console::kPollRows> texts() const;
  void step(bool plus);
  Tfrm_DS_CONTROL& m_console;
  std::array<QLineEdit*, console::kPollRows> m_edits{};
  int m_index = -1;
};

class ConsoleOptionsPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleOptionsPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);
  void btn_adv_optClick();
  void btnadvapplyClick();

 private:
  Tfrm_DS_CONTROL& m_console;
  std::array<QCheckBox*, 4> m_boxes{};
};

class ConsoleLogPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleLogPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);
  void btn_config_logClick();
  void btnLogApplyClick();
  void btnLogDefaultClick();
  void stepClick(int field, bool plus);
  QLineEdit* edit(int field) const { return m_edits[std::size_t(field)]; }

 private:
  Tfrm_DS_CONTROL& m_console;
  std::array<QLineEdit*, console::kLogLimits> m_edits{};
};

}  // namespace dispatch
