// The profile's configured remote hosts: a profile without rhost.dat does not inherit the previous list.
#include "app/profile/remote_hosts_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/file_util.h"
#include "net/rhost_file.h"

namespace {

TEST(RemoteHostsProfile, LoadReplacesTheListAndSaveWritesItBack) {
  // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/rhost_profile_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string first = dir + "/a_rhost.dat", second = dir + "/b_rhost.dat";
  // One whole record of 12 bytes, with the gateway in its second four, followed by a tail of three
  // bytes: 15 in all.
  const std::vector<std::uint8_t> bytes = {172, 16, 5, 5, 172, 16, 5, 1, 255, 255, 255, 0, 1, 2, 3};
  ASSERT_TRUE(common::writeFileAtomic(first, std::span<const std::uint8_t>(bytes)));

  const std::string msg = app::LoadProfileRemoteHosts(first);
  EXPECT_NE(msg.find("3"), std::string::npos) << "the three bytes of the short tail are named";
  {
    // The block gives the lock back before the next call on the profile's list; std::mutex is not
    // recursive, so taking it twice on one thread must not happen.
    std::lock_guard<std::mutex> g(net::configuredRemoteHosts().lock);
    ASSERT_EQ(net::configuredRemoteHosts().records.size(), 1u);
    EXPECT_EQ(net::configuredRemoteHosts().records[0].gateway, (net::Ip4{172, 16, 5, 1}));
  }
  // Only the whole record was kept, so 12 bytes come back and the tail is gone.
  ASSERT_TRUE(app::SaveProfileRemoteHosts(second));
  EXPECT_EQ(common::readWholeFile(second)->size(), 12u);
  EXPECT_EQ(*common::readWholeFile(second), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12));

  // A missing file gives no message, yet it still empties the list.
  EXPECT_TRUE(app::LoadProfileRemoteHosts(dir + "/none_rhost.dat").empty());
  {
    std::lock_guard<std::mutex> g(net::configuredRemoteHosts().lock);
    EXPECT_TRUE(net::configuredRemoteHosts().records.empty()) << "no file: an empty list, not the previous one";
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
