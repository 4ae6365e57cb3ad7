// Tfrm_YQ32: the SHDSL/E1 board (ЯЧ-32) window: polls the board on 0x2C15, shows its pairs, external and internal
// E1 streams on four pages, restarts the G.826 counters, opens the statistics window and hands the transfer
// replies to the configuration transfer window. One instance opens from the tree; a rack window may create one
// per slot and feed it packets.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QPointer>

#include "app/session/TNetDevice.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_stat.h"
#include "devices/shdsl_e1_board/yq32_poll.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QTimer;
class QWidget;

namespace devices::yq32 {


class Tfrm_YQ32 : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32(QWidget* parent = nullptr);
  ~Tfrm_YQ32() override;

  // The tree's opener: address, name, the record and its index; shown or brought to the front.
  void openFromTree(const common::DeviceRecord& record, std::uint16_t deviceIndex);
  // A rack slot's window: the unit's address; its record (when the table has one at that address) names it.
  void openForSlot(const common::Addr4& address);

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  void RefreshView() override;

  // The configuration window comes with a later piece of work; until it registers here "Конфигурирование"
  // stays disabled. Called modally with this window; Timer1 rests meanwhile.
  using ConfigWindowHook = std::function<void(Tfrm_YQ32&)>;
  static void setConfigWindowHook(ConfigWindowHook hook);

  // The board's own device record (by the tree or found by address); names captions and the cache file.
  const std::optional<common::DeviceRecord>& record() const { return m_record; }
  std::uint16_t DeviceIndex = 0;
  // Slot fields set by a rack window (not read here).
  std::uint8_t SlotNumber = 0, SlotUnitByte = 0;
  std::uint16_t SlotHardware = 0, SlotFirmware = 0;
  std::array<std::uint8_t, 5> SlotEntry{};

  const Yq32Poll& poll() const { return m_poll; }
  int pageImageIndex(int page) const { return m_pageImage[std::size_t(page)]; }
  Tfrm_YQ32_stat* statWindow() const { return StatWindow; }

  // Handlers.
  void Timer1Timer();
  void Timer2Timer();
  void PageControl1Change(int index);
  void mniConfigClick();
  void N1Click();
  void N2Click();
  void N4Click();

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void send(std::initializer_list<std::uint8_t> bytes);
  void sendBytes(std::span<const std::uint8_t> bytes);
  void clearPairs();
  void clearE1();
  void drawShdsl();
  void drawExtE1();
  void drawIntE1();
  void setPageImage(int page, int image);
  QString boardName() const;
  void updateWidgets();
  void FormClose();

  struct PairLabels {
    QWidget* panel = nullptr;
    QLabel *status, *detail, *channels, *atten, *snr, *lineCode, *es, *ses, *bbe, *esr, *sesr, *bber, *esrExp,
        *sesrExp, *bberExp, *as, *uas;
  };
  struct ExtLabels {
    QWidget* panel = nullptr;
    QLabel *lineCode, *crcRx, *crcTx, *aisGen, *los, *ais, *lof, *ra, *es, *ses, *bbe, *fas, *code, *esr, *esrExp,
        *sesr, *sesrExp, *bber, *bberExp, *as, *uas, *loop;
  };
  struct IntLabels {
    QWidget* panel = nullptr;
    QLabel *lineCode, *crcTx, *lof, *loop;
  };

  QMenuBar* menuMain = nullptr;
  QAction *mniConfig = nullptr, *N1 = nullptr, *N2 = nullptr, *N4 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr;
  std::array<PairLabels, kPairs> m_pairs{};  // by pair index (shown as pair 8 − i)
  std::array<ExtLabels, 4> m_ext{};          // streams 17 to 20
  std::array<IntLabels, 16> m_int{};         // streams 1 to 16
  std::array<int, 4> m_pageImage{3, 3, 3, 3};

  Yq32Poll m_poll;
  std::array<PairState, kPairs> PairState_{};
  std::uint32_t PairStateValid = 0;
  std::array<ExtE1State, 4> ExtE1State_{};
  std::uint8_t E1StateValid = 0;
  IntE1State IntE1State_{};
  BoardIdentity Identity{};
  std::optional<common::DeviceRecord> m_record;
  QPointer<Tfrm_YQ32_stat> StatWindow;
  bool m_closing = false;
};

}  // namespace devices::yq32
