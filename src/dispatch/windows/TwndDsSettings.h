// "Настройка диспетчерской связи" of the profile: number length, scan time-outs, control codes, multi-calls,
// quick dial, trace keys, radio path and call queues. "Применить" writes the profile's four settings files and
// sets the engine-wide values; the routing window's next table write takes them to the nodes.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/windows/ds_settings_view.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace dispatch::engine {
class DsNet;
struct DsNode;
}  // namespace dispatch::engine

namespace dispatch::windows {

class TfrmDsQueue;

class TwndDsSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TwndDsSettings(engine::DsNet& engine, QWidget* parent = nullptr);
  ~TwndDsSettings() override;

  // The profile's files and device table the model is loaded with (the engine's files by default).
  std::function<engine::DsSettingsFiles()> files;
  std::function<std::vector<common::DeviceRecord>()> deviceTable;

  // The profile's settings into the model (what the window shows next).
  void DsSettingsLoadForShow();
  // The node's configuration into the model: the engine's parameter block and, from 788 on, its call queues.
  void DsSettingsLoadFromNode(const engine::DsNode& node);
  engine::DsSettings& model() { return m_model; }
  engine::DsNet& dsEngine() { return m_engine; }
  int selectedQueue() const { return m_selectedQueue; }

  void FormShow();
  void btnApplyClick();
  // A mouse press on a cell of the multi-call, quick-dial or queue grid (row 0 is the first data row).
  void sgMultiCallMouseDown(int row, int col);
  void sgQuickDialMouseDown(int row, int col);
  void sgQueuesMouseDown(int row);
  void ShowQueueInFrame(int index);

  QTabWidget* pcPages;
  // "Общие"
  QSpinBox *udDigits, *udTout, *udToutInc, *udRetries;
  QCheckBox *cbUseKnet, *cbEasyTransfer;
  // "Коды управления"
  QCheckBox* cbCodesEnabled;
  QSpinBox *udCodePrefix, *udCodeLen;
  std::array<QLineEdit*, 7> edCodes{};
  QComboBox* cbGsOffGroup;
  std::array<QCheckBox*, 8> cbPerm{};
  // "Групповой вызов", "Быстрый набор"
  QTableWidget *sgMultiCall, *sgQuickDial;
  QLineEdit *edMcNumber, *edQdNumber;
  QComboBox *cbMcKind, *cbMcGroup;
  QPushButton *btnMcDel, *btnQdDel;
  // "Трассировка"
  QCheckBox *cbKeysDefault, *cbFlagsDefault, *cbSanity, *cbErrHandler, *cbLockLocal;
  QGroupBox *gbTrace1, *gbTrace2;
  QWidget* pnlFlags;
  std::array<QCheckBox*, 12> cbTrace1{}, cbTrace2{};
  QComboBox *cbTrace1Files, *cbTrace2Files, *cbErrFiles;
  // "Радиотракт"
  QButtonGroup *rgRtMode, *rgSubsRtMode;
  QComboBox *cbRtGroup, *cbSubsGroup;
  QLineEdit* edKeepCarrier;
  // "Очереди"
  QTableWidget* sgQueues;
  QPushButton* btnQueueDel;
  TfrmDsQueue* fQueue;
  QPushButton *btnClose, *btnApply;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  DsSettingsView viewOfControls() const;
  void showView(const DsSettingsView& v);
  void codeLayout(int len);
  void hideGridEditors();
  void PlaceGridEditor(QWidget* control, QTableWidget* grid, int col, int row);
  void queueGridRenew();
  void queueFrameSet();
  void queueDelete();

  engine::DsNet& m_engine;
  engine::DsSettings m_model;
  int m_selectedQueue = -1;
  int m_mcRow = -1, m_qdRow = -1;
};

// The window over an engine, made on first use (made again for another engine).
TwndDsSettings& dsSettingsWindow(engine::DsNet& engine);
// The profile's settings shown modally: the modal result. An owner that is a routing window lends its engine
// and device table; any other owner (the program's settings page) gives the program's.
int ShowDsSettings(QWidget* owner = nullptr);
// What "Прочитать настройки" read from the routing window's selected node, shown modally.
int ShowDsSettingsFromNode(QWidget* owner = nullptr);
// Fills the routing window's "Показать" and "Прочитать настройки" hooks.
void InstallDsSettingsHooks();

}  // namespace dispatch::windows
