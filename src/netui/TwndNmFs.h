// TwndNmFs: the remote file browser. It lists a device's folders over the file transfer engine (the listing file
// "<folder>*.*"), walks into folders and back with "..", and copies selected files into a PC folder: each file
// goes to a temporary file there and is renamed once it has all its bytes, so a failed or cancelled save leaves
// no partial file.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/session/fftp_session_services.h"
#include "net/fftp_engine.h"

class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QCheckBox;
class QTimer;
class QTreeWidget;
class QWidget;

namespace netui {

// One row of the list, as the device gave it (the name in Windows-1251).
struct NmFsItem {
  std::string name;
  std::uint32_t dir = 0;
  std::uint32_t size = 0;
  std::uint32_t time = 0;
  QString dateText;
};

// The sort order of two rows: "[..]" first, folders before files, then by the column (name without the case of
// Latin letters, size as a number with folders as -1, date by its text), times the direction (1 or -1).
int NmFsCompare(const NmFsItem& a, const NmFsItem& b, int column, int direction);

class TwndNmFs : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TwndNmFs(QWidget* parent = nullptr);
  ~TwndNmFs() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

  void NmFsStartTransfer(const std::string& path);
  // Handlers (public for the tests, which drive them as the controls do).
  void lv1DblClick();
  void btn2Click();
  void btn1Click();
  void btn3Click();
  void btnSettingsClick();
  void mniSaveAsClick();
  void tmr1Timer();
  void lv1ColumnClick(int column);
  void chkKeepOpenClick(bool checked);

  // Message boxes and the folder dialog, replaced by tests.
  std::function<void(const QString& caption, const QString& text)> showError;
  // The end of a save that wrote every file (an information box).
  std::function<void(const QString& caption, const QString& text)> showInfo;
  std::function<bool(const QString& caption, const QString& text)> askYesNo;
  std::function<QString(const QString& start)> chooseFolder;

  net::fftp_engine_t& engine() { return m_engine; }
  const std::vector<NmFsItem>& items() const { return m_items; }
  const std::string& currentPath() const { return m_path; }
  int mode() const { return m_mode; }
  QString targetFolder() const { return m_target; }

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct SaveEntry {
    std::string name;       // Windows-1251, as listed
    QString finalPath;      // target folder + name
    QString tempPath;
    std::uint64_t written = 0;
    bool complete = false;  // renamed into place
    bool failed = false;
  };
  static std::uint32_t NmFsParseListing(void* ctx, std::uint32_t dir, std::uint32_t id, std::uint32_t offset,
                                        std::uint8_t* buf, std::uint32_t size);
  static std::uint32_t NmFsSaveFileData(void* ctx, std::uint32_t dir, std::uint32_t id, std::uint32_t offset,
                                        std::uint8_t* buf, std::uint32_t size);
  void transferEnded();
  void finishSave(bool success);
  void removeTemporaryFiles();
  void redrawList();
  void selectedRows(std::vector<int>& rows) const;
  std::uint32_t jobLength(std::uint32_t id) const;
  void showListMenu(const QPoint& pos);

  QTreeWidget* lv1 = nullptr;
  QLabel* pnlPath = nullptr;
  QPushButton* btn2 = nullptr;
  QPushButton* btnSettings = nullptr;
  QWidget* pnl3 = nullptr;
  QSpinBox* udNumFlow = nullptr;
  QSpinBox* udTout = nullptr;
  QSpinBox* udRetry = nullptr;
  QCheckBox* chkKeepOpen = nullptr;
  QPushButton* btn3 = nullptr;
  QWidget* pnlProgress = nullptr;
  QProgressBar* cgOpProgress = nullptr;
  QLabel* lblTotal = nullptr;
  QLabel* lblElapsed = nullptr;
  QLabel* lblLeft = nullptr;
  QLabel* lblTotalD = nullptr;
  QLabel* lblDownloaded = nullptr;
  QLabel* lblSpeed = nullptr;
  QPushButton* btn1 = nullptr;
  QTimer* tmr1 = nullptr;
  QMenu* pm1 = nullptr;

  app::BoundFftpServices m_services{this};
  net::fftp_engine_t m_engine;
  std::string m_path;
  std::string m_pathBefore;  // restored when a listing fails
  std::string m_entered;
  int m_mode = 0;
  std::vector<SaveEntry> m_save;
  std::uint64_t m_startMs = 0;
  qint64 m_lastElapsed = -1;
  QString m_target;
  int m_sortColumn = 0;
  int m_sortDirection = 1;
  bool m_settingsOpen = false;
  std::vector<NmFsItem> m_items;
  bool m_listingStuck = false;
};

}  // namespace netui
