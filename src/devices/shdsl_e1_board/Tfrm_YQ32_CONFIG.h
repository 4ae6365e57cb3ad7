// Tfrm_YQ32_CONFIG: the ЯЧ-32 configuration window. It holds one configuration image, reads it from the board
// and writes it back through the transfer window, shows the eight pairs' summary, hands a pair group to the
// pair window and the E1 part to the cross-connect editor (recalculating the pairs' channel split after
// either), locks the external Ethernet port, saves and opens ".yq2" files and sets the board's clock.
// One instance, created at start-up; the board window opens it modally.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/shdsl_e1_board/yq32_container.h"
#include "devices/shdsl_e1_board/yq32_transfer.h"

class QAction;
class QObject;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace devices::yq32 {

class Tfrm_YQ32;
class Tfrm_YQ32_PairCfg;
class Tfrm_YQ32_E1_CONFIG;
class Tfrm_YQ32_RxTxCfg;

class Tfrm_YQ32_CONFIG : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_CONFIG(QWidget* parent = nullptr);
  ~Tfrm_YQ32_CONFIG() override;
  static Tfrm_YQ32_CONFIG* instance();

  // The board window's "Конфигурирование": takes the board's address, record and versions (then shown).
  void openFor(const Tfrm_YQ32& board);
  // Bound to the board under `owner`'s binding (the board window's), else on its own.
  void setBoard(const common::Addr4& address, const std::optional<common::DeviceRecord>& record,
                const QObject* owner = nullptr);
  // openFor, then modal (through the modal runner); its result.
  int runFor(const Tfrm_YQ32& board);

  // How a child window runs modally (exec() unless a test installs another); the result is returned.
  using ModalRunner = std::function<int(QDialog&)>;
  static void setModalRunner(ModalRunner runner);
  // File names instead of the file dialogs (tests); an empty name is a cancelled dialog.
  std::function<QString(const QString& title, bool save)> chooseFile;

  const ConfigImage& image() const { return *m_image; }
  Tfrm_YQ32_PairCfg* pairWindow() const { return m_pair; }
  Tfrm_YQ32_E1_CONFIG* e1Editor() const { return m_e1; }

  // Handlers.
  void FormShow();
  void mniReadConfigClick();
  void mniWriteConfigClick();
  void btnCfgClick(int tag);
  void Button1Click();
  void N3Click();
  void N2Click();
  void mnSetDateTimeClick();
  void drawSummary();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The start-up's transfer window, or null with an error box when there is none.
  Tfrm_YQ32_RxTxCfg* transferWindow();
  int runTransfer(TransferMode mode);
  // Reads the board's configuration into the window; `sayDone` also tells a completed read in a box (the menu's
  // read, whose result would otherwise look like nothing happened when the board's configuration is unchanged).
  void readConfiguration(bool sayDone);
  static int runModal(QDialog& d);
  QString fileName(const QString& title, bool save);
  void afterEdit();

  struct PairUi {
    QLabel *mode = nullptr, *pam = nullptr, *speed = nullptr, *comp = nullptr, *lock = nullptr;
    QPushButton* btn = nullptr;
    QCheckBox* link = nullptr;
  };
  std::unique_ptr<ConfigImage> m_image;
  common::Addr4 m_address{};
  std::optional<common::DeviceRecord> m_record;
  std::array<PairUi, 8> m_pairUi{};  // by record r (pair 8 − r)
  QTabWidget* PageControl2 = nullptr;
  QPushButton* Button1 = nullptr;
  QCheckBox* chkEthExt_Lock = nullptr;
  QAction *N2 = nullptr, *N3 = nullptr, *mniReadConfig = nullptr, *mniWriteConfig = nullptr,
          *mnSetDateTime = nullptr;
  Tfrm_YQ32_PairCfg* m_pair = nullptr;
  Tfrm_YQ32_E1_CONFIG* m_e1 = nullptr;
};

}  // namespace devices::yq32
