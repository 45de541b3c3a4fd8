/*
 * Loads signing keys from a file into memory and hands the text to the parser. The file is opened
 * once, and its type, permissions and size are checked on that open descriptor before any byte is
 * read. Each failure, the parser's included, comes back with the quoted path in front.
 */
#include "tool/config/signing_keys.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/quote.hpp"
#include "tool/files/unique_fd.hpp"

namespace quiltmark::cli {
namespace {

// A key file is a few lines; anything much larger is not one.
constexpr off_t kMaxKeyFileBytes = 1 << 20;

}  // namespace

Result<std::vector<SigningKey>> ReadSigningKeyFile(const std::string& path) {
  const std::string name = "signing keys " + util::Quote(path);
  auto failed = [&name](const std::string& why) { return Fail(Error(name + ": " + why)); };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return failed(std::strerror(errno));
  struct stat st {};
  // Asking the descriptor rather than the path ties the checks to the very file that is read, even
  // if the name is changed meanwhile.
  if (::fstat(fd.get(), &st) != 0) return failed(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return failed("not a regular file");
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return failed(std::string("readable by others than its owner (mode ") + mode +
                  "); chmod 600 it");
  }
  // Checked before the buffer is allocated, since the size reported here sets its length; exactly
  // 1 MiB still passes.
  if (st.st_size > kMaxKeyFileBytes) return failed("larger than 1 MiB");
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t have = 0;
  // A read may return fewer bytes than asked for, so it repeats until the buffer is full. An
  // interrupted read is retried.
  while (have < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(std::strerror(errno));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // Drops the unfilled zero bytes if the file became shorter after its size was taken.
  text.resize(have);
  auto keys = ParseSigningKeys(text);
  if (!keys) return failed(keys.error().Message());
  return keys;
}

}  // namespace quiltmark::cli
