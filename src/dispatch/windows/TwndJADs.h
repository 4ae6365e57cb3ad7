// "ЯА-09 диспетчерская связь": the polling controller's own dispatcher console composed from the DS network.
// On the left every scanned node with its telephone numbers, on the right the console's groups ("Оператор"
// first, ten at most) holding up to 255 subscribers dragged from the list. The window builds the console image
// from both, writes it through the controller's write window and shows what its read window brought back.
// The trees and counts stay with the window for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QDialog>
#include <QMessageBox>

#include "dispatch/engine/ja_ds_config.h"

class QAction;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace dispatch::engine {
class DsNet;
}

namespace dispatch {

class Tfrm_JA_DS_Option_Poll;
class TwndDsRouting;
class TwndJDDSTapName;
class JaDsLineTree;

// State images of the subscribers and of the list's numbers: not found on any scanned node, found.
inline constexpr int kJaDsNotFound = 4, kJaDsFound = 5;
// The item role holding an item's state image (0: none).
inline constexpr int kJaDsStateRole = Qt::UserRole + 1;

class TwndJADs : public QDialog {
  Q_OBJECT
 public:
  explicit TwndJADs(engine::DsNet& engine, QWidget* parent = nullptr);
  ~TwndJADs() override;

  // The boxes and the modal dialogs (replaceable for tests). `ask` is an OK/Cancel question: true = OK.
  std::function<void(QWidget*, QMessageBox::Icon, const QString& caption, const QString& text)> inform;
  std::function<bool(QWidget*, const QString& text, const QString& caption)> ask;
  std::function<int(QDialog&)> runModal;
  // The DS routing window to renew after a rescan, whose items point at the nodes the scan replaced (the
  // program's window when made; null: none).
  std::function<TwndDsRouting*()> routingWindow;

  void FormShow();
  void JaDsListRenew();
  void JaDsMarkTree();
  void btnRereadClick();
  void btnAddClick();
  void btnDelClick();
  void btn1Click();  // edit
  void btn2Click();  // down
  void btn3Click();  // up
  // Whether the selected list items may be dropped on `target`, and the drop itself.
  bool tvLineDragOver(const QTreeWidgetItem* target) const;
  void tvLineDragDrop(QTreeWidgetItem* target);
  void mniWriteClick();
  void mniReadClick();
  void mniPollOptionsClick();

  std::uint32_t groupCount() const { return m_groups; }
  std::uint32_t subscriberCount() const { return m_subscribers; }
  Tfrm_JA_DS_Option_Poll* optionDialog() const { return m_options; }
  TwndJDDSTapName* subscriberDialog() const { return m_tapName; }
  // The configuration tree as the image's build takes it (Windows-1251 texts).
  std::vector<engine::JaDsGroup> configGroups() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QTreeWidgetItem* addGroup(const QString& name);
  void JaDsItemRedraw(QTreeWidgetItem* item);
  void setState(QTreeWidgetItem* item, int state);
  void moveSelected(int step);
  void keepSiblingSelection();

  engine::DsNet& m_engine;
  std::uint32_t m_groups = 0, m_subscribers = 0;
  QTreeWidget* tvPlaces;
  JaDsLineTree* tvLine;
  QLineEdit* edtemName;
  QPushButton *btnReread, *btnAdd, *btnDel, *btn1, *btn2, *btn3;
  QAction *mniWrite, *mniRead, *mniPollOptions;
  Tfrm_JA_DS_Option_Poll* m_options;
  TwndJDDSTapName* m_tapName;
};

// The program's window, made on first use over the program's engine; its owner opens it modally.
TwndJADs& jaDsWindow();

}  // namespace dispatch
