// Tfrm_QY51_CONFIG: the ЧЮ-51 cross-connect editor. It reads the block's configuration into its image when shown,
// shows the streams × timeslots grid `sgE1`, saves and opens ".qyf" files, exports the tables, applies the
// templates and the Ethernet packet filters, and writes the configuration back (in fast mode only what
// changed). The block window's poll timer rests around each transfer. It sends nothing itself.
#pragma once

#include <functional>
#include <memory>

#include "app/session/TNetDevice.h"
#include "devices/e1_block/qy51_cell_map.h"
#include "devices/e1_block/qy51_image.h"
#include "devices/e1_block/qy51_selection.h"

class QAction;
class QMenu;
class QMenuBar;
class QTableWidget;

namespace devices::qy51 {

class Tfrm_QY51;
class Tfrm_QY51_GetConf;
class Tfrm_QY51_PutConf;
class Tfrm_QY51_RCONF;
class Tfrm_QY51_TCONF;
class Tfrm_QY51_TCONF_LIST;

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

  Qy51Selection& selection() { return m_sel; }
  Tfrm_QY51_TCONF* tconf() const { return m_tconf; }
  Tfrm_QY51_TCONF_LIST* tconfList() const { return m_tconfList; }
  Tfrm_QY51_RCONF* rconf() const { return m_rconf; }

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
  enum class ChannelAction { Disable, Loop, Vsk, Ds, Phone, Eth1, Eth2, Label };
  // The action on the current cell (e, t), or on its range or Ctrl selection where the action takes one.
  void channelAction(ChannelAction a, int e, int t);
  // The stream popup `pmE1Options` of stream `col` (a header cell), prepared by its visibility rules.
  QMenu* streamPopup(int col);
  enum class StreamAction { Label, Loop, Crc4, Hdb3, Ami, Sync, Ki0, Reserve, Accept };
  // `n`: the synchronisation / TS0 source or the working stream of a reserve (0 = internal, off, none).
  void streamAction(StreamAction a, int e, int n = 0);

  // The mouse on the grid `sgE1`: column and row of the cell. Returns whether a drag may begin.
  bool sgE1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers mods, int col, int row, const QPoint& global = {});
  // Drag of the current cell (or its range, or its stream from a header) over and onto (col, row).
  bool sgE1DragOver(int col, int row);
  void sgE1DragDrop(int col, int row);
  // "Показать список ", "Создать новый канал ...", "Настройка резервирования".
  void mniN8Click();
  void mniN7Click();
  void mniConfigReservClick();
  QAction* configReserveAction() const { return mniConfigReserv; }
  // The telephone set of slot (e, t) in the set-phone dialog; true when accepted.
  bool EditTaPhone(int e, int t);

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  int groups() const;
  int ethPorts() const;
  std::uint16_t software() const;
  std::string cachePath() const;
  std::array<std::uint8_t, 64> name64() const;
  void pausePolling(bool pause);
  QString fileName(const QString& title, bool save, const QString& filter);
  void hideConferenceDialogs();
  // Texts, colours and marks of every cell from the image and the selection (marks are kept).
  void paintGrid();
  void paintCell(int col, int row);
  void buildStreamPopup();
  void startDrag();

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
  QAction* mniConfigReserv = nullptr;
  QMenu* pmE1Options = nullptr;
  QAction *mniE1Label = nullptr, *mniE1_Loop = nullptr, *mniE1_CRC4 = nullptr, *mniE1_HDB3 = nullptr,
          *mniE1_AMI = nullptr, *mniSync_In = nullptr, *mniKI0_Dis = nullptr, *mniRes_Dis = nullptr,
          *mniResKvit = nullptr;
  QMenu *mniE1_Cod = nullptr, *mni1E1_sync = nullptr, *mniKI0t = nullptr, *mniH1 = nullptr;
  std::array<QAction*, 16> mniSync{}, mniRes{}, mniKI0{};
  int m_popupStream = 0;

  Qy51CellMap m_cellMap;
  Qy51Selection m_sel;
  Qy51GridTexts m_texts;
  Tfrm_QY51_TCONF* m_tconf = nullptr;
  Tfrm_QY51_TCONF_LIST* m_tconfList = nullptr;
  Tfrm_QY51_RCONF* m_rconf = nullptr;
  // A left press that may become a drag: its cell and position.
  bool m_dragArmed = false;
  int m_dragCol = 0, m_dragRow = 0;
  QPoint m_pressPos;
};

}  // namespace devices::qy51
