// The ЧЮ-51 editor's grid logic without a window: selections and marks, the drop of cells, ranges and whole
// streams, reserve pairs, and the redundancy parameters' accept/refuse values.
#include <gtest/gtest.h>

#include <memory>

#include "devices/e1_block/qy51_redundancy.h"
#include "devices/e1_block/qy51_selection.h"

using namespace devices::qy51;

namespace {

class Qy51EditorModel : public ::testing::Test {
 protected:
  std::unique_ptr<Qy51ConfigImage> img = std::make_unique<Qy51ConfigImage>();
  Qy51Selection sel{*img};
  std::string text(int c, int r) { return fillConfigGrid(*img, 4).at(c, r); }
  void link(int e1, int t1, int e2, int t2) { ASSERT_TRUE(img->connect(e1, t1, e2, t2)); }
};

TEST_F(Qy51EditorModel, RangeDropConnectsOneToOneAndStopsAtTheLastTimeslot) {
  sel.leftClickData(2, 5);           // 2/4
  sel.shiftClick(2, 10);             // .. 2/9
  EXPECT_EQ(sel.range.top, 5);
  EXPECT_EQ(sel.range.bottom, 10);
  EXPECT_EQ(sel.mark(2, 7), kMarkRange);
  EXPECT_EQ(sel.curRow, 5);
  EXPECT_EQ(sel.rangeCells().size(), 6u);
  ASSERT_TRUE(sel.leftClickData(2, 5));  // the range survives a click on its top
  EXPECT_FALSE(sel.range.empty());
  const auto changed = sel.drop(2, 5, 7, 31);  // onto 7/30
  EXPECT_EQ(changed.size(), 4u);
  EXPECT_EQ(text(2, 5), " 7/30");
  EXPECT_EQ(text(7, 31), " 2/4");
  EXPECT_EQ(text(2, 6), " 7/31");
  EXPECT_EQ(text(7, 32), " 2/5");
  EXPECT_EQ(text(2, 7), "");
  EXPECT_EQ(sel.mark(7, 31), kMarkLinked);
  EXPECT_TRUE(sel.range.empty());
}

TEST_F(Qy51EditorModel, HeaderDropJoinsWholeStreamsAndReleasesOldPartners) {
  img->cell(3, 4) = {0x0002};           // conference member: skipped
  img->dsMask[4] = 1u << 9;             // 5/9 reserved for the dispatcher network: skipped
  link(5, 16, 8, 16);                   // 8/16 is released
  img->general.vsk(8) = 16;
  link(3, 20, 9, 1);                    // 9/1 is released
  sel.leftClickHeader(3);
  EXPECT_EQ(sel.mark(3, 0), kMarkHeader);
  EXPECT_EQ(sel.mark(9, 2), kMarkHeader);  // the partner of 3/20 highlighted
  EXPECT_FALSE(sel.dragOver(3, 0, 5, 7));  // a header goes onto a header only
  EXPECT_FALSE(sel.dragOver(3, 0, 3, 33));
  EXPECT_TRUE(sel.dragOver(3, 0, 5, 33));
  sel.drop(3, 0, 5, 33);
  for (int t = 1; t < 32; ++t) {
    if (t == 4 || t == 9) continue;
    EXPECT_EQ(img->cell(3, t)[1], sourceWord(5, t)) << t;
    EXPECT_EQ(img->cell(5, t)[1], sourceWord(3, t)) << t;
  }
  EXPECT_EQ(img->cell(3, 4)[0], 0x0002);
  EXPECT_EQ(img->cell(5, 9)[0], 0);
  EXPECT_EQ(img->cell(8, 16)[0], 0);
  EXPECT_EQ(img->general.vsk(8), 0);
  EXPECT_EQ(img->cell(9, 1)[0], 0);
}

TEST_F(Qy51EditorModel, DragRulesAndCtrlSelection) {
  img->cell(4, 3) = {0x0005};
  img->phoneMask[5] = 1u << 6;
  img->general.reserve(7) = 2;
  img->general.reserve(2) = 0x80 | 7;
  struct Case {
    int sc, sr, c, r;
    bool ok;
  } cases[] = {
      {1, 5, 1, 5, false},   // itself
      {1, 5, 1, 1, false},   // TS0
      {1, 5, 4, 4, false},   // conference member
      {1, 5, 6, 7, false},   // telephone set over E1 on the target timeslot
      {6, 7, 1, 5, false},   // ... on the source timeslot
      {1, 5, 7, 9, false},   // reserve stream
      {1, 5, 17, 9, false},  // timeslot column
      {1, 5, 3, 0, false},   // a data cell onto a header
      {1, 5, 3, 9, true},
  };
  for (const Case& c : cases) EXPECT_EQ(sel.dragOver(c.sc, c.sr, c.c, c.r), c.ok) << c.sc << "/" << c.sr << "->" << c.c << "/" << c.r;
  EXPECT_FALSE(sel.leftClickData(4, 4));  // members do not drag
  EXPECT_FALSE(sel.leftClickData(7, 4));  // nor reserve streams

  sel.clearAll();
  sel.leftClickData(1, 3);
  sel.ctrlClick(2, 8);
  sel.ctrlClick(5, 9);
  EXPECT_EQ(sel.mark(1, 3), kMarkCtrl);
  EXPECT_EQ(sel.mark(2, 8), kMarkCtrl);
  EXPECT_EQ(sel.mark(5, 9), kMarkCtrl);
  EXPECT_EQ(sel.rangeOrCtrlCells().size(), 3u);
  sel.ctrlClick(5, 9);  // toggles off
  EXPECT_EQ(sel.mark(5, 9), 0);
  sel.ctrlClick(7, 2);  // nothing in a reserve stream
  EXPECT_EQ(sel.mark(7, 2), 0);
  // A right click on a Ctrl cell keeps the selection; elsewhere it is dropped.
  sel.rightClickData(2, 8);
  EXPECT_EQ(sel.rangeOrCtrlCells().size(), 2u);
  sel.rightClickData(3, 3);
  EXPECT_EQ(sel.mark(1, 3), 0);
  EXPECT_EQ(sel.rangeOrCtrlCells().size(), 1u);
}

TEST_F(Qy51EditorModel, LinkedCellsOfConferencesPartnersAndDsReservations) {
  img->cell(1, 2) = {0x0003};
  img->cell(9, 9) = {0x0003};
  link(4, 4, 6, 6);
  img->dsMask[10] = (1u << 3) | (1u << 7);
  img->dsMask[12] = 1u << 1;
  sel.leftClickData(1, 3);
  EXPECT_EQ(sel.mark(9, 10), kMarkLinked);
  sel.leftClickData(4, 5);
  EXPECT_EQ(sel.mark(9, 10), 0);
  EXPECT_EQ(sel.mark(6, 7), kMarkLinked);
  sel.leftClickData(11, 4);
  EXPECT_EQ(sel.mark(11, 8), kMarkLinked);
  EXPECT_EQ(sel.mark(13, 2), kMarkLinked);
}

TEST_F(Qy51EditorModel, DsReservationReleasesPartnersAndTheirMarks) {
  link(1, 5, 2, 5);
  link(3, 7, 4, 7);
  link(5, 9, 6, 9);
  sel.leftClickData(3, 8);
  sel.ctrlClick(1, 6);  // 3/7 and 1/5 Ctrl-selected, 1/5's partner 2/5 highlighted
  ASSERT_EQ(sel.mark(2, 6), kMarkLinked);
  sel.rightClickData(1, 6);
  const auto cells = sel.rangeOrCtrlCells();
  ASSERT_EQ(cells.size(), 2u);
  sel.reserveDs(cells);
  for (auto [e, t] : {std::pair{1, 5}, {3, 7}}) {
    EXPECT_TRUE((img->dsMask[std::size_t(e - 1)] >> t) & 1) << e;
    EXPECT_EQ(text(e, t + 1), "  ДС") << e;
    EXPECT_EQ(sel.mark(e, t + 1), 0) << e;
  }
  // The released partners are empty and lose their highlight with their contents.
  EXPECT_EQ(img->cell(2, 5), Qy51Cell{});
  EXPECT_EQ(img->cell(4, 7), Qy51Cell{});
  EXPECT_EQ(text(2, 6), "");
  EXPECT_EQ(sel.mark(2, 6), 0);

  // A partner that is Ctrl-selected itself keeps its mark while its partner is reserved, then takes its own
  // turn; other actions clear a released partner's mark in any case.
  sel.setMark(6, 10, kMarkCtrl);
  sel.clearPartnerMark(5, 9, true);
  EXPECT_EQ(sel.mark(6, 10), kMarkCtrl);
  sel.clearPartnerMark(5, 9, false);
  EXPECT_EQ(sel.mark(6, 10), 0);
  sel.setMark(5, 10, kMarkCtrl);
  sel.setMark(6, 10, kMarkCtrl);
  sel.reserveDs({{5, 10}, {6, 10}});
  EXPECT_TRUE((img->dsMask[4] >> 9) & 1);
  EXPECT_TRUE((img->dsMask[5] >> 9) & 1);
  EXPECT_EQ(sel.mark(6, 10), 0);
  // A conference member is left as it is.
  img->cell(7, 3) = {0x0002};
  sel.reserveDs({{7, 4}});
  EXPECT_EQ(img->dsMask[6], 0u);
}

TEST_F(Qy51EditorModel, ReservePairsCreateMoveAndRemove) {
  ASSERT_TRUE(img->makeReserve(6, 3));
  EXPECT_EQ(img->general.reserve(6), 3);
  EXPECT_EQ(img->general.reserve(3), 0x80 | 6);
  EXPECT_EQ(img->general.pairMain(0), 3);
  EXPECT_EQ(img->general.criteria(0), 227);
  EXPECT_EQ(img->general.almTime(0), 30);
  EXPECT_EQ(img->general.esr(0), 1600);
  EXPECT_EQ(img->general.sesr(0), 1600);
  EXPECT_EQ(text(6, 2), "  3R");
  EXPECT_EQ(text(6, 32), "  3R");
  // Moving the reserve to another working stream frees the old pair first.
  ASSERT_TRUE(img->makeReserve(6, 4));
  EXPECT_EQ(img->general.reserve(3), 0);
  EXPECT_EQ(img->general.pairMain(0), 4);
  EXPECT_EQ(img->reserveCount(), 1);
  img->cell(6, 5) = {0x8000};  // whatever the mirroring left
  img->general.vsk(6) = 16;
  img->toggleCrc4(6);
  img->general.sync(6) = 6;
  img->dropReserve(6);
  EXPECT_EQ(img->general.reserve(6), 0);
  EXPECT_EQ(img->general.reserve(4), 0);
  EXPECT_FALSE(img->anyPair());
  EXPECT_EQ(img->cell(6, 5)[0], 0);
  EXPECT_EQ(img->general.vsk(6), 0);
  EXPECT_FALSE(img->general.crc4On(6));
  EXPECT_EQ(img->general.sync(6), 0);
  // Five pairs at most.
  for (int e = 1; e <= 5; ++e) ASSERT_TRUE(img->makeReserve(e + 10, e));
  EXPECT_FALSE(img->makeReserve(16, 6));
  EXPECT_EQ(img->reserveCount(), 5);
  // The line code of a group of four changes together.
  img->setAmi(6, true);
  for (int e = 5; e <= 8; ++e) EXPECT_TRUE(img->general.ami(e));
  EXPECT_FALSE(img->general.ami(4));
  EXPECT_FALSE(img->general.ami(9));
}

TEST_F(Qy51EditorModel, RedundancyValuesAcceptedAndRefused) {
  img->makeReserve(9, 2);  // slot 0
  img->makeReserve(12, 5); // slot 1
  img->general.pairMain(0) = 0;  // slot 0 freed, slot 1 left: the list has one entry
  EXPECT_EQ(pairSlots(img->general), (std::vector<int>{1}));
  EXPECT_EQ(pairEntry(img->general, 1, 1), " 1: 5E1 -> 12E1");
  RedundancyPair shown = showPair(img->general, 1);
  EXPECT_EQ(shown.almTime, "300");
  EXPECT_EQ(shown.esr, "8.0E-02");
  EXPECT_EQ(shown.sesr, "4.0E-03");
  EXPECT_TRUE(shown.workMain);
  struct Case {
    const char *alm, *esr, *sesr;
    const char* refusal;  // nullptr: accepted
    int almField, esrField, sesrField;
  } cases[] = {
      {"605", "8.0E-02", "4.4E-03", nullptr, 60, 1600, 1760},
      {"300", "4.6E-05", "2.5E-06", nullptr, 30, 1, 1},
      {"300", "4.6E-03", "4.6E-03", "Значение должно быть не больше 4.0E-03", 0, 0, 0},
      {"300", "4.4E-05", "4.0E-03", "Значение должно быть не меньше 5.0E-05", 0, 0, 0},
      {"300", "9.0E-02", "4.0E-03", "Значение должно быть не больше 8.0E-02", 0, 0, 0},
      {"300", "abc", "4.0E-03", "Неверный фомат записи\nФомат: X.XE-XX", 0, 0, 0},
      {"300", "8.0E-02", "1.0E-07", "Значение должно быть не меньше 2.5E-06", 0, 0, 0},
      {"50", "8.0E-02", "4.0E-03", "Значение должно быть не меньше 100", 0, 0, 0},
      {"x", "8.0E-02", "4.0E-03", "Значение должно быть не меньше 100", 0, 0, 0},
      {"600001", "8.0E-02", "4.0E-03", "Значение должно быть не больше 600000", 0, 0, 0},
  };
  for (const Case& c : cases) {
    Qy51GeneralBlock g = img->general;
    RedundancyPair p = showPair(g, 1);
    const Qy51GeneralBlock before = g;
    p.almTime = c.alm;
    p.esr = c.esr;
    p.sesr = c.sesr;
    p.workMain = false;
    p.workReserve = true;
    const auto refused = applyPair(g, 1, p);
    if (c.refusal) {
      ASSERT_TRUE(refused) << c.alm << " " << c.esr << " " << c.sesr;
      EXPECT_EQ(refused->text, c.refusal);
      EXPECT_EQ(g.b, before.b) << "a refused field leaves the pair as it was";
    } else {
      ASSERT_FALSE(refused) << refused->text;
      EXPECT_EQ(g.almTime(1), c.almField);
      EXPECT_EQ(g.esr(1), c.esrField);
      EXPECT_EQ(g.sesr(1), c.sesrField);
      EXPECT_EQ(g.reserve(5), 12);          // the main is now the standby
      EXPECT_EQ(g.reserve(12), 0x80 | 5);  // and the reserve works
    }
  }
  // The reserve chosen as working also clears the not-accepted bit of both.
  img->general.reserve(12) |= 0x40;
  RedundancyPair p = showPair(img->general, 1);
  p.workMain = false;
  p.workReserve = true;
  ASSERT_FALSE(applyPair(img->general, 1, p));
  EXPECT_EQ(img->general.reserve(12), 0x80 | 5);
  EXPECT_EQ(stepAlmTime("300", 10), "310");
  EXPECT_EQ(stepAlmTime("100", -10), "100");
  EXPECT_EQ(stepAlmTime("?", 10), "100");
}

}  // namespace
