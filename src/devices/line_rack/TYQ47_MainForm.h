// TYQ47_MainForm: "Линейный тракт 16-bis", the window of a line path behind one rack head (type 14). It
// discovers the units of the line through the head, shows a button (glyph, caption, hint) and a label per
// slot, polls one slot per 500 ms tick, restarts the G.826 counters of every unit, chooses the leading line
// pair, and opens each slot's own window, which it then feeds through that window's HandlePacket.
//
// Seams for the SHDSL modem configuration editor (a later piece of work), all static so the editor can
// install them once:
//   * RackEditorSeam::busy / slot / close: the rack's "editor busy" flag and slot; while busy the rack does
//     not close the modem and regenerator windows it would otherwise close (drop, empty rack); the tick closes
//     an idle editor whose slot has no modem or regenerator window any more; FormClose closes it.
//   * the modem window's reply router (TYQ_47_FORM::setTransferSinks) takes the transfer replies.
// Yq47SendRequest (below) is the one send of the rack envelope for every window of the line.
#pragma once

#include <array>
#include <functional>
#include <span>

#include <QIcon>
#include <QPointer>

#include "app/session/TNetDevice.h"
#include "devices/line_rack/rack_poll.h"

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class QTimer;

namespace devices::rack {

class TYQ_47_FORM;
class TJOL9_Form;

// The SHDSL modem configuration editor as the rack sees it (empty members: no editor yet).
struct RackEditorSeam {
  std::function<bool()> busy;      // a transfer is running: the editor's windows must stay
  std::function<int()> slot;       // the slot the editor talks to (0: none)
  std::function<void()> close;     // closes the editor when it is shown
};

class TYQ47_MainForm : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TYQ47_MainForm(QWidget* parent = nullptr);
  ~TYQ47_MainForm() override;

  // The one rack window of the program (null when none is made), for Yq47SendRequest and the slot windows.
  static TYQ47_MainForm* instance();
  static RackEditorSeam& editorSeam();
  // Windows of other families in a slot (type 16: the channel unit's state window; type 35 uses Tfrm_YQ32).
  // The factory makes it with the rack as owner; `fill` hands it the slot's unit data before it is shown.
  struct ChannelUnitWindow {
    std::function<app::TNetDevice*(QWidget* owner)> make;
    std::function<void(app::TNetDevice&, int slot, const UnitInfo&)> fill;
  };
  static void setChannelUnitWindow(ChannelUnitWindow w);

  // The tree's opener (Reopen): the same rack is brought to the front, another is closed first.
  void openFromTree(const common::DeviceRecord& record);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

  // Yq47SendRequest's body: the rack envelope through `head` over the pair the rule chooses.
  void sendRequest(const Addr& head, std::span<const std::uint8_t> payload);

  RackPoll& poll() { return m_poll; }
  const RackPoll& poll() const { return m_poll; }
  QString slotLabel(int slot) const;
  TYQ_47_FORM* modemWindow(int slot) const;
  TJOL9_Form* regenWindow(int slot) const;
  app::TNetDevice* channelUnitWindow(int slot) const;
  app::TNetDevice* boardWindow(int slot) const;
  // The glyph last put on a slot button.
  Glyph slotGlyphShown(int slot) const { return m_glyph[std::size_t(slot)]; }
  QTimer* timer() const { return Timer1; }

  void Timer1Timer();
  void OpenRackSlotWindow(int slot);
  void G8261Click();
  void mnMaster_AClick();
  void mnMaster_BClick();
  void Dsjl1Click();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct SlotWindows {
    QPointer<TYQ_47_FORM> modem;
    QPointer<TJOL9_Form> regen;
    QPointer<app::TNetDevice> unit;
    QPointer<app::TNetDevice> board;
  };
  void FormClose();
  void closeSlotWindows(int slot, bool channelUnitToo);
  void showStatus(int slot);
  void showLabel(int slot);
  void feedSlotWindows(int slot);
  bool editorBusy() const;

  QMenuBar* MainMenu = nullptr;
  QAction *G8261 = nullptr, *Dsjl1 = nullptr, *mnMaster_A = nullptr, *mnMaster_B = nullptr;
  std::array<QPushButton*, kMaxSlots> BitBtn{};
  std::array<QLabel*, kMaxSlots> Label{};
  QTimer* Timer1 = nullptr;
  std::array<QIcon, 4> Images;
  std::array<SlotWindows, kMaxSlots + 1> m_windows{};
  std::array<Glyph, kMaxSlots + 1> m_glyph{};
  RackPoll m_poll;
  bool m_closing = false;
};

// Sends one rack-envelope request through the head at `address` (0x2C04 for a type-16 head, else 0x2C02):
// over pair A or B by the rack window's pair state; the caller's bytes are not changed; at most 255 bytes.
void Yq47SendRequest(const Addr& address, std::span<const std::uint8_t> payload);

}  // namespace devices::rack
