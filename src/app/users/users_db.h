// The users file "users/users.sdi" with its backup "users.sav", and the administrator record in the key
// store: 80-byte AES-256-CBC blocks, each restarted from the machine initialisation vector, CRC-16 per record.
// Plain code without windows; the windows and the start-up step are in users_ui.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "common/crypto.h"

namespace app {

inline constexpr std::uint32_t kUsersMagic = 0x3DA34721;
inline constexpr std::size_t kUsersHeaderSize = 16;
inline constexpr std::size_t kUserRecordSize = 74;  // covered by the CRC up to byte 71, CRC at 72
inline constexpr std::size_t kUserBlockSize = 80;   // record + 6 padding bytes, encrypted together
inline constexpr const char* kAdministratorName = "administrator";
inline constexpr const char* kAdminValueName = "Data";
// Slot numbers are kept at the file's width; a record stores its slot in 16 bits, so a file of more slots than
// that cannot be addressed and is refused.
using UserSlot = std::uint32_t;
inline constexpr std::size_t kMaxUserSlots = 65536;
static_assert(kUsersHeaderSize % common::kAesBlockSize == 0 && kUserBlockSize % common::kAesBlockSize == 0);
static_assert(kUserRecordSize <= kUserBlockSize);

// One account; name and password are UTF-8 here and Windows-1251 in the file (each at most 31 bytes).
struct UserRecord {
  std::uint16_t flags = 0;  // bit 0: the slot holds an account
  std::uint16_t level = 0;
  std::uint16_t slot = 0;
  std::string name;
  std::string password;
  bool inUse() const { return (flags & 1) != 0; }
};

// Record <-> plaintext block (74 record bytes, CRC at 72, then 6 zero padding bytes).
std::array<std::uint8_t, kUserBlockSize> EncodeUserRecord(const UserRecord& r);
// Nothing when the CRC does not match; `raw` still gets the decoded fields when given.
std::optional<UserRecord> DecodeUserRecord(common::ByteSpan block, UserRecord* raw = nullptr);
// Stores the CRC-16 (initial 0xFFFF) of bytes 0..71 at offset 72.
void UserRecordSetCrc(std::uint8_t* record74);
// The 16-byte header plaintext: magic, u16 0, CRC of bytes 0..5, 8 zero bytes.
std::array<std::uint8_t, kUsersHeaderSize> UsersHeaderPlain();

// Result code texts of the users-file operations.
std::string UsersDbErrorText(int code);

// MD5 over the BIOS identification bytes (platform::BiosIdentityBytes).
common::AesIv BuildMachineIv(const std::string& dmiFolder = "/sys/class/dmi/id");

struct UsersDbConfig {
  std::string folder;  // the "users" folder
  common::AesKey256 key{};
  common::AesIv iv{};
  std::string visitorName;
  std::string visitorPassword;
};

// One entry of the listing.
struct ListedUser {
  UserSlot slot = 0;
  std::string name;
  std::uint16_t level = 0;
};

enum class AdminRecordState { Ok, Missing, Unreadable };

class UsersDb {
 public:
  void configure(UsersDbConfig cfg);
  const UsersDbConfig& config() const { return m_cfg; }
  std::string sdiPath() const;
  std::string savPath() const;

  // Messages for the operator (files moved aside, damaged slots, failed backups); never carries a password.
  std::function<void(const std::string& text)> notify;

  // 1 ready; -3 it had to be created and could not be (or kept failing its header check); 0 it cannot be
  // read after that. A file whose header fails is moved aside under a dated name, never deleted.
  int OpenUsersDb();
  // 1 read and checked; 0 no such slot; -7 no file; -6 short header; -5 header CRC; -9 record CRC;
  // -13 more slots than can be addressed.
  int ReadUserRecord(UserSlot n, UserRecord& out);
  // 1 found; 0 not found; -1 a read error (header, or a damaged slot that carries this very name).
  // Damaged slots are passed over, each reported once.
  int FindUserByName(const std::string& name, UserSlot& slot);
  // 1 a free slot; 0 none (slot = number of slots); -1 a read error. Damaged slots are never taken.
  int FindFreeUserSlot(UserSlot& slot);
  // 1 added; -11 exists; -1 / -9 read errors; -7 open; -8 write; -14 no free slot (the table is full).
  int AddUser(const std::string& name, const std::string& password, std::uint8_t level);
  // 1 deleted; -9 read error; -10 not found; -7 open; -8 write.
  int DeleteUser(const std::string& name);
  // Rewrites slot `slot` with a new name, password and level, keeping its flags. 1 done; -11 the new name
  // belongs to another account; -9 read error; -7 open; -8 write.
  int UpdateUser(UserSlot slot, const std::string& name, const std::string& password, std::uint16_t level);
  // The accounts in use, slot order; damaged slots are passed over (reported once each). False on a header
  // or file error.
  bool ListUsers(std::vector<ListedUser>& out);
  // The users-file part of the login: 1 with the account's level; -9 read error; -12 wrong name or password.
  int CheckUserLogin(const std::string& name, const std::string& password, std::uint16_t& level);

  // Administrator record in the key store of the users folder.
  AdminRecordState ReadAdminRecord();
  bool WriteAdminRecord(const std::string& password, std::string* error = nullptr);
  bool EraseAdminRecord();
  // Moves a key store that cannot be parsed aside (dated name). Returns the new path or empty.
  std::string MoveKeyStoreAside();
  bool HasAdminPassword() const { return m_adminKnown; }
  bool IsAdminPassword(const std::string& password) const;

  // Moves users.sdi and users.sav (those present) aside under dated names; returns the new paths.
  std::vector<std::string> MoveUsersFilesAside();
  // Copies users.sdi to users.sav (0600, same file time). False with `error`; reported through notify.
  bool CopyToBackup(std::string* error = nullptr);
  // Slots reported as damaged so far (each reported once).
  const std::vector<UserSlot>& reportedBadSlots() const { return m_badReported; }

 private:
  struct Snapshot {
    int status = 1;  // 1 or a read error code
    std::vector<std::uint8_t> bytes;
    std::size_t slotCount() const { return bytes.size() < kUsersHeaderSize ? 0 : (bytes.size() - kUsersHeaderSize) / kUserBlockSize; }
  };
  Snapshot load() const;
  int slotOf(const Snapshot& s, std::size_t n, UserRecord& out, UserRecord* raw = nullptr) const;
  bool headerOk(const std::vector<std::uint8_t>& bytes) const;
  std::array<std::uint8_t, kUserBlockSize> sealBlock(const UserRecord& r) const;
  int writeSlot(Snapshot& s, std::size_t n, const UserRecord& r);
  void reportBad(UserSlot slot);
  std::string moveAside(const std::string& path) const;
  void say(const std::string& text) const;

  UsersDbConfig m_cfg;
  std::string m_adminPassword;
  bool m_adminKnown = false;
  std::vector<UserSlot> m_badReported;
  mutable bool m_tooManyReported = false;
};

// The program's users database (configured by the start-up step).
UsersDb& usersDb();

}  // namespace app
