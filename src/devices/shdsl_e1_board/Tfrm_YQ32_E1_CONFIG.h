// Tfrm_YQ32_E1_CONFIG: the modal editor of the ЯЧ-32 E1 cross-connect: a grid of 20 streams × 32 timeslots in
// which the operator connects timeslots by dragging, marks channels (loop, signalling timeslot, reserve, DS,
// telephone sets), sets stream options, pairs whole streams, labels streams and timeslots and exports the
// tables as text. It takes the 20 E1 sections and the telephone-set block, decodes them on show and encodes
// them back on close (every close keeps the edits). It sends nothing itself.
#pragma once

#include <array>
#include <functional>
#include <vector>
#include <optional>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/shdsl_e1_board/yq32_e1_sections.h"

class QAction;
class QMenu;
class QTableWidget;

namespace devices::yq32 {

class Tfrm_YQ32_E1Label;

class Tfrm_YQ32_E1_CONFIG : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_E1_CONFIG(QWidget* parent = nullptr);

  // The board (caption and export) as the board window holds it.
  std::optional<common::DeviceRecord> Board;
  common::Addr4 BoardAddress{};

  void SetE1Section(int index, std::span<const std::uint8_t> section);
  void SetPhoneBlock(std::span<const std::uint8_t> block);
  const E1SectionBytes& GetE1Section(int index) const { return m_sections[std::size_t(index)]; }
  const PhoneBlockBytes& GetPhoneBlock() const { return m_block; }

  // The conference windows come with their own piece of work; they register here. Until then the
  // "Конференц-связь" items stay disabled. The engine works on model().map (20 streams × 32 timeslots of
  // 8-word cells, kConferenceMembers members) and the editor's current cell (stream, timeslot) for drags.
  // ShowList and NewChannel (with the lowest free number) open the windows; Refill re-reads the map into the
  // shown ones; HideAll hides them; BringToFront raises the shown ones (a click in the grid).
  enum class ConferenceCall { ShowList, NewChannel, Refill, HideAll, BringToFront };
  using ConferenceHook = std::function<void(ConferenceCall, Tfrm_YQ32_E1_CONFIG&, int conference)>;
  static void setConferenceHook(ConferenceHook hook);

  // The conference windows' view of the grid: a cell's text redrawn with its mark cleared, the current cell
  // moved, the members of a conference marked as linked (every other mark cleared).
  void conferenceCellChanged(int stream, int timeslot);
  void moveCurrentCell(int stream, int timeslot);
  void markLinked(const std::vector<std::pair<int, int>>& cells);

  // File names instead of the export dialog (tests); empty = cancelled.
  std::function<QString(const QString& title)> chooseFile;

  Yq32E1Model& model() { return m_model; }
  QTableWidget* grid() const { return sgE1; }
  Tfrm_YQ32_E1Label* labelDialog() const { return m_label; }
  int currentStream() const { return m_curCol; }
  int currentTimeslot() const { return m_curRow - 1; }
  std::uint8_t mark(int col, int row) const { return m_marks[std::size_t(col)][std::size_t(row)]; }

  // Handlers (column = stream 1..20, row = timeslot + 1).
  void FormShow();
  void FormClose();
  void DecodeConf();
  void EncodeConf();
  void UnPackConf();
  void mniN6Click();
  void New_confClick();
  void mniN7Click();
  void mniN8Click();
  // The popups as they would open on a cell (their items' visibility, checks and enabling set).
  QMenu* streamPopup(int col);
  QMenu* channelPopup(int col, int row);
  enum class ChannelAction { Disable, Loop, Vsk, Reserve, Ds, Phone, Label };
  void channelAction(ChannelAction a);
  enum class StreamAction { Loop, CrcIn, CrcOut, Hdb3, Ami, Block, Label, UnstructuredOff, BypassOff };
  void streamAction(StreamAction a);
  void setSync(int source);                 // 0 internal
  void pairWith(int stream, std::uint8_t mode);  // 1 unstructured, 0 bypass
  // Mouse: clicks and drags as the grid delivers them.
  void cellClick(int col, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods);
  bool dragAccepted(int fromCol, int fromRow, int toCol, int toRow) const;
  // The drag over (col, row): the grid's current cell follows the mouse; true when the drop would be taken, and
  // then a dragged data cell over a data cell is marked as the range it starts.
  bool sgE1DragOver(int col, int row);
  void dropOn(int col, int row);
  bool EditTaPhone(int s, int t);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildMenus();
  void startDrag();
  void drawCell(int col, int row);
  void clearMarks(std::uint8_t only = 0, bool dataRowsOnly = false);
  void markLinkedCells(int col, int row);
  void markStreamConnections(int s);
  std::vector<std::pair<int, int>> selectedCells(bool withCtrl) const;
  void conference(ConferenceCall c, int number = 0);
  QString caption() const;

  Yq32E1Model m_model;
  std::array<E1SectionBytes, kE1Streams> m_sections{};
  PhoneBlockBytes m_block{};
  std::array<std::array<std::uint8_t, 34>, 22> m_marks{};
  int m_curCol = 1, m_curRow = 2;
  // Range selection: column and rows (0 = none).
  int m_selCol = 0, m_selTop = 0, m_selBottom = 0;
  // The drag in progress.
  int m_dragCol = 0, m_dragRow = 0;
  QPoint m_pressPos;
  bool m_pressed = false;
  bool m_closed = true;

  QTableWidget* sgE1 = nullptr;
  QMenu *pmE1Options = nullptr, *pmChOptions = nullptr, *mni1E1_sync = nullptr, *N2 = nullptr, *N4 = nullptr,
        *mniE1_Cod = nullptr;
  QAction *mniN6 = nullptr, *N10 = nullptr, *New_conf = nullptr, *mniN8 = nullptr, *mniN7 = nullptr;
  QAction *mniE1Label = nullptr, *mniE1_Loop = nullptr, *mniE1_CRC4_in = nullptr, *mniE1_CRC4_out = nullptr,
          *mniE1_HDB3 = nullptr, *mniE1_AMI = nullptr, *mniSync_In = nullptr, *G704_E1_Off = nullptr,
          *Trans_E1_Off = nullptr, *mni_LockE1 = nullptr, *mniE1_CodAction = nullptr, *mniSyncAction = nullptr;
  std::array<QAction*, kE1Streams> mniSync{}, N1E11{}, N1E12{};
  QAction *mniChDisableA = nullptr, *mniChLoop = nullptr, *mniVSK = nullptr, *mniChReserv = nullptr,
          *mniSetDS = nullptr, *mniSetDS_TA = nullptr, *mniKILabel = nullptr, *mniSplit0 = nullptr;
  Tfrm_YQ32_E1Label* m_label = nullptr;
};

}  // namespace devices::yq32
