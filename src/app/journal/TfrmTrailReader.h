// The log viewer's window: the day files of a profile's journal in a tree (year, month, day) and the records
// of the chosen day in the journal window's own grid.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QWidget>
#include <string>
#include <vector>

#include "app/journal/TwndEventLog.h"
#include "app/journal/trail_files.h"

namespace app {

class TfrmTrailReader : public QWidget {
  Q_OBJECT
 public:
  // `eventLogDir`: the folder of the day files; `profileName` goes into the caption.
  TfrmTrailReader(const std::string& eventLogDir, const QString& profileName, QWidget* parent = nullptr);

  // Lists the day files again (the newest day is chosen and shown).
  void RefreshDays();
  // Shows the records of the day file at `index` of the list (`days()`).
  void ShowDay(std::size_t index);
  const std::vector<TrailDay>& days() const { return m_days; }
  EventLogModel* model() const { return m_model; }

  QTreeWidget* tvDays = nullptr;
  QTableView* grdEvents = nullptr;
  QLabel* lblStatus = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnClose = nullptr;

 private:
  void tvDaysCurrentChanged(QTreeWidgetItem* item);

  std::string m_dir;
  std::vector<TrailDay> m_days;
  EventLogModel* m_model = nullptr;
};

}  // namespace app
