// TYW_wndVersion: "Вариант исполнения": the module type of each of the channel block's three positions in the
// program's configuration. A changed module type clears the mapper.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <array>

namespace devices::yw {

class TYW_wndMain;

class TYW_wndVersion : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndVersion(TYW_wndMain& main);
  void btnApplyClick();
  void btnCancelClick() { close(); }

  std::array<QComboBox*, 3> cbbSrc{};
  QPushButton *btnApply = nullptr, *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  TYW_wndMain& m_main;
};

}  // namespace devices::yw
