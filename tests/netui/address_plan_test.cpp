// The address plan rules: the address check, the address fields, the name length and the block changes of the
// device properties dialog with the duplicate rule's zone and trunk cases.
#include <gtest/gtest.h>

#include "common/NodeList.h"
#include "netui/address_plan.h"

using common::Addr4;
using common::DeviceRecord;
using namespace netui;

namespace {

// Builds node lists for the tests. Each record is allocated here and appended to the list that
// owner holds.
struct List {
  common::NodeListOwner owner;
  // An all-zero reported address means "same as addr", so a test can't ask for a reported address
  // of zero through this helper.
  DeviceRecord* add(std::uint16_t id, Addr4 addr, Addr4 reported = {}) {
    auto* r = new DeviceRecord;
    r->node_id = id;
    r->address = addr;
    r->reported_address = reported == Addr4{} ? addr : reported;
    r->name_size = 40;
    common::NodeListAppend(owner.get(), r);
    return r;
  }
  common::NodeList* get() { return owner.get(); }
};

TEST(AddressPlan, CheckNodeAddressTable) {
  struct Case {
    Addr4 addr;
    std::uint8_t expect;
  } cases[] = {
      {{1, 1, 2, 1}, 0},  {{0, 1, 2, 1}, 16}, {{1, 0, 2, 1}, 16}, {{1, 1, 0, 1}, 16}, {{1, 1, 1, 1}, 16},
      {{1, 1, 2, 0}, 16}, {{2, 1, 2, 1}, 17}, {{2, 2, 2, 1}, 0},  {{1, 5, 9, 3}, 0},  {{1, 1, 7, 1}, 16},
  };
  for (const Case& c : cases) {
    List l;
    l.add(1, {1, 1, 7, 1});  // someone else holds 1.1.7.1
    DeviceRecord* n = l.add(2, c.addr);
    // The node under test is itself in the list, so the accepted rows also show that it is not
    // taken for its own duplicate.
    EXPECT_EQ(CheckNodeAddress(l.get(), n), c.expect)
        << int(c.addr[0]) << "." << int(c.addr[1]) << "." << int(c.addr[2]) << "." << int(c.addr[3]);
  }
  EXPECT_EQ(CheckNodeAddress(nullptr, nullptr), 0);
}

TEST(AddressPlan, FieldsSpinAndNameLength) {
  EXPECT_EQ(parseAddressField("12"), 12);
  EXPECT_EQ(parseAddressField(" 7 "), 7);
  EXPECT_EQ(parseAddressField("x"), std::nullopt);  // refused, not taken as 1
  EXPECT_EQ(parseAddressField(""), std::nullopt);
  EXPECT_EQ(parseAddressField("-1"), std::nullopt);
  // This is 2^32 + 1, which would turn into a valid 1 if it were cut to 32 bits.
  EXPECT_EQ(parseAddressField("4294967297"), std::nullopt);
  EXPECT_EQ(parseAddressField("255"), 255);
  EXPECT_EQ(parseAddressField("256"), std::nullopt);  // refused, not cut to 8 bits
  EXPECT_EQ(parseAddressField("258"), std::nullopt);
  EXPECT_EQ(parseAddressField("99999999999999"), std::nullopt);
  EXPECT_EQ(spinAddressField("255", true), 255);
  EXPECT_EQ(spinAddressField("1", false), 1);
  // Unlike parsing, spinning accepts unreadable text and treats it as 1, so one step up gives 2.
  EXPECT_EQ(spinAddressField("abc", true), 2);
  EXPECT_EQ(spinAddressField("10", false), 9);
  DeviceRecord r;
  r.name_size = 40;
  // The limit is name_size minus 6, so 40 gives 34. A size of 70 would give 64 and is held at 63.
  EXPECT_EQ(maxNameLength(r), 34);
  r.name_size = 70;
  EXPECT_EQ(maxNameLength(r), 63);
  r.name_size = 3;  // (3 - 6) mod 256 = 253, still at most 63
  EXPECT_EQ(maxNameLength(r), 63);
}

// Each row breaks one rule, with nullopt standing for a field that holds no number. Neither the
// address nor the write flag may change after a refusal.
TEST(AddressPlan, RuleFailuresChangeNothing) {
  struct Case {
    std::optional<int> zone, trunk, block;
    const char* error;
  } cases[] = {
      {2, 1, 5, "Должна быть задана магистраль"}, {1, 1, 1, "Неверное значение адреса"},
      {0, 1, 5, "Неверное значение адреса"},      {1, 0, 5, "Неверное значение адреса"},
      {1, 1, 0, "Неверное значение адреса"},      {1, 1, std::nullopt, "Неверное значение адреса"},
      {std::nullopt, 1, 5, "Неверное значение адреса"},
  };
  for (const Case& c : cases) {
    List l;
    DeviceRecord* n = l.add(1, {1, 1, 2, 1});
    const BlockAddressResult r = applyBlockAddress(l.get(), *n, c.zone, c.trunk, c.block);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(n->address, (Addr4{1, 1, 2, 1}));
    EXPECT_EQ(n->write_address, 0);
  }
}

TEST(AddressPlan, DuplicateRuleZonesAndTrunks) {
  struct Case {
    const char* what;
    Addr4 other;  // another node's address (its reported address is the same)
    Addr4 third;  // one more node that sets "several zones/trunks"
    int zone, trunk, block;
    bool conflict;
  } cases[] = {
      {"single zone and trunk: compared", {1, 1, 5, 1}, {1, 1, 9, 1}, 1, 1, 5, true},
      {"single zone and trunk: free", {1, 1, 5, 1}, {1, 1, 9, 1}, 1, 1, 6, false},
      {"several zones, new zone 1: not compared", {1, 1, 5, 1}, {2, 2, 9, 1}, 1, 1, 5, false},
      {"several zones, new zone 2: compared", {2, 2, 5, 1}, {2, 2, 9, 1}, 2, 2, 5, true},
      {"several trunks, new trunk 1: not compared", {1, 1, 5, 1}, {1, 3, 9, 1}, 1, 1, 5, false},
      {"several trunks, new trunk 3: compared", {1, 3, 5, 1}, {1, 3, 9, 1}, 1, 3, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    List l;
    DeviceRecord* n = l.add(1, {1, 1, 2, 1});
    l.add(2, c.other);
    l.add(3, c.third);
    const BlockAddressResult r = applyBlockAddress(l.get(), *n, c.zone, c.trunk, c.block);
    EXPECT_EQ(r.ok, !c.conflict);
    if (c.conflict) {
      EXPECT_EQ(r.error, "Выбранный адрес уже используется");
    }
    // No record may keep a mark after the call, whether it succeeded or found a conflict.
    for (DeviceRecord* x = l.get()->first; x; x = x->next) EXPECT_EQ(x->mark, 0);
  }
}

TEST(AddressPlan, BlockMembersFollowAndTakeTheName) {
  List l;
  DeviceRecord* head = l.add(1, {1, 1, 2, 1});
  DeviceRecord* m64 = l.add(2, {1, 1, 2, 2});
  DeviceRecord* m65 = l.add(3, {1, 1, 2, 3});
  DeviceRecord* other = l.add(4, {3, 4, 5, 2});  // the block's own board is never in conflict with members
  // The slot holds the member's node_id, here that of m64. This link, not a similar address, is
  // what makes a record follow the head.
  head->peer_node[64] = 2;
  head->peer_port[64] = 1;
  head->peer_node[65] = 3;
  head->peer_port[65] = 1;
  const BlockAddressResult r = applyBlockAddress(l.get(), *head, 3, 4, 5);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(head->address, (Addr4{3, 4, 5, 1}));
  EXPECT_EQ(m64->address, (Addr4{3, 4, 5, 2}));
  EXPECT_EQ(m65->reported_address, (Addr4{3, 4, 5, 3}));
  // Bit 0 marks an address still to be written. The unrelated node must not get it.
  for (DeviceRecord* x : {head, m64, m65}) EXPECT_EQ(x->write_address & 1, 1);
  EXPECT_EQ(other->write_address, 0);

  // The 50 letters are cut to 34, the limit for a name_size of 40. With true the members take the
  // name as well.
  applyBlockName(l.get(), *head, std::string(50, 'N'), true);
  EXPECT_EQ(head->nameText(), std::string(34, 'N'));
  EXPECT_EQ(m64->nameText(), std::string(34, 'N'));
  EXPECT_EQ(m65->write_name, 1);
  applyBlockName(l.get(), *m64, "solo", false);
  EXPECT_EQ(m64->nameText(), "solo");
  EXPECT_EQ(head->nameText(), std::string(34, 'N'));
}

TEST(AddressPlan, MissingMemberStopsBeforeAnyChange) {
  List l;
  DeviceRecord* head = l.add(1, {1, 1, 2, 1});
  // No record has node_id 77. The target 1.1.3 breaks no other rule, so the missing member alone
  // causes the refusal. The head's unchanged address shows that members are looked up before
  // anything is written.
  head->peer_node[64] = 77;
  const BlockAddressResult r = applyBlockAddress(l.get(), *head, 1, 1, 3);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Узел не найден");
  EXPECT_EQ(head->address, (Addr4{1, 1, 2, 1}));
}

}  // namespace
