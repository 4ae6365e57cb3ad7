// The link table's two dialogs: the timeslot chooser and the packet-size and jitter-buffer dialog.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace devices::gw {

// "Выбор канальных интервалов": box i enabled when timeslot i is available, checked when selected.
class TwndTsSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TwndTsSelect(QWidget* parent = nullptr);
  // Sets the boxes up (what showing the dialog does).
  void prepare(std::uint32_t available, std::uint32_t selected);
  // The enabled and checked boxes.
  std::uint32_t chosen() const;
  // Shows the dialog modally; "OK" puts the choice into `selected`, "Отмена" leaves it.
  bool choose(std::uint32_t available, std::uint32_t& selected);
  void btnAllClick(bool check);

 private:
  std::array<QCheckBox*, 32> cbTs{};
  QPushButton *btnAll = nullptr, *btnNone = nullptr, *btnOk = nullptr, *btnCancel = nullptr;
};

// "Дополнительные параметры" of one 36-byte link record (working form).
class TwndTdmOp_LinkExt : public QDialog {
  Q_OBJECT
 public:
  explicit TwndTdmOp_LinkExt(QWidget* parent = nullptr);
  // What showing the dialog does: zero values get their defaults (stored into the link) and are shown.
  void prepare(std::uint8_t* link);
  // "Принять": true when the values were stored and the dialog closes; false keeps it open, link unchanged.
  bool accept_();
  // Shows the dialog modally.
  bool edit(std::uint8_t* link);

 private:
  std::uint8_t* m_link = nullptr;
  QLineEdit *edSize = nullptr, *edJbSize = nullptr, *edJbLevel = nullptr;
  QPushButton *btnOk = nullptr, *btnCancel = nullptr;
};

}  // namespace devices::gw
