// What the two board editors (TLYS_Config_Form, TLYS62_Form) share: the grids and their drag and drop, the
// popup, the menus, the status bar and the no-link label, the receive ring drained every 10 ms, the files,
// and the binding of the settings controls to the link's model. The windows add their own controls.
#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/session/TNetDevice.h"
#include "devices/e1_board/board_packet_ring.h"
#include "devices/e1_board/lys_editor_model.h"
#include "devices/e1_board/lys_link.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTimer;
class QVBoxLayout;

namespace devices::lys {

class LysGrid;
class TLYS_FormErr;
class TLYS_Form2;
class TLYS_Form_Confer;

// The dialogs an editor drives (made by the family's start-up code; any may be null in tests).
struct LysDialogs {
  TLYS_FormErr* errors = nullptr;
  TLYS_Form2* checksum = nullptr;
  TLYS_Form_Confer* conference = nullptr;
};

class LysEditorBase : public QWidget, public app::PacketSink, public LysLinkView {
  Q_OBJECT
 public:
  LysEditorBase(Family family, LysLink& link, QWidget* parent = nullptr);
  ~LysEditorBase() override;

  // The opener: the board's address and name, the hardware (variant) and software words; shows the window
  // and starts the link (its error reception on both links was stopped by the caller).
  void openFor(const common::Addr4& address, const std::string& name, std::uint32_t hw, std::uint32_t sw);
  // The editor is to show a board afresh (`next`, another one or the one shown): a write still running with the
  // board shown ends there, and the operator is told that the board may be half-written. The opener calls it
  // before closing the editors, whose close drops what the link still has to send.
  void leaveBoard(const common::Addr4& next);
  // A write under way ends (nothing more of it is sent) and a box says why and that the board may be
  // half-written; nothing while the editor is hidden or no write runs.
  void endWrite(const QString& why);
  // "Запись конфигурации в плату [..], адрес: [..] прервана: <why>. Конфигурация платы могла быть записана не
  // полностью" (without the closing period).
  QString writeCutText(const QString& why) const;
  void setDialogs(const LysDialogs& d) { m_dialogs = d; }

  LysLink& link() { return m_link; }
  LysEditorModel& editorModel() { return m_edit; }
  LysGrid* grid(int stream) const { return m_grids[std::size_t(stream)]; }
  QMenu* popup() const { return m_popup; }
  QString statusText() const;
  const std::string& deviceName() const { return m_name; }

  // PacketSink (session receive thread).
  bool sinkShown() const override { return m_shown.load(std::memory_order_acquire); }
  app::Addr4 sinkAddress() const override;
  void sinkPut(std::uint16_t port, const app::Addr4& source, std::uint16_t length, const std::uint8_t* data) override;
  void PushPacket(std::uint16_t port, const common::Addr4& source, std::uint16_t length, const std::uint8_t* data);

  // LysLinkView.
  common::Addr4 boardAddress() const override;
  std::uint16_t variantCode() const override { return std::uint16_t(m_hw); }
  bool editorShown() const override { return isVisible(); }
  void setStatus(const std::string& text) override;
  void setNoLinkShown(bool shown) override;
  void identityReceived() override { SetUpVariant(); }
  void settingsApplied() override;
  void collectControls() override;
  void setErrorStatus(const std::string& text) override;
  void errorCounters(const LysErrorCounters& c) override;
  void checksumReceived(std::uint32_t value) override;

  // Grid events (LysGrid).
  void gridPressed(LysGrid* g, const QPoint& pos, Qt::MouseButton b);
  void gridMoved(LysGrid* g, const QPoint& pos);
  void gridReleased(LysGrid* g, const QPoint& pos, Qt::MouseButton b);
  void drawCell(QPainter& p, int stream, int slot, const QRect& r);
  bool monochrome() const { return m_mono; }

  // Handlers.
  void FormShow();
  void TimerBufGetTimer();
  void RepaintGrids();
  bool openFile(const QString& path);   // "&Открыть" without the dialog
  bool saveFile(const QString& path);   // the save steps without the dialogs
  void MOpenClick();
  void MSaveClick();
  void MSave_asClick();
  void N6Click();                        // "Записать в плату"
  void N19Click();                       // "Контрольная сумма Flash"
  void ErrorsClick();                    // "Ошибки"
  virtual void Button1Click();           // "Конференц связь"
  virtual void SetUpVariant() = 0;
  // Popup position as the last right-click left it.
  int popupStream() const { return m_popupStream; }
  int popupSlot() const { return m_popupSlot; }
  void setPopupCell(int stream, int slot) { m_popupStream = stream; m_popupSlot = slot; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  virtual void formClosing();
  // The family's controls: the layout below the grids, the popup items after the common ones.
  virtual void changed();  // "Конфигурация изменена" where the family says so
  virtual void rightClick(int stream, int slot) = 0;
  virtual void applyControls() = 0;    // model.controls -> widgets
  virtual void collectWidgets() = 0;   // widgets -> model.controls
  virtual void paintExtra(QPainter&, int, int, const QRect&) {}
  virtual bool statusOnDrop() const { return true; }
  virtual void beforeWrite() {}

  QComboBox* combo(const char* name, const QStringList& items, int current, QWidget* parent);
  QCheckBox* check(const char* name, const QString& text, QWidget* parent);
  void syncInterlock();
  void loopInterlock();
  // The "Конференц связь" button (Button1) at the bottom of the body, and an item of a menu.
  QPushButton* addConferenceButton();
  QAction* addMenuItem(QMenu* m, const char* name, const QString& text, const std::function<void()>& fn);
  // What both editors hold alike: each stream's CRC-4 and loop, the sync source and the Ethernet boxes.
  void applyStreamControls(const LysControls& c);
  void collectStreamControls(LysControls& c);
  // The parts of a board variant both editors show: caption, full duplex group, Ethernet items and boxes.
  struct VariantFrame {
    std::string caption, duplexCaption;
    bool gbFullDuplex, Ethernet11, Ethernet21, Ethernet1, Eth11, Eth21, CheckBox1, CheckBox2;
  };
  template <class Variant>
  static VariantFrame frameOf(const Variant& v) {
    return {v.caption, v.duplexCaption, v.gbFullDuplex, v.Ethernet11, v.Ethernet21,
            v.Ethernet1, v.Eth11,         v.Eth21,        v.CheckBox1,  v.CheckBox2};
  }
  void showVariantFrame(const VariantFrame& v);

  Family m_family;
  LysLink& m_link;
  LysEditorModel m_edit;
  LysDialogs m_dialogs;
  common::Addr4 m_address{};
  std::string m_name;
  std::uint32_t m_hw = 0, m_sw = 0;
  std::array<LysGrid*, 4> m_grids{};
  QVBoxLayout* m_body = nullptr;   // the family's controls go here
  std::array<QVBoxLayout*, 4> m_streamBox{};  // and each stream's under its grid
  QMenuBar* m_menu = nullptr;
  QMenu* m_popup = nullptr;
  QMenu* m_fileMenu = nullptr;
  QMenu* m_ethMenu = nullptr;
  QAction* m_eth11 = nullptr;
  QAction* m_eth21 = nullptr;
  QAction *m_N1 = nullptr, *m_N3 = nullptr, *m_N161 = nullptr, *m_Ethernet11 = nullptr, *m_Ethernet21 = nullptr;
  QStatusBar* m_status = nullptr;
  QLabel* m_noLink = nullptr;
  std::array<QComboBox*, 4> m_crc{}, m_loop{};
  std::array<QRadioButton*, 6> m_sync{};
  QCheckBox* m_eth1 = nullptr;
  QCheckBox* m_eth2 = nullptr;
  QGroupBox* m_gbFullDuplex = nullptr;
  QTimer* m_bufTimer = nullptr;
  QTimer* m_linkTimer = nullptr;  // single shot, set for the link's first due timer
  QString m_fileName;
  QString m_filter, m_extension;
  bool m_mono = false;
  bool m_applying = false;

 private:
  static constexpr std::uint64_t kLinkPollLongest = 60000;  // ms; the link's longest timer is 30 s
  void buildCommon();
  void scheduleLinkPoll();
  BoardPacketRing m_ring;
  std::atomic<bool> m_shown{false};
  mutable std::mutex m_addressLock;
  int m_pressStream = -1, m_pressSlot = -1;
  QPoint m_pressPos;
  bool m_dragging = false;
  int m_popupStream = 0, m_popupSlot = 0;
  app::DeviceBinding m_armed;  // the binding whose end drops the write under way
};

}  // namespace devices::lys
