// The grids of the gateway configuration editor: the switch ports (file 3), the link table (file 1) and the
// E1 interfaces (file 4). Every cell carries a text and a hidden value (Qt::UserRole); in-place editors are a
// list and an edit laid over the clicked cell; a change is written through to the cell at once (the timeslot
// edit when it is left); commit hides them and writes the values into the model.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QHash>
#include <QWidget>

#include "devices/tdm_gateway/gw_model.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QValidator;

namespace devices::gw {

// Cell text and value helpers shared by the three frames.
class GwCfgGridFrame : public QWidget {
  Q_OBJECT
 public:
  GwCfgGridFrame(QWidget* parent, const char* name, const QStringList& titles);
  QTableWidget* grid() const { return sg; }
  QString text(int row, int col) const;
  qlonglong value(int row, int col) const;
  void setCell(int row, int col, const QString& text, qlonglong value = 0);
  // Opens the column's editor over the cell (a click on it).
  virtual void openEditor(int row, int col) = 0;
  void hideEditors();

 protected:
  // A list editor over the cell: items with their values; `chosen` runs after the cell took the item.
  void openList(int row, int col, const QStringList& items, const QList<qlonglong>& values, bool editable,
                std::function<void(int index)> chosen = {});
  void openEdit(int row, int col, int maxLength, const QString& allowed, std::function<void()> left);
  void place(QWidget* w, int row, int col);

  QTableWidget* sg = nullptr;
  QComboBox* cbEdit = nullptr;  // lists
  QComboBox* cbText = nullptr;  // editable lists
  QLineEdit* edEdit = nullptr;
  int m_row = -1, m_col = -1;
  std::function<void(int)> m_chosen;
  std::function<void()> m_left;
  std::function<void(const QString&)> m_typed;
  QHash<QString, QValidator*> m_validators;
};

class TfTDMoP_cfg_switch : public GwCfgGridFrame {
  Q_OBJECT
 public:
  explicit TfTDMoP_cfg_switch(QWidget* parent = nullptr);
  void draw(const GwModel& m, std::uint32_t portMask, const QString& opticalLabel);
  void commit(GwModel& m);
  void openEditor(int row, int col) override;
  // The rate editor's text as typed (Enter or leaving it).
  void rateTyped(int row, const QString& text);

 private:
  std::uint32_t m_mask = 0;
  std::vector<int> m_bits;  // port bit of each data row
};

class TfrmTDMoP_cfg_links : public GwCfgGridFrame {
  Q_OBJECT
 public:
  explicit TfrmTDMoP_cfg_links(QWidget* parent = nullptr);
  void draw(const GwModel& m, int iface = -1);
  void commit(GwModel& m);
  void openEditor(int row, int col) override;
  // The timeslot edit left with a text: taken when it clashes with no other link that is on.
  void timeslotsTyped(int row, const QString& text);
  // Timeslots used by the other rows that are on, on the row's interface.
  std::uint32_t usedByOthers(int row, int iface) const;
  // The dialogs (tests answer them instead).
  static void setDialogsForTests(std::function<bool(std::uint32_t avail, std::uint32_t& sel)> tsSelect,
                                 std::function<bool(std::uint8_t* link)> linkExt);

 private:
  void appendBlankRow();
  void stateChosen(int row, int index);
  void typeChosen(int row, int index);
  void openLinkExt(int row);
  void pickTimeslots(int row);
  void refreshAddressLists();
  QPushButton* btnTs = nullptr;
  QStringList m_addresses, m_gateways;
};

class TfTDMoP_cfg_e1 : public GwCfgGridFrame {
  Q_OBJECT
 public:
  explicit TfTDMoP_cfg_e1(QWidget* parent = nullptr);
  void draw(const GwModel& m);
  void commit(GwModel& m);
  void openEditor(int row, int col) override;

 private:
  QStringList m_bundles;
  QValidator* m_digits = nullptr;
};

}  // namespace devices::gw
