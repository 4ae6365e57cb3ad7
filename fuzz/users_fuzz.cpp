// The users file, its backup and the key store, read from a temporary users folder through UsersDb: opening,
// listing, lookups, a login, adding and deleting an account, and the administrator record.
// Input: a flags byte (bit 0: the parts are plaintext, sealed here with the file's key so the fuzzer reaches the
// record decoder; bit 1: no users.sav; bit 2: no key store), then users.sdi, users.sav and keystore.dat
// (16-bit length first each).
#include <cstdint>
#include <string>
#include <vector>

#include "app/users/users_db.h"
#include "common/crypto.h"
#include "support/fuzz_support.h"

namespace {

const common::AesKey256 kKey = [] {
  common::AesKey256 k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(0x30 + i);
  return k;
}();
const common::AesIv kIv = [] {
  common::AesIv v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(0xA0 + i);
  return v;
}();

// Each 16-byte header and each 80-byte block encrypted on its own, as the file keeps them; a tail stays as is.
std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plain) {
  std::vector<std::uint8_t> out(plain.begin(), plain.end());
  std::size_t off = 0;
  if (out.size() >= app::kUsersHeaderSize) {
    common::AesCbcEncryptWith(kKey, kIv, out.data(), app::kUsersHeaderSize);
    off = app::kUsersHeaderSize;
  }
  for (; off + app::kUserBlockSize <= out.size(); off += app::kUserBlockSize)
    common::AesCbcEncryptWith(kKey, kIv, out.data() + off, app::kUserBlockSize);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  const auto sdi = in.part();
  const auto sav = in.part();
  const auto store = in.part();
  const std::string folder = fuzz::freshFolder("users");
  const bool plain = flags & 1;
  fuzz::writeBytes(folder + "/users.sdi", plain ? seal(sdi) : fuzz::toVector(sdi));
  if (!(flags & 2)) fuzz::writeBytes(folder + "/users.sav", plain ? seal(sav) : fuzz::toVector(sav));
  if (!(flags & 4)) fuzz::writeBytes(folder + "/keystore.dat", store);

  app::UsersDb db;
  app::UsersDbConfig cfg;
  cfg.folder = folder;
  cfg.key = kKey;
  cfg.iv = kIv;
  cfg.visitorName = "guest";
  cfg.visitorPassword = "guest";
  db.configure(cfg);
  db.notify = [](const std::string&) {};
  db.ReadAdminRecord();
  if (db.OpenUsersDb() != 1) return 0;
  std::vector<app::ListedUser> users;
  db.ListUsers(users);
  std::uint16_t level = 0;
  db.CheckUserLogin("guest", "guest", level);
  if (db.AddUser("fuzz", "secret", 1) == 1) {
    std::vector<app::ListedUser> after;
    if (!db.ListUsers(after)) std::abort();
    bool found = false;
    for (const auto& u : after) found = found || u.name == "fuzz";
    if (!found) std::abort();
    // Deleting the new account takes away that account and no other.
    if (db.DeleteUser("fuzz") != 1) std::abort();
    std::vector<app::ListedUser> back;
    if (!db.ListUsers(back) || back.size() + 1 != after.size()) std::abort();
  }
  return 0;
}
