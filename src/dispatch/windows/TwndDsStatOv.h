// "Сбор статистики": collects the statistics of one node or the whole network with the devices' DS log files,
// clears the counters, saves everything as an archive and opens a saved snapshot for the offline view.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "dispatch/windows/ds_stat_collect.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace dispatch {
class TwndDsRouting;
}

namespace dispatch::windows {

class TwndDsStatOv : public QDialog {
  Q_OBJECT
 public:
  TwndDsStatOv(TwndDsRouting& routing, engine::DsNode* target, QWidget* parent = nullptr);
  ~TwndDsStatOv() override;

  void FormShow();
  void FormClose();
  void Button1Click(int tag);
  void Button2Click();
  void Button3Click();
  DsStatCollector& collector() { return *m_collector; }
  // The save and open dialogs (replaceable for tests): the chosen file, empty when cancelled.
  std::function<QString()> askSaveFile, askOpenFile;
  // Message boxes (replaceable for tests).
  std::function<void(const QString& text, const QString& caption)> showError;

  QCheckBox *cbKi, *cbDsnet, *cbRoutes, *cbRoutesExt, *chkSnapshot, *cbPackets, *cbPacketsExt, *cbPhones, *cbHistory;
  QComboBox *cbbErr, *cbbTrace1, *cbbTrace2, *cbbSanity;
  QPushButton *Button1, *btnClr, *Button2, *Button3, *btnClose;
  QProgressBar* pb1;
  QLabel* lbl5;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void takeOptions();
  TwndDsRouting& m_routing;
  engine::DsNode* m_target;
  std::unique_ptr<DsStatCollector> m_collector;
};

// Shows the collection window modally over `target` (null: every node).
void ShowDsStatOv(TwndDsRouting& routing, engine::DsNode* target);

}  // namespace dispatch::windows
