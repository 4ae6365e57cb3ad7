// ARP table: adding and refreshing, the full table, aging one entry per tick, and re-asks by adapter MAC.
#include <gtest/gtest.h>

#include "net/arp_table.h"

using namespace net;

namespace {

const Mac kAdapter{0x02, 0, 0, 0, 0, 0x01};

Mac macFor(int i) { return Mac{0x02, 0x10, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)}; }
Ip4 ipFor(int i) { return Ip4{10, 1, std::uint8_t(i >> 8), std::uint8_t(i)}; }

TEST(ArpTable, AddsRefreshesAndIgnoresTheOneTooMany) {
  ArpTable t;
  t.update(ipFor(1), macFor(1), kAdapter);
  t.update(ipFor(1), macFor(2), kAdapter);  // same IP: refreshed, not added
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.lookup(ipFor(1)), macFor(2));
  EXPECT_EQ(t.entries()[0].answers, 2u);
  EXPECT_EQ(t.entries()[0].asks, 1u);
  for (int i = 2; i <= 1001; ++i) t.update(ipFor(i), macFor(i), kAdapter);
  EXPECT_EQ(t.count(), 1000);
  EXPECT_FALSE(t.lookup(ipFor(1001))) << "a full table ignores a new answer";
  EXPECT_TRUE(t.lookup(ipFor(1000)));
}

TEST(ArpTable, AgesOutOneEntryPerTickAndReusesTheFreePlace) {
  ArpTable t;
  t.update(ipFor(1), macFor(1), kAdapter);
  t.update(ipFor(2), macFor(2), kAdapter);
  int asks = 0;
  auto ask = [&](const Mac& m, const Ip4&) {
    EXPECT_EQ(m, kAdapter);
    ++asks;
    return true;
  };
  std::lock_guard<std::recursive_mutex> g(t.lock());
  for (int i = 0; i < kArpLife - 1; ++i) t.tickLocked(ask);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(asks, 2 * 3) << "re-asked every 18000 ticks";
  t.tickLocked(ask);
  EXPECT_EQ(t.count(), 1) << "at most one removal per tick";
  EXPECT_FALSE(t.lookupLocked(ipFor(1)));
  t.tickLocked(ask);
  EXPECT_EQ(t.count(), 0);
  t.update(ipFor(3), macFor(3), kAdapter);
  EXPECT_EQ(t.entries()[0].ip, ipFor(3));
}

TEST(ArpTable, AnEntryWithoutItsLinkIsNotAskedAgain) {
  ArpTable t;
  t.update(ipFor(1), macFor(1), kAdapter);
  int calls = 0;
  std::lock_guard<std::recursive_mutex> g(t.lock());
  for (int i = 0; i < 2 * kArpReask + 10; ++i)
    t.tickLocked([&](const Mac&, const Ip4&) {
      ++calls;
      return false;
    });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(t.entries()[0].asks, 1u);
}

// The walks end at the last used entry, wherever the free places lie: with the first place freed, the entry in
// the last place (beyond the count's index) is still found, refreshed in place and aged out in its turn.
TEST(ArpTable, AnEntryAfterAFreePlaceIsFoundRefreshedAndAged) {
  ArpTable t;
  std::lock_guard<std::recursive_mutex> g(t.lock());
  const auto ask = [](const Mac&, const Ip4&) { return true; };
  t.update(ipFor(1), macFor(1), kAdapter);
  for (int i = 0; i < 10; ++i) t.tickLocked(ask);
  t.update(ipFor(2), macFor(2), kAdapter);
  t.update(ipFor(3), macFor(3), kAdapter);
  for (int i = 0; i < kArpLife - 10; ++i) t.tickLocked(ask);
  ASSERT_EQ(t.count(), 2);
  ASSERT_FALSE(t.entries()[0].used);
  ASSERT_EQ(t.entries()[2].ip, ipFor(3));
  EXPECT_EQ(t.lookupLocked(ipFor(3)), macFor(3));
  t.update(ipFor(3), macFor(4), kAdapter);  // refreshed where it is, not added again
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.entries()[2].mac, macFor(4));
  EXPECT_EQ(t.entries()[2].life, kArpLife);
  for (int i = 0; i < 20 && t.count() == 2; ++i) t.tickLocked(ask);
  EXPECT_EQ(t.count(), 1) << "the entry in the middle place aged out";
  EXPECT_FALSE(t.lookupLocked(ipFor(2)));
  EXPECT_TRUE(t.lookupLocked(ipFor(3)));
  for (int i = 0; i < kArpLife; ++i) t.tickLocked(ask);
  EXPECT_EQ(t.count(), 0) << "so did the last one";
  EXPECT_FALSE(t.lookupLocked(ipFor(3)));
}

}  // namespace
