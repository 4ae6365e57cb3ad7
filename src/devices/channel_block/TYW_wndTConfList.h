// TYW_wndTConfList: the list of the channel block's conference channels in use, one row per conference with
// its members; a click on a row opens the conference in the conference editor.
#pragma once

#include <QStatusBar>
#include <QTableWidget>
#include <QWidget>

namespace devices::yw {

class TYW_wndConfig;

class TYW_wndTConfList : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndTConfList(TYW_wndConfig& editor);

  void YwFillConferenceList();
  void rowClick(int row);

  QStatusBar* stat = nullptr;
  QTableWidget* sgList = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  TYW_wndConfig& m_editor;
};

}  // namespace devices::yw
