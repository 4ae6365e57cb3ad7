// The console's group-call page ts_group: the title pnl21, the tool bar ToolBar4 with " Завершить ", the status
// panel pnlStatusGroup, the member grid sgGroupCall and the member panel pnlUserGroup. Thin over the group
// calls' plain code; it joins the console engine's report hooks while it lives.
#pragma once

#include <QWidget>

#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_group_calls.h"

class QFrame;
class QLabel;
class QPushButton;

namespace dispatch {

class ConsoleBlockGridView;

class ConsoleGroupPage : public QWidget {
  Q_OBJECT
 public:
  explicit ConsoleGroupPage(Tfrm_DS_CONTROL& console, QWidget* parent = nullptr);
  console::GroupCallView& view() { return m_view; }

  // "Вызов абонента" on a group, voice-call or notice group.
  void StartGroupCall(int node);
  void btnStopConfClick();
  void sgGroupCallMouseDown(int col, int row, bool inside, bool left);
  void btnCallGClick();
  void btnCallStopUserGClick();
  void btnExitPnlUserGClick();
  // The widgets from the view.
  void refresh();

 private:
  void showPage();
  void joinEngine();
  console::CellFit fit() const;

  Tfrm_DS_CONTROL& m_console;
  console::GroupCallView m_view;
  QLabel *pnl21, *lblTypeGroup, *lblGroupStatusG, *lblCntNo_G, *lblCntAll_G, *lblCntOk_G;
  QLabel *lblNumberG, *lblUserStatusG, *lblUserStatus2G, *Label11;
  QFrame *ToolBar4, *pnlStatusGroup, *pnlUserGroup;
  QPushButton *btnStopConf, *btnCallG, *btnCallStopUserG, *btnExitPnlUserG;
  ConsoleBlockGridView* sgGroupCall;
};

// The console's group page, made on first use.
ConsoleGroupPage& consoleGroupPage(Tfrm_DS_CONTROL& w);
// Sets the console's group-call hook.
void InstallConsoleGroupCalls();

}  // namespace dispatch
