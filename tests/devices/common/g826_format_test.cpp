// G.826 ratio and duration texts of both line families, from the single-precision ratio.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <utility>
#include <vector>

#include "devices/common/ratio_labels.h"

#include "devices/common/g826_format.h"
#include "devices/e1_block/qy51_state_codec.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"

namespace {

using devices::g826Ratio;

TEST(G826Format, RatiosOfBothFamilies) {
  struct Case {
    double num, den;
    const char* mantissa;  // the board's two labels
    const char* exponent;
    const char* text;      // the block's one text
  } cases[] = {
      {1, 3600, "2*10", "-4", "2*10E-4"},          // ES 0 or 1 over AS 3600
      {1, 100000, "9*10", "-6", "9*10E-6"},        // just below 10^-5 in single precision
      {10 * 0.006, 3000, "1*10", "-5", "1*10E-5"}, // BBE 10 over AS − SES 3000
      {1, 1000, "1*10", "-3", "1*10E-3"},
      {0.0023, 1, "2*10", "-3", "2*10E-3"},
      {0, 5, "< 10", "-20", "< 10E-20"},           // a zero ratio
      {1e-25, 1, "< 10", "-20", "< 10E-20"},
      {5, 0, "", "", ""},                          // no denominator: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    const auto r = g826Ratio(c.num, c.den);
    const auto l = devices::g826RatioLabels(r);
    EXPECT_EQ(l.mantissa, c.mantissa);
    EXPECT_EQ(l.exponent, c.exponent);
    EXPECT_EQ(devices::g826RatioText(r), c.text);
  }
}

TEST(G826Format, Durations) {
  EXPECT_EQ(devices::g826Duration(86400 + 3661, true), "001.01:01:01");
  EXPECT_EQ(devices::g826Duration(3661, true), "    01:01:01");
  EXPECT_EQ(devices::g826Duration(3661, false), "01:01:01");
  EXPECT_EQ(devices::g826Duration(86400 * 2, false), "002.00:00:00");
}

TEST(G826Format, BoardPairRowZeroCountsShowTheBoundOfOne) {
  devices::yq32::PairState s;
  s.state = 3;
  s.rate = 2048;
  s.lineCode = 5;
  s.elapsed = 100000;
  const auto t = devices::yq32::pairTexts(s);
  EXPECT_EQ(t.channels, "32");
  EXPECT_EQ(t.lineCode, "TCPAM-64");
  EXPECT_EQ(t.esr + " " + t.esrExp, "9*10 -6");
  s.state = 0;
  const auto idle = devices::yq32::pairTexts(s);
  EXPECT_EQ(idle.channels, " ");
  EXPECT_EQ(idle.lineCode, "");
  // AS 0: no ratios; AS equal to SES: no BBER only.
  s.uas = s.elapsed;
  EXPECT_EQ(devices::yq32::pairTexts(s).esr, "");
  s.uas = 0;
  s.ses = s.elapsed;
  const auto t2 = devices::yq32::pairTexts(s);
  EXPECT_NE(t2.esr, "");
  EXPECT_EQ(t2.bber, "");
  EXPECT_EQ(t2.bberExp, "");
}

TEST(G826Format, BlockRowByCountingMode) {
  devices::qy51::Qy51G826Counters c;
  c.total = 1000;
  c.mode = 2;  // BBE
  c.errors = 7;
  auto t = devices::qy51::g826RowTexts(c);
  EXPECT_EQ(t[5], "1*10E-3");  // ES 0 over AS 1000
  EXPECT_EQ(t[2], "7");
  EXPECT_EQ(t[3], "");
  EXPECT_EQ(t[8], "00:16:40");
  c.ses = 1000;  // AS equal to SES: BBER empty
  EXPECT_EQ(devices::qy51::g826RowTexts(c)[7], "");
  c.uas = 1000;  // AS 0: ESR and SESR empty
  t = devices::qy51::g826RowTexts(c);
  EXPECT_EQ(t[5], "");
  EXPECT_EQ(t[6], "");
  c = {};
  c.total = 10;
  c.mode = 1;
  c.errors = 3;
  t = devices::qy51::g826RowTexts(c);
  EXPECT_EQ(t[4], "3");  // CODE
  EXPECT_EQ(t[2] + t[3] + t[7], "");
}

// A ratio in two labels reads as one power of ten: the mantissa ends against the exponent, which is smaller
// and raised; a window's pairs are found by their names, whichever suffix the window gives its exponents.
TEST(G826RatioLabels, PairsReadAsOnePowerOfTen) {
  QWidget window;
  auto* grid = new QGridLayout(&window);
  const char* const kPairs[][2] = {{"ESR_1E1", "ESR_1E1_pow"}, {"lbA_ESR", "lbA_ESRpow"}, {"ESR8", "ESR8exp"}};
  std::vector<std::pair<QLabel*, QLabel*>> pairs;
  for (int r = 0; r < 3; ++r) {
    auto* m = new QLabel(QStringLiteral("2*10"), &window);
    m->setObjectName(QString::fromLatin1(kPairs[r][0]));
    auto* e = new QLabel(QStringLiteral("-4"), &window);
    e->setObjectName(QString::fromLatin1(kPairs[r][1]));
    grid->addWidget(m, r, 0);
    grid->addWidget(e, r, 1);
    pairs.emplace_back(m, e);
  }
  auto* wide = new QLabel(QStringLiteral("00:07:29 00:07:29"), &window);  // widens the mantissa column
  grid->addWidget(wide, 3, 0);
  auto* lone = new QLabel(QStringLiteral("pow"), &window);
  lone->setObjectName(QStringLiteral("pow"));  // no label of its own before the suffix: left as it is
  grid->addWidget(lone, 3, 1);
  const QFont before = lone->font();
  devices::setRatioPairLooks(window);
  devices::setRatioPairLooks(window);  // twice: the exponent made smaller once
  window.show();
  QCoreApplication::processEvents();
  for (const auto& [m, e] : pairs) {
    SCOPED_TRACE(m->objectName().toStdString());
    EXPECT_LT(QFontInfo(e->font()).pixelSize(), QFontInfo(m->font()).pixelSize());
    EXPECT_LE(QFontInfo(e->font()).pixelSize(), QFontInfo(m->font()).pixelSize() * 3 / 4 + 1);
    EXPECT_EQ(e->alignment(), Qt::AlignLeft | Qt::AlignTop);
    // The mantissa's text ends at its label's right edge, at most the grid's spacing from the exponent's text.
    const int textEnd = m->geometry().right();
    EXPECT_EQ(m->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_LE(e->geometry().left() - textEnd, grid->horizontalSpacing() + 2);
    EXPECT_GT(m->width(), m->fontMetrics().horizontalAdvance(m->text()) + 10) << "the column is wider than the text";
  }
  EXPECT_EQ(lone->font(), before);
}

}  // namespace
