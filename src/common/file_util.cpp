// Whole-file reads and crash-safe writes.
#include "common/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace common {

// An empty file gives an empty vector; nullopt is kept for a file that cannot be opened or read.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  struct stat st{};
  // The size is only a hint that saves reallocations; the loop below reads to the end even when
  // the file grows or reports size 0.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal cut the call short before any byte arrived, so the read is repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> data, std::string* error, unsigned mode) {
  // Builds its text from errno, so the failure paths below put errno back after close and unlink,
  // which may change it.
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  // The temporary file shares the target's folder because rename cannot move a file across file
  // systems.
  std::string tmpl = path + ".tmpXXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return fail("cannot create a temporary file for " + path);
  ::fchmod(fd, static_cast<mode_t>(mode));
  std::size_t done = 0;
  // write may take fewer bytes than asked: if 4096 of 10000 go out, the next round offers 5904
  // from offset 4096.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(name.data());
      errno = e;
      return fail("cannot write " + path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(name.data());
    errno = e;
    return fail("cannot write " + path);
  }
  // rename swaps the name in one step, so a reader opens either the old content or the new, not a
  // mixture.
  if (::rename(name.data(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(name.data());
    errno = e;
    return fail("cannot replace " + path);
  }
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& data, std::string* error, unsigned mode) {
  return writeFileAtomic(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                         error, mode);
}

bool fileExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool dirExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeDirs(const std::string& path, unsigned mode) {
  std::error_code ec;
  if (dirExists(path)) return true;
  std::filesystem::create_directories(path, ec);
  // Success is judged by the folder being there, not by ec, so one created meanwhile by another
  // process counts. A folder that existed beforehand keeps its mode.
  if (!dirExists(path)) return false;
  ::chmod(path.c_str(), static_cast<mode_t>(mode));
  return true;
}

// With ".juf", "a.b/c" becomes "a.b/c.juf", while "a/c.txt" stays as it is.
std::string withDefaultExtension(const std::string& path, const std::string& extension) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  return path.find('.', name) == std::string::npos ? path + extension : path;
}

std::string joinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace common
