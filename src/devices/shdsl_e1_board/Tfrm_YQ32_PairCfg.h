// Tfrm_YQ32_PairCfg: the modal editor of one ЯЧ-32 pair group (two SHDSL lines): modes, rates, line codes, the
// group's E1 streams and Ethernet per line with the split of a shared stream, blocking, compatibility with the
// ЯЧ-29, independent pairs and rates. The rules live in Yq32PairRules; the window shows them and passes clicks.
// "Ok" (Button1) closes with 1, "Отмена" (Button2) with 2.
#pragma once

#include <array>
#include <optional>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/shdsl_e1_board/yq32_container.h"
#include "devices/shdsl_e1_board/yq32_pair_rules.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QWidget;

namespace devices::yq32 {

class Tfrm_YQ32_PairCfg : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_PairCfg(QWidget* parent = nullptr);

  // The group tag (7, 5, 3 or 1): line 1 is record Tag, line 2 record Tag − 1. Set before SetPairRecords.
  int Tag = 7;
  // The board (caption) and the image whose E1 sections give the stream sizes (taken on show).
  std::optional<common::DeviceRecord> Board;
  ConfigImage ImageCopy{};

  void SetPairRecords(const ConfigImage& image);
  // Record A then record B (54 bytes), valid after result 1.
  std::array<std::uint8_t, 2 * kPairRecordSize> GetPairRecords() const;

  const Yq32PairRules& rules() const { return m_rules; }
  void FormShow();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct LineUi {
    QRadioButton *lt = nullptr, *nt = nullptr;
    std::array<QCheckBox*, 4> e1{}, pam{};
    QCheckBox *eth = nullptr, *asLt = nullptr, *block = nullptr;
    QScrollBar* speed = nullptr;
    QWidget *pnSpeed = nullptr, *pnAsLt = nullptr, *pnPam = nullptr;
    QLabel *ch = nullptr, *kbit = nullptr, *name = nullptr, *byLt = nullptr, *noSources = nullptr;
    QLabel *diagramName = nullptr, *image = nullptr, *ethCap = nullptr, *ethChans = nullptr;
    std::array<QLabel*, 4> cap{}, chans{};
    std::array<QPushButton*, 4> add{};
    QWidget *pnEth = nullptr;
    QLabel *lbEth = nullptr, *ethSum = nullptr, *ethSpeed = nullptr;
  };
  QWidget* buildLine(int i, QWidget* modeBox, QWidget* sourceBox, QWidget* rateBox, QWidget* diagramBox,
                     QWidget* blockBox);
  void sync();
  void drawDiagram(int i);

  Yq32PairRules m_rules;
  PairRecord m_a, m_b;
  std::array<std::uint8_t, 2 * kPairRecordSize> m_out{};
  std::array<LineUi, 2> m_ui{};
  std::array<QLabel*, 4> m_streamLabels{};
  QCheckBox *Check_unlink = nullptr, *chkIndepPairs = nullptr, *chCompability = nullptr;
  QLabel* Label27 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;
  bool m_syncing = false;
};

}  // namespace devices::yq32
