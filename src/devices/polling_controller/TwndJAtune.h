// TwndJAtune: the polling controller ЯА-09's window (device type 13). The block list and the configuration
// tree of the polled-block profile, its write and read, and the menu that opens the statistics, clock, poll
// option and journal windows. It takes every controller reply on the service port and hands it by its first
// byte to the dialog that waits for it.
#pragma once

#include <functional>
#include <memory>

#include "app/session/TNetDevice.h"
#include "devices/polling_controller/ja_dialogs.h"
#include "devices/polling_controller/ja_journal.h"
#include "devices/polling_controller/ja_profile.h"
#include "devices/polling_controller/ja_reply_router.h"

class QAction;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace devices::ja {

// "Диспетчерская связь": the dispatcher's window fills this hook; the menu item stays disabled while it is empty.
using JaDispatcherWindowHook = std::function<void(QWidget* owner)>;
void setJaDispatcherWindowHook(JaDispatcherWindowHook hook);
// "Открыть журнал": the journal browser, shown modally; answers its result (3 when the controller is silent).
using JaJournalWindowHook = std::function<int(QWidget* owner)>;
void setJaJournalWindowHook(JaJournalWindowHook hook);

class JaLineTree;

class TwndJAtune : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndJAtune(QWidget* parent = nullptr);
  ~TwndJAtune() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

  void mBuildUnitTree1Click();
  void btnAddClick();
  void btnDelClick();
  // Drag of the selected block-list items onto configuration point `point`.
  bool tvLineDragOver1(int point) const;
  void tvLineDragDrop1(int point);
  void LoadProfJAClick();
  void ReadProfJAClick();
  void STATClick();
  void Event_log1Click();
  void N3Click();
  void mniReset_new_alarmClick();
  void mniOption_poll_devClick();
  void N1Click();

  // Drives a dispatcher-mode transfer in the write or read window (the dispatcher's transfer pair).
  int runPut(JaPutConf& m);
  int runGet(JaGetConf& m);

  PolledBlockProfile& profile() { return m_profile; }
  TtuneJA_wndStat* statWindow() const { return m_stat; }
  Tfrm_JA_SetDateTime* dateTimeDialog() const { return m_dateTime; }
  Tfrm_JA_Option_Poll* pollDialog() const { return m_poll; }
  // The address and name taken at show (captions and file names of the journal windows).
  const common::Addr4& shownAddress() const { return m_shownAddress; }
  const QString& shownName() const { return m_shownName; }
  // Routes one reply (what HandlePacket does with its arguments).
  bool takeReply(const common::Addr4& source, std::span<const std::uint8_t> payload);
  // The transfer under way, for the journal windows that share the reply routing.
  void setJournalReceivers(JaJournalBrowser* browser, JaAckMachine* ack);

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void sendNow(const std::vector<std::uint8_t>& q);
  void fillTrees();
  std::vector<int> selectedPlaces() const;
  std::vector<int> linePath(QTreeWidgetItem* item) const;
  void updateHint(QTreeWidget* tree, QTreeWidgetItem* item);

  PolledBlockProfile m_profile;
  common::Addr4 m_shownAddress{};
  QString m_shownName;
  QTreeWidget* tvPlaces = nullptr;
  JaLineTree* tvLine = nullptr;
  QLineEdit* EdItemName1 = nullptr;
  QPushButton *btnReread = nullptr, *btnAdd = nullptr, *btnDel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QAction *mBuildUnitTree1, *ReadProfJA, *LoadProfJA, *N3, *mniOption_poll_dev, *N1, *Event_log1,
      *mniReset_new_alarm, *STAT;
  TtuneJA_Progress *m_putWindow = nullptr, *m_getWindow = nullptr;
  TtuneJA_wndStat* m_stat = nullptr;
  Tfrm_JA_SetDateTime* m_dateTime = nullptr;
  Tfrm_JA_Option_Poll* m_poll = nullptr;
  JaReceivers m_receivers;
};

}  // namespace devices::ja
