/*
 * Shows the conference settings page and passes its events to the plain model in `m_model`. Each
 * handler lets the model change first and then calls `refresh`, which copies count, name and grid
 * back into the widgets. Opening the page reads the conference file into the page's own tree, so
 * edits do not reach the console until "Применить" writes the file and the general tree is loaded
 * again. The page is opened through a console hook.
 */
#include "dispatch/console/console_conf_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/cp1251.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_settings_pages.h"

namespace dispatch {

using namespace console;

namespace {

QPushButton* confPageButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

}  // namespace

ConsoleConfPage::ConsoleConfPage(Tfrm_DS_CONTROL& console, QWidget* parent) : QWidget(parent), m_console(console) {
  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  cbbConferenc = new QComboBox(this);
  cbbConferenc->setObjectName("cbbConferenc");
  top->addWidget(cbbConferenc, 1);
  top->addWidget(new QLabel(QString::fromUtf8("Количество участников:"), this));
  lblCntUser = new QLabel(this);
  lblCntUser->setObjectName("lblCntUser");
  top->addWidget(lblCntUser);
  lblNameUser = new QLabel(this);
  lblNameUser->setObjectName("lblNameUser");
  top->addWidget(lblNameUser, 1);
  root->addLayout(top);
  sgConferencConf = new ConsoleBlockGridView("sgConferencConf", &ConfConfigCellLook, 30, this);
  // The font has to be set before the grid is filled, because `fitWidth` measures the column texts
  // with it.
  sgConferencConf->setFont(QFont("Courier New", 14));
  root->addWidget(sgConferencConf, 1);
  auto* bottom = new QHBoxLayout;
  btnOnMic = confPageButton(this, "btnOnMic", "Включить все");
  btnOffMic = confPageButton(this, "btnOffMic", "Выключить все");
  chkMicOn = new QCheckBox(QString::fromUtf8("Включать микрофоны  добавляемым абонентам"), this);
  chkMicOn->setObjectName("chkMicOn");
  btnConfigConferencApply = confPageButton(this, "btnConfigConferencApply", "Применить");
  bottom->addWidget(btnOnMic);
  bottom->addWidget(btnOffMic);
  bottom->addWidget(chkMicOn);
  bottom->addStretch();
  bottom->addWidget(btnConfigConferencApply);
  root->addLayout(bottom);

  // Capturing `this` is sound because the grid is a child of the page and is destroyed with it.
  sgConferencConf->mouseDown = [this](int c, int r, bool inside, bool left) { sgConferencConfMouseDown(c, r, inside, left); };
  // `activated` comes from the user's choice alone, so filling the list and setting its index in
  // code does not build the grid a second time.
  connect(cbbConferenc, qOverload<int>(&QComboBox::activated), this, [this](int) { cbbConferencClick(); });
  connect(btnOnMic, &QPushButton::clicked, this, &ConsoleConfPage::btnOnMicClick);
  connect(btnOffMic, &QPushButton::clicked, this, &ConsoleConfPage::btnOffMicClick);
  connect(btnConfigConferencApply, &QPushButton::clicked, this, &ConsoleConfPage::btnConfigConferencApplyClick);
}

CellFit ConsoleConfPage::fit() const {
  return [this](const std::string& t) { return sgConferencConf->fitWidth(t); };
}

int ConsoleConfPage::gridWidth() const { return sgConferencConf->layoutWidth(); }

void ConsoleConfPage::btn_config_conferencClick() {
  ConsoleShowSettingsPage(m_console, this, " - Настройка конференций");
  // The layouts are applied before `gridWidth` is read; otherwise the number of blocks per row
  // would be worked out from a width the grid does not have yet.
  ConsoleActivateLayouts(m_console, *this);
  OpenConfConfig(m_model, m_console.devCfgPath(), m_console.state().opt(), gridWidth(), fit());
  chkMicOn->setChecked(m_model.micOnForAdded);
  cbbConferenc->clear();
  for (int c : m_model.conferences)
    cbbConferenc->addItem(QString::fromStdString(common::cp1251ToUtf8(m_model.tree.at(c).text)), c);
  // Matches the model, where `OpenConfConfig` has already shown conference 0.
  if (!m_model.conferences.empty()) cbbConferenc->setCurrentIndex(0);
  refresh();
}

void ConsoleConfPage::cbbConferencClick() {
  // The list was filled in the order of `m_model.conferences`, so its index serves as the model's
  // item; -1 for an empty list clears the grid.
  ShowConfConfigConference(m_model, cbbConferenc->currentIndex(), gridWidth(), fit());
  refresh();
}

void ConsoleConfPage::sgConferencConfMouseDown(int col, int row, bool inside, bool left) {
  const int error = ConfConfigMouseDown(m_model, col, row, inside, left);
  // Refreshed before the error is shown, so the marked block and the member's name are already
  // visible with it. Error 11 leaves the microphones unchanged but still moves the mark.
  refresh();
  if (error) m_console.ShowConsoleError(error);
}

void ConsoleConfPage::btnOnMicClick() {
  SetAllConfMicrophones(m_model, true, gridWidth(), fit());
  refresh();
}

void ConsoleConfPage::btnOffMicClick() {
  SetAllConfMicrophones(m_model, false, gridWidth(), fit());
  refresh();
}

void ConsoleConfPage::btnConfigConferencApplyClick() {
  auto& s = m_console.state();
  // The check box has no handler of its own; its state is taken over here and otherwise dropped.
  s.ini.options.setFlag(ConsoleOptions::kMicOnForAdded, chkMicOn->isChecked());
  m_console.SaveDsControlIni();
  const std::string devCfg = m_console.devCfgPath();
  // On a failed write the page stays open with its edits and the general tree is not reloaded; the
  // option above has been stored by then.
  if (!SaveConfConfig(m_model, devCfg)) return;
  // The general tree from the four files again.
  LoadConsoleTrees(devCfg, s.opt().u16(ConsoleOptions::kTreeFormat), s.tree, s.ext);
  // The steps after the load follow its order: conference state, poll states and views all work on
  // the newly read tree, so none may run before it.
  m_console.conferenceTreesLoaded();
  s.AllocPollStates();
  m_console.RefreshViews();
  ConsoleShowSettingsMenu(m_console);
}

void ConsoleConfPage::refresh() {
  // A count of -1 shows an empty label, while an empty conference shows "0".
  lblCntUser->setText(m_model.memberCount < 0 ? QString() : QString::number(m_model.memberCount));
  lblNameUser->setText(QString::fromStdString(common::cp1251ToUtf8(m_model.nameUser)));
  sgConferencConf->show(m_model.grid);
}

void InstallConsoleConfPage() {
  // The hook gets the page by its name in the console's stack and opens it, so the conference file
  // is read anew each time.
  dsConsoleHooks().conferences = [](Tfrm_DS_CONTROL& w) {
    ConsoleStackPage<ConsoleConfPage>(w, "ts_cfg_conferenc").btn_config_conferencClick();
  };
}

}  // namespace dispatch
