// The ЗГ-77 / ЗГ-79 feed unit windows.
#include "devices/power_feed/Tfrm_ZG77.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/power_feed/feed_window_common.h"

namespace devices::feed {

// Serves two feed units with one class: the variant supplies the port, caption, list items and
// over-voltage text, and RefreshView hands it to the view builder. The variant is kept by
// reference, so it must outlive the window. Timer1 runs from FormShow to closeEvent and steps
// m_poll, while HandlePacket gives the poll its answers. RefreshView then paints everything from a
// freshly built FeedView.
Tfrm_ZG77::Tfrm_ZG77(const Zg77Variant& variant, const char* className, QWidget* parent)
    : TNetDevice(parent), m_variant(variant), m_poll(variant.port, feedWindowSender(this)) {
  setObjectName(className);
  setWindowTitle(QString::fromUtf8(variant.formCaption));
  QStringList items;
  for (const char* i : variant.items) items << QString::fromUtf8(i);
  m_parts = buildFeedParts(this, {"NREG_CASE", items, "Ограничение напряжения ЗГ, В", "SEEPROM", " Ошибка EEPROM",
                                  variant.designOverText});
  FeedWindowParts& p = m_parts;
  CUR_MODE = feedStateLabel(p.stateBox, "CUR_MODE", "Автономный");
  // Enabled once here, because RefreshView changes only the text and colour of this label.
  CUR_MODE->setEnabled(true);
  for (QLabel* l : {CUR_MODE, p.TUNE_MODE, p.IND_DIST}) p.stateLayout->addWidget(l);
  connect(p.BTN_DIST, &QPushButton::clicked, this, &Tfrm_ZG77::BTN_DISTClick);
  connect(p.BTN_MAN, &QPushButton::clicked, this, &Tfrm_ZG77::BTN_MANClick);
  connect(p.BTN_ZG_ON, &QPushButton::clicked, this, &Tfrm_ZG77::BTN_ZG_ONClick);
  connect(p.BTN_ZG_OFF, &QPushButton::clicked, this, &Tfrm_ZG77::BTN_ZG_OFFClick);
  connect(p.Button1, &QPushButton::clicked, this, &QWidget::close);
  feedWireSettings(p, this, [this](FeedSettingsInput in) { settingsInput(in); });
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_ZG77::Timer1Timer);
  Timer2 = new QTimer(this);  // disabled, as the unit's form keeps it
  Timer2->setObjectName("Timer2");
}

void Tfrm_ZG77::FormShow() {
  // The address must be in place before the poll is shown, since the same window can be opened for
  // another device.
  m_poll.setAddress(DeviceAddress());
  Timer1->start();
  m_poll.show();
  RefreshView();
}

void Tfrm_ZG77::closeEvent(QCloseEvent* e) {
  m_poll.release();
  // Timer1Timer has no visibility check, so stopping the timer is what ends the polling of a
  // closed window.
  Timer1->stop();
  TNetDevice::closeEvent(e);
}

void Tfrm_ZG77::Timer1Timer() {
  if (m_poll.tick()) RefreshView();
}

void Tfrm_ZG77::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const FeedReply r = m_poll.onReply(port, source, FeedSpan(data, LastPacketLength));
  if (r == FeedReply::Ident) feed::feedStoreIdent(*this, m_poll.ident);
  // Only a status answer repaints; an identity answer is just stored and shows up with the next
  // refresh.
  if (r == FeedReply::Status) RefreshView();
}

void Tfrm_ZG77::RefreshView() {
  // The status is passed on only while statusHeld is set, so a record left from a lost link is not
  // shown as current.
  const auto status = m_poll.link.statusHeld ? m_poll.status : std::nullopt;
  const FeedView v = buildZg77View(m_variant, status, m_poll.link.identHeld, m_poll.link.controlsLoaded,
                                   DeviceName.toStdString(), DeviceAddress());
  // Losing the board in the view also drops the identity held by the link.
  if (!v.held) m_poll.link.identHeld = false;
  applyFeedView(m_parts, v, this);
  feedApplyLamp(m_parts.SEEPROM, v.eeprom);
  CUR_MODE->setText(QString::fromStdString(v.modeText));
  // The mode label is always lit: red when the view asks for it, green otherwise.
  feedPaint(CUR_MODE, v.modeRed ? FeedColour::Red : FeedColour::Green);
}

void Tfrm_ZG77::BTN_DISTClick() { feedPcControl(m_poll, true); }
void Tfrm_ZG77::BTN_MANClick() { feedPcControl(m_poll, false); }
void Tfrm_ZG77::BTN_ZG_ONClick() { feedSwitchClick(this, m_poll, true, false); }
void Tfrm_ZG77::BTN_ZG_OFFClick() { feedSwitchClick(this, m_poll, false, false); }
void Tfrm_ZG77::settingsInput(FeedSettingsInput input) {
  m_poll.settings(feedSettingsOf(m_parts, input), feedHoldNow());
}

}  // namespace devices::feed
