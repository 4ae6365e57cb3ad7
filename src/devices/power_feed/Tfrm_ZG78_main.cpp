// The ЗГ-78 / ЗГ-80 feed board window.
#include "devices/power_feed/Tfrm_ZG78_main.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/power_feed/feed_window_common.h"

namespace devices::feed {

namespace {

// Polls and controls one feed board, and opens its calibration and chart dialogs only through
// hooks set from outside, so it does not depend on those dialogs. One static set of hooks, created
// on first use, serves every window of the class. FormShow starts the poll and the timer,
// HandlePacket and the timer lead to RefreshView, and closeEvent undoes this and has the dialogs
// closed. Other code reaches the same m_poll, so its state is shared with the chart.
Tfrm_ZG78_main::DialogHooks& zg78Hooks() {
  static Tfrm_ZG78_main::DialogHooks h;
  return h;
}

}  // namespace

// Replaces the whole set at once; a window already open takes the change into its menu at its next
// FormShow.
void Tfrm_ZG78_main::setDialogHooks(DialogHooks hooks) { zg78Hooks() = std::move(hooks); }

Tfrm_ZG78_main::Tfrm_ZG78_main(QWidget* parent) : TNetDevice(parent), m_poll(feedWindowSender(this)) {
  setObjectName("Tfrm_ZG78_main");
  setWindowTitle("ЗГ-78");
  m_parts = buildFeedParts(this, {"ULIM_CASE", {"250", "500", "600"}, "Ограничение напряжения ЗГ, В", "SI_MAX",
                                  " Ток ЗГ > max ", " > 600 В "});
  FeedWindowParts& p = m_parts;
  auto* bar = new QMenuBar(this);
  bar->setObjectName("MainMenu1");
  QMenu* config = bar->addMenu("Конфигурация");
  mnCalibr = config->addAction("Калибровка");
  mnCalibr->setObjectName("mnCalibr");
  mnGraph = config->addAction("График");
  mnGraph->setObjectName("mnGraph");
  connect(mnCalibr, &QAction::triggered, this, &Tfrm_ZG78_main::mnCalibrClick);
  connect(mnGraph, &QAction::triggered, this, &Tfrm_ZG78_main::mnGraphClick);
  // Given to the layout as its menu bar, so the layout keeps room for it above the other widgets.
  p.root->setMenuBar(bar);
  WORK_MODE = feedStateLabel(p.stateBox, "WORK_MODE", "Работа");
  IND_CALIBR = feedStateLabel(p.stateBox, "IND_CALIBR", "Калибровка");
  NoCalibr = feedAlarmLabel(p.stateBox, "NoCalibr", "Нет калибровки");
  for (QLabel* l : {WORK_MODE, p.TUNE_MODE, p.IND_DIST, IND_CALIBR, NoCalibr}) p.stateLayout->addWidget(l);
  connect(p.BTN_DIST, &QPushButton::clicked, this, &Tfrm_ZG78_main::BTN_DISTClick);
  connect(p.BTN_MAN, &QPushButton::clicked, this, &Tfrm_ZG78_main::BTN_MANClick);
  connect(p.BTN_ZG_ON, &QPushButton::clicked, this, &Tfrm_ZG78_main::BTN_ZG_ONClick);
  connect(p.BTN_ZG_OFF, &QPushButton::clicked, this, &Tfrm_ZG78_main::BTN_ZG_OFFClick);
  connect(p.Button1, &QPushButton::clicked, this, &QWidget::close);
  feedWireSettings(p, this, [this](FeedSettingsInput in) { settingsInput(in); });
  tmrSendRequest = new QTimer(this);
  tmrSendRequest->setObjectName("tmrSendRequest");
  tmrSendRequest->setInterval(1000);
  connect(tmrSendRequest, &QTimer::timeout, this, &Tfrm_ZG78_main::tmrSendRequestTimer);
}

void Tfrm_ZG78_main::FormShow() {
  // Set before the poll is shown, so that it does not start with the address of a device opened
  // earlier.
  m_poll.setAddress(DeviceAddress());
  feedSayCalibrationCutOnSessionClose(*this, "Tfrm_ZG78_tune", "платы ЗГ-78");
  tmrSendRequest->start();
  m_poll.show();
  mnCalibr->setVisible(false);
  mnGraph->setVisible(false);
  // Checked at every opening and not in the constructor, because the hooks may be installed after
  // the window is built.
  mnCalibr->setEnabled(bool(zg78Hooks().calibration));
  mnGraph->setEnabled(bool(zg78Hooks().graph));
  RefreshView();
}

// Leaving is never refused: the result is always true. Closing the dialogs is passed as a
// callback, and an unset hook is skipped.
bool Tfrm_ZG78_main::leaveDevice(const common::DeviceRecord&) {
  feedLeaveDevice(*this, "Tfrm_ZG78_tune", "платы ЗГ-78", [this] {
    if (zg78Hooks().closeAll) zg78Hooks().closeAll(*this);
  });
  return true;
}

void Tfrm_ZG78_main::closeEvent(QCloseEvent* e) {
  m_poll.release();
  tmrSendRequest->stop();
  // The chart dialog sends through this window's poll, so the dialogs are closed along with it.
  if (zg78Hooks().closeAll) zg78Hooks().closeAll(*this);
  TNetDevice::closeEvent(e);
}

void Tfrm_ZG78_main::tmrSendRequestTimer() {
  // The timer runs from FormShow to closeEvent, so a window hidden without being closed is kept
  // from polling here.
  if (!isVisible()) return;
  if (m_poll.tick()) RefreshView();
}

void Tfrm_ZG78_main::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const FeedReply r = m_poll.onReply(port, source, FeedSpan(data, LastPacketLength));
  // The identity matters beyond the record: its hardware value goes into every view built below.
  if (r == FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  if (r == FeedReply::Status) RefreshView();
}

void Tfrm_ZG78_main::RefreshView() {
  const auto status = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  // Besides the status, the view depends on the board's hardware and on the voltage limit now
  // selected in the list.
  const FeedView v = buildZg78View(status, m_poll.link.identHeld, m_poll.ident.hardware, m_poll.link.controlsLoaded,
                                   m_parts.list->currentIndex(), DeviceName.toStdString(), DeviceAddress());
  // A held board starts the loss count afresh; otherwise the identity is dropped and the next view
  // is built without it.
  if (v.held) m_poll.link.loss = 0;
  else m_poll.link.identHeld = false;
  applyFeedView(m_parts, v, this);
  // The shared parts call this label SEEPROM, but here it was built as SI_MAX, so it shows the
  // current alarm and not a memory error.
  feedApplyLamp(m_parts.SEEPROM, v.currentMax);
  feedApplyLamp(NoCalibr, v.noCalibration);
  feedApplyLamp(WORK_MODE, v.work);
  feedApplyLamp(IND_CALIBR, v.calibration);
}

void Tfrm_ZG78_main::BTN_DISTClick() { feedPcControl(m_poll, true); }
void Tfrm_ZG78_main::BTN_MANClick() { feedPcControl(m_poll, false); }
// The last argument is true for both directions here, unlike in the other two feed windows.
void Tfrm_ZG78_main::BTN_ZG_ONClick() { feedSwitchClick(this, m_poll, true, true); }
void Tfrm_ZG78_main::BTN_ZG_OFFClick() { feedSwitchClick(this, m_poll, false, true); }
void Tfrm_ZG78_main::mnCalibrClick() {
  // The hook is tested again at the click, since the menu state dates from the last FormShow.
  if (zg78Hooks().calibration) zg78Hooks().calibration(*this);
}
void Tfrm_ZG78_main::mnGraphClick() {
  if (zg78Hooks().graph) zg78Hooks().graph(*this);
}
// Only the control named by the input is the cause of the call; its value is read from the shared
// parts at that moment.
void Tfrm_ZG78_main::settingsInput(FeedSettingsInput input) {
  m_poll.settings(feedSettingsOf(m_parts, input), feedHoldNow());
}

}  // namespace devices::feed
