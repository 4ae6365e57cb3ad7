// The connection grid's rules, the link candidates, the page tree and the local device model texts.
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "netui/connection_view.h"

namespace {

using namespace netui;

// Numbers count within one kind in list order: the two entries of kind 2 become #1 and #2 although
// a 5 stands between them. The simulated link gets no number, and the unknown kind 9 gives an
// empty label.
TEST(ConnectionView, KindLabelsRenumberAfterADelete) {
  const std::vector<std::uint8_t> kinds = {2, 5, 2, 3, 1, 4, 9};
  EXPECT_EQ(connectionKindLabels(kinds), (std::vector<std::string>{"Ethernet #1", "Ethernet (sim)", "Ethernet #2",
                                                                   "SOCKS5 #1", "PPP #1", "COMM #1", ""}));
  const std::vector<std::uint8_t> afterDelete = {5, 2};  // the first Ethernet link deleted
  EXPECT_EQ(connectionKindLabels(afterDelete), (std::vector<std::string>{"Ethernet (sim)", "Ethernet #1"}));
}

// The enabled flag changes the image but not the buttons: state 2 gives image 4 when disabled and
// 0 when enabled, with the same buttons. States 5, 8 and 11 have no image (-1). In these rows the
// second button is on only in state 0, and the third only in states 2, 4, 6, 7 and 10.
TEST(ConnectionView, StatusImageAndButtonsPerState) {
  struct Case {
    std::uint8_t enabled, state;
    int image;
    LinkButtons buttons;
  } cases[] = {
      {0, 2, 4, {true, false, true}},  {1, 0, 2, {true, true, false}},   {1, 1, 3, {true, false, false}},
      {1, 2, 0, {true, false, true}},  {1, 3, 1, {true, false, false}},  {1, 4, 0, {true, false, true}},
      {1, 6, 0, {true, false, true}},  {1, 7, 0, {true, false, true}},   {1, 10, 0, {true, false, true}},
      {1, 5, -1, {true, false, false}}, {1, 8, -1, {true, false, false}}, {1, 11, -1, {true, false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectionStatusImage(c.enabled, c.state), c.image) << int(c.state);
    EXPECT_EQ(linkButtonsFor(1, c.state), c.buttons) << int(c.state);
  }
  EXPECT_EQ(linkButtonsFor(0, 0), LinkButtons{});
}

// Found links keep their order, eth1 is left out because it exists, and the built-in candidates
// follow at the end.
TEST(ConnectionView, CandidatesLeaveOutExistingLinksAndFollowTheKinds) {
  std::vector<net::ConnectionRecord> found(3);
  found[0].linkName = "eth0";
  found[0].kind = 2;
  found[1].linkName = "eth1";
  found[1].kind = 2;
  found[2].linkName = "dsl";
  found[2].kind = 1;
  auto exists = [](const std::string& n) { return n == "eth1"; };
  CandidateOptions o;
  auto names = [](const std::vector<net::ConnectionRecord>& v) {
    std::vector<std::string> out;
    for (const auto& r : v) out.push_back(r.linkName);
    return out;
  };
  EXPECT_EQ(names(linkCandidates(found, exists, o)), (std::vector<std::string>{"eth0", "dsl", "ETH_SIMULATE"}));
  // The options build up from call to call: the simulated link goes here, and COMM goes once
  // comExists is set.
  o.simExists = true;
  o.offerSocks5 = o.offerCom = true;
  EXPECT_EQ(names(linkCandidates(found, exists, o)), (std::vector<std::string>{"eth0", "dsl", "SOCKS5", "COMM"}));
  o.comExists = true;
  const auto c = linkCandidates(found, exists, o);
  EXPECT_EQ(names(c), (std::vector<std::string>{"eth0", "dsl", "SOCKS5"}));
  EXPECT_EQ(common::cp1251ToUtf8(c.back().text), "Подключение к SOCKS5 серверу");

  // No predicate is passed, so none of the 300 adapters is left out as existing and only the limit
  // shortens the list.
  std::vector<net::ConnectionRecord> many(300);
  for (std::size_t i = 0; i < many.size(); ++i) many[i].linkName = "if" + std::to_string(i);
  std::size_t dropped = 0;
  EXPECT_EQ(linkCandidates(many, {}, CandidateOptions{}, &dropped).size(), 255u);
  EXPECT_EQ(dropped, 46u);  // 300 adapters and the simulated candidate, 255 kept
}

// Rows are checked by their position in pageRows, so a row inserted in the middle shifts every
// index after it.
TEST(ConnectionView, PageTreeLevelsAndNeeds) {
  const auto& rows = pageRows();
  EXPECT_EQ(std::string(rows[2].panel), "pnlLocal");
  EXPECT_EQ(rows[2].need, PageNeed::OpenFrameLink);
  EXPECT_EQ(rows[3].need, PageNeed::EthernetLink);
  for (int i : {8, 10, 12, 13}) EXPECT_EQ(rows[std::size_t(i)].level, 1) << i;
  for (int i : {9, 14, 15}) EXPECT_EQ(rows[std::size_t(i)].level, 2) << i;
  for (int i : {0, 7, 11}) EXPECT_EQ(std::string(rows[std::size_t(i)].panel), "pnlBlank") << i;
  EXPECT_NE(std::string(missingLinkText(PageNeed::OpenFrameLink)).find("\"Подключить\""), std::string::npos);
}

// The last argument selects the search text (true) or the refill text (false). They agree in all
// rows but type 28, which the refill does not name.
TEST(ConnectionView, LocalDeviceModelTexts) {
  struct Case {
    std::uint16_t type, hw;
    const char* search;
    const char* refill;
  } cases[] = {
      {2, 96, " ЯХ-25", " ЯХ-25"},  {2, 97, " ЯХ-32", " ЯХ-32"},  {25, 3, " ЯУ-21", " ЯУ-21"},
      {25, 4, " ЯУ-22", " ЯУ-22"},  {25, 9, " ЯУ-???", " ЯУ-???"}, {26, 3, " ЖХ-47", " ЖХ-47"},
      {28, 0, " HV-04", " ????"},   {29, 4, " ЧЮ-51", " ЧЮ-51"},  {29, 5, " ЧЮ-???", " ЧЮ-???"},
      {35, 2, " ЯЧ-32", " ЯЧ-32"},  {39, 0, " ЯИ-08", " ЯИ-08"},  {40, 0, " ????", " ????"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localDeviceModelText(c.type, c.hw, 0, true), c.search) << c.type << "/" << c.hw;
    EXPECT_EQ(localDeviceModelText(c.type, c.hw, 0, false), c.refill) << c.type << "/" << c.hw;
  }
  // The refill text is compared with the search text itself, so this fixes the difference between
  // the two and not the wording.
  const std::string search = localDeviceModelText(18, 0x0102, 0x0101, true);
  EXPECT_EQ(localDeviceModelText(18, 0x0102, 0x0101, false), " " + search);  // the refill adds one blank
}

}  // namespace
