// Tfrm_QY51_CONFIG: the ЧЮ-51 cross-connect editor. It reads the block's configuration into its image when shown,
// shows the streams × timeslots grid `sgE1`, saves and opens ".qyf" files, exports the tables, applies the
// templates and the Ethernet packet filters, and writes the configuration back (in fast mode only what
// changed). The block window's poll timer rests around each transfer. It sends nothing itself.
#pragma once

#include <functional>
#include <memory>

#include "app/session/TNetDevice.h"
#include "devices/e1_block/qy51_image.h"

class QAction;
class QMenu;
class QMenuBar;
class QTableWidget;

namespace devices::qy51 {

class Tfrm_QY51;
class Tfrm_QY51_GetConf;
class Tfrm_QY51_PutConf;

class Tfrm_QY51_CONFIG : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Tfrm_QY51_CONFIG(QWidget* parent = nullptr);
  ~Tfrm_QY51_CONFIG() override;

  // The block window's "Конфигурация...": address, name and device index of the block, then shown.
  void openFor(Tfrm_QY51& block);
  // The replies the block window passes on.
  void readReply(std::span<const std::uint8_t> p, const std::uint8_t* source);
  void writeReply(std::span<const std::uint8_t> p, const std::uint8_t* source);

  Qy51ConfigImage& image() { return *m_img; }
  Tfrm_QY51_GetConf* getConf() const { return m_get; }
  Tfrm_QY51_PutConf* putConf() const { return m_put; }
  QTableWidget* grid() const { return sgE1; }
  // The folder of the cache files (the profile's DevCfg when empty).
  std::string DevCfgDir;
  // File names for the file commands instead of the file dialogs (tests).
  std::function<QString(const QString& title, bool save)> chooseFile;

  // Returns the transfer result (1 done).
  int ReadConfigFromDevice();
  int N6Click();
  void FillConfigGrid();
  void N7Click();
  void N8Click();
  void mniN6Click();
  void templateClick(int kind);  // 0 new, 1 pairs with CRC-4, 2 pairs with signalling, 3 Ethernet
  void mniFiltEthClick(int port);
  // The channel popup `pmChOptions` of a data cell (column = stream, row = timeslot + 1); empty for a header,
  // TS0 or a reserve stream.
  QMenu* channelPopup(int col, int row);
  enum class ChannelAction { Disable, Loop, Vsk, Ds, Phone, Eth1, Eth2 };
  void channelAction(ChannelAction a, int e, int t);
  // The telephone set of slot (e, t) in the set-phone dialog; true when accepted.
  bool EditTaPhone(int e, int t);

 protected:
  void FormShow() override;

 private:
  int groups() const;
  int ethPorts() const;
  std::uint16_t software() const;
  std::string cachePath() const;
  std::array<std::uint8_t, 64> name64() const;
  void pausePolling(bool pause);
  QString fileName(const QString& title, bool save, const QString& filter);

  std::unique_ptr<Qy51ConfigImage> m_img;
  Tfrm_QY51* m_block = nullptr;
  Tfrm_QY51_GetConf* m_get = nullptr;
  Tfrm_QY51_PutConf* m_put = nullptr;
  QTableWidget* sgE1 = nullptr;
  QMenuBar* menu = nullptr;
  QAction *N7 = nullptr, *N8 = nullptr, *mniN6 = nullptr, *N10 = nullptr;
  QAction *mniGetConfig = nullptr, *N6 = nullptr, *mniAccel = nullptr;
  QAction *New_conf = nullptr, *mniN11211 = nullptr, *mniN1121c1 = nullptr, *Ethernet121 = nullptr;
  QMenu* mniEthernet = nullptr;
  QAction *mniFiltEth1 = nullptr, *mniFiltEth2 = nullptr;
  QMenu* pmChOptions = nullptr;
};

}  // namespace devices::qy51
