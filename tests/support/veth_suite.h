// A GoogleTest fixture for suites that share one veth pair, made once per suite: end A has 10.78.0.1/24 and
// MAC 02:00:00:78:00:01, end B (the peer's) MAC 02:00:00:78:00:02. Every test of the suite is skipped, with
// the reason, when the pair cannot be made (no rights).
//
//   class NodeVethTest : public testsupport::VethSuite<NodeVethTest> {
//    public:
//     static constexpr const char* kPrefix = "lkh5v";              // namespace prefix of the suite
//     static constexpr const char* kWhat = "real-peer node test";  // named in the skip message
//   };
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/netns.h"

namespace testsupport {

template <class Suite>
class VethSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pair = new VethPair(Suite::kPrefix);
    if (!s_pair->setUp("10.78.0.1/24", "02:00:00:78:00:01", "02:00:00:78:00:02", s_skip) && s_skip.empty())
      s_skip = "no rights";
  }
  static void TearDownTestSuite() {
    delete s_pair;
    s_pair = nullptr;
  }
  void SetUp() override {
    if (!s_skip.empty()) GTEST_SKIP() << Suite::kWhat << " skipped: " << s_skip;
  }

  inline static VethPair* s_pair = nullptr;
  inline static std::string s_skip;
};

}  // namespace testsupport
