// The voice block's windows: the main window TF57_conf, the four E1 stream windows, the 16 sub-board windows,
// the sub-board frames of the main window, the error counter window, the synchronisation and checksum windows
// and the settings dialog. They show the image of the protocol object Top and call its operations.
#pragma once

#include <array>
#include <functional>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>

#include "app/session/TNetDevice.h"
#include "devices/voice_block/Top.h"
#include "devices/voice_block/voice_crossconnect.h"

class QCheckBox;
class QLineEdit;
class QPainter;

namespace devices::voice {

// A grid of cross-connect cells (E1: 8 × 4, tag = stream; sub-board: 1 × 8, tag = 100 + sub-board) that starts
// drags from its cells and takes drops by the grid rules.
class VoiceGrid : public QWidget {
  Q_OBJECT
 public:
  VoiceGrid(Top& top, bool e1, int tag, int cellW, int cellH, QWidget* parent);
  int tag() const { return m_tag; }
  bool isE1() const { return m_e1; }
  // The cell under a point (clamped into the grid).
  VoiceCell cellAt(const QPoint& p) const;
  // The drop of `src` at a point (DragDrop): connects when the grid's rule accepts it.
  bool dropFrom(const VoiceCell& src, const QPoint& at);
  VoiceCell popupCell;  // of the last right-button press
  std::function<void(const QPoint& global)> onPopup;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  bool acceptFrom(const VoiceCell& src, const VoiceCell& dst) const;
  Top& m_top;
  bool m_e1;
  int m_tag, m_cw, m_ch;
  QPoint m_press;
  bool m_pressed = false;
};

// Draws the E1 timeslot or channel cell (DrawCrossConnectCell).
void DrawCrossConnectCell(QPainter& p, const VoiceImage& img, const VoiceCell& cell, const QRect& r);
// Every grid of the block is repainted.
void RepaintCrossConnectGrids();

class TF57_E1Window : public QWidget {
  Q_OBJECT
 public:
  TF57_E1Window(Top& top, int stream, QWidget* parent = nullptr);
  int stream() const { return m_stream; }
  VoiceGrid* grid = nullptr;
  QComboBox *shl = nullptr, *cod = nullptr, *crc = nullptr, *clock = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *N1 = nullptr, *N2 = nullptr, *N3 = nullptr, *N4 = nullptr;
  void showSettings(const VoiceSettings& s);
  void takeSettings(VoiceSettings& s) const;

 private:
  Top& m_top;
  int m_stream;
};

class TFormKO : public QWidget {
  Q_OBJECT
 public:
  TFormKO(Top& top, int slot, QWidget* parent = nullptr);
  int slot() const { return m_slot; }
  QGroupBox* GroupBox1 = nullptr;
  VoiceGrid* grid = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction *N1 = nullptr, *N2 = nullptr, *Setup = nullptr, *NState = nullptr;
  void refreshKind();
  // "Настроить" and "Состояние": the level dialog (slot, channel) of a ЯЮ-08 and the data sub-board window
  // (slot, page) of a МЦ-06, both modal; their items stay disabled while these are empty.
  std::function<void(int slot, int channel)> openLevels;
  std::function<void(int slot, int page)> openMz06;

 private:
  Top& m_top;
  int m_slot;
};

// The sub-board kinds the slot menus offer (the main window's and each frame's), with their codes.
struct SubBoardKindItem {
  const char* name;
  std::uint8_t code;
};
extern const std::array<SubBoardKindItem, 6> kSubBoardKindItems;

// The small frame of an occupied slot in the main window: the kind's group box, the "!" mark, the grid of its
// eight channels and the menu of kinds.
class TFrame_KO : public QWidget {
  Q_OBJECT
 public:
  TFrame_KO(Top& top, int slot, QWidget* parent);
  // How the frame shows the slot's state (SubBoardState bits, configured kind against the installed one).
  enum class Look { Normal, WriteError, Unsupported, Differs };
  void setLook(Look look, const QString& hint = {});
  // Slots 16 and 17: no menu of kinds.
  void removePopupMenu();

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QWidget* DrawGrid1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  int selectedSlot = 0;
  std::function<void()> onClick;                          // DrawGrid1Click
  std::function<void(int slot, std::uint8_t kind)> onKind;  // an item of PopupMenu1

 protected:
  void mousePressEvent(QMouseEvent*) override;

 private:
  Top& m_top;
  int m_slot;
};

class TFormErr : public QWidget {
  Q_OBJECT
 public:
  explicit TFormErr(Top& top, QWidget* parent = nullptr);
  void ShowE1Errors(const E1Errors& e);
  QStatusBar* StatusBar1 = nullptr;
  QPushButton* Button2 = nullptr;
  QLabel* time = nullptr;
  QLabel* label(const QString& name) const;

 protected:
  void closeEvent(QCloseEvent*) override;

 private:
  Top& m_top;
};

class Twnd_f57settings : public QDialog {
  Q_OBJECT
 public:
  explicit Twnd_f57settings(QWidget* parent = nullptr);
  QCheckBox* chkSyncSource = nullptr;
  QLineEdit* edtIPadrTime = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

// The synchronisation window: the eight clock choices of the block held equal to the stream windows' clock
// combos and the main window's bus combos.
class TF57_sync : public QWidget {
  Q_OBJECT
 public:
  explicit TF57_sync(QWidget* parent);
  std::array<QComboBox*, 4> streamCombos{};  // Combo1E1 .. Combo4E1
  QComboBox *Combo1ins = nullptr, *Combo2ins = nullptr, *Combo1outs = nullptr, *Combo2outs = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // Sets a combo without running its change handler (the copies from the other windows).
  static void copyIndex(QComboBox* to, int index);
};

class TF57_conf : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TF57_conf(Top& top, QWidget* parent = nullptr);
  ~TF57_conf() override;

  Top& top() { return m_top; }
  // The tree's opener (type 17).
  void openFromTree(const common::DeviceRecord& device);
  // Menu commands (the file ones take the chosen name).
  void saveToFile(const QString& path);
  void loadFromFile(const QString& path);
  void writeToBoard();
  void readFromBoard();
  void applyTemplate();
  // The main window's kind menu on a slot.
  void setSlotKind(int slot, std::uint8_t kind);
  void BuildSubBoardView(int slot);
  void RebuildSubBoardViews();
  void applyE1Shown();
  void applySubBoardsShown();
  void ShowSubBoardWindow(int slot);
  void refreshFromImage();

  // Hooks of the dialogs that come later (their menu items stay disabled while a hook is empty).
  struct Hooks {
    std::function<void(QWidget* owner)> openRs485Stat, openPppStat, openEthStat, openRadioPath, openDtmf;
    std::function<void(QWidget* owner, int page)> openStatistics;
    std::function<QString(QWidget* owner, bool save)> chooseFile;  // empty: the file dialogs
  } hooks;
  void refreshHooks();

  QStatusBar* StatusBar1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* Label_no_con = nullptr;
  QAction *menu_rd_conf = nullptr, *menu_wr_conf = nullptr, *NFileSave = nullptr, *NFileOpen = nullptr,
          *NTemplate1 = nullptr, *NSettings = nullptr, *NErrors = nullptr, *NHello = nullptr, *NLog = nullptr;
  QAction *NStatRs485 = nullptr, *NStatPpp = nullptr, *NStatEth = nullptr, *NStatRadio = nullptr,
          *NStatDtmf = nullptr, *NStatSystem = nullptr, *NStatHdlc = nullptr;
  QMenu* NDebug = nullptr;
  QPushButton *Btn_showE1 = nullptr, *Btn_ko_showall = nullptr;
  QComboBox *Combo1ins = nullptr, *Combo1outs = nullptr, *Combo2ins = nullptr, *Combo2outs = nullptr;
  QMenu* PopupMenu1 = nullptr;
  std::array<QLabel*, 18> slotLabels{};
  std::array<TFrame_KO*, 18> SubBoardFrames{};
  std::array<TF57_E1Window*, 4> e1Windows{};
  std::array<TFormKO*, 16> subWindows{};
  TFormErr* errorWindow = nullptr;
  Twnd_f57settings* settingsDialog = nullptr;
  QWidget* Tf57_sum = nullptr;
  QLabel* sumLabel = nullptr;
  TF57_sync* syncWindow = nullptr;
  bool e1Shown = false, subBoardsShown = false;
  int selectedSlot = 0;

 protected:
  void FormShow() override;
  void closeEvent(QCloseEvent*) override;

 private:
  void takeSettings();
  void showSettings();
  void onTopChanged();
  Top& m_top;
};

TF57_conf* voiceBlockWindow();
// CreateVoiceBlockWindows at start-up (the last window provided) and the tree's opener of type 17.
void ProvideVoiceBlockWindows();

}  // namespace devices::voice
