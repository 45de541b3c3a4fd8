// The output-path confinement on any path string against a scratch tree of directories,
// files and links that lead inside, outside, in circles and nowhere: a path it accepts never
// leads outside the base directory, and a path that stays inside is not refused.
#include "tool/files/confine.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"

namespace {

using quiltmark::fuzz::Check;
using quiltmark::fuzz::Fail;
namespace fs = std::filesystem;
namespace cli = quiltmark::cli;

// The tree, made once per process:
//   ROOT/base/            the base directory, and the working directory
//        sub/deep/        directories inside
//        file             a regular file
//        in_link -> sub, abs_in -> ROOT/base/sub, via_out -> ../base/sub   (lead inside)
//        up_link -> .., abs_out -> ROOT/outside, sub/back -> ../../outside (lead outside)
//        loop -> loop, dangling -> nowhere
//   ROOT/outside/secret/
//   ROOT/base_link -> base
struct Tree {
  std::string root;
  std::string realBase;

  Tree() {
    char tmpl[] = "/tmp/quiltmark-fuzz-confine-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) Fail("mkdtemp failed");
    root = tmpl;
    const fs::path r(root);
    fs::create_directories(r / "base/sub/deep");
    fs::create_directories(r / "outside/secret");
    {
      const int fd = ::open((r / "base/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ::close(fd);
    }
    const std::pair<const char*, std::string> links[] = {
        {"base/in_link", "sub"},
        {"base/abs_in", root + "/base/sub"},
        {"base/via_out", "../base/sub"},
        {"base/up_link", ".."},
        {"base/abs_out", root + "/outside"},
        {"base/sub/back", "../../outside"},
        {"base/loop", "loop"},
        {"base/dangling", "nowhere"},
        {"base_link", "base"},
    };
    for (const auto& [at, to] : links) fs::create_directory_symlink(to, r / at);
    realBase = fs::canonical(r / "base").string();
    if (::chdir(realBase.c_str()) != 0) Fail("chdir failed");
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

bool inside(const std::string& path, const std::string& base) {
  return path == base || (path.starts_with(base) && path[base.size()] == '/');
}

// Where the kernel resolves a path, every link followed, or nothing.
std::optional<std::string> kernelPath(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// The lexically shortest path, element by element: separators merged, "." dropped, ".."
// taken with the element before it (dropped at the root), no trailing separator.
std::string cleanPlainly(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  for (size_t i = 0; i < path.size();) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t start = i;
    while (i < path.size() && path[i] != '/') ++i;
    const std::string_view elem = path.substr(start, i - start);
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string fdPath(int fd) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  Check(n > 0, "cannot read where a held directory is");
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& t = tree();
  quiltmark::fuzz::Bytes in(data, size);
  const std::string bases[] = {".",      t.root + "/base", t.root + "/base_link/",
                               "sub/..", "../base",        t.root + "/base/in_link/.."};
  const std::string& base = bases[in.Byte() % std::size(bases)];
  // "@" stands for the scratch root, so that absolute paths into the tree can be written.
  std::string path;
  for (char c : in.Rest()) {
    if (c == '@') {
      path += t.root;
    } else {
      path += c;
    }
  }
  const bool hasZero = path.find('\0') != std::string::npos;

  const std::string clean = cleanPlainly(path);
  Check(cli::CleanPath(path) == clean,
        "CleanPath gives " + cli::CleanPath(path) + ", not " + clean);

  auto target = cli::confineOutputPath(base, path);
  if (target) {
    Check(inside(target->path, t.realBase),
          "an accepted path lies outside the base: " + target->path);
    if (target->dir) {
      const std::string held = fdPath(target->dir.get());
      Check(inside(held, t.realBase),
            "the directory to write into lies outside the base: " + held + " for " + path);
      Check(!target->name.empty() && target->name != "." && target->name != ".." &&
                target->name.find('/') == std::string::npos &&
                target->name.find('\0') == std::string::npos,
            "the file name is not one element");
    }
  }

  // A path whose directory the kernel finds inside the base (after the lexical clean-up
  // that the confinement makes first) is accepted, with that directory held.
  auto abs = cli::AbsPath(path);
  Check(abs.has_value(), "AbsPath failed: " + (abs ? std::string() : abs.error().Message()));
  const std::string name = cli::BasePath(*abs);
  if (!hasZero && name != "/" && *abs != t.realBase) {
    const auto dir = kernelPath(cli::DirPath(*abs) + "/.");  // a directory, not a file
    if (dir && inside(*dir, t.realBase)) {
      Check(target.has_value(), "a path inside the base was refused: " + path);
      Check(target->dir && fdPath(target->dir.get()) == *dir,
            "the directory held is not the one the path names");
    }
  }

  // Following links one by one ends where the kernel ends.
  if (!hasZero) {
    const auto walked = cli::EvalSymlinks(path);
    const auto kernel = kernelPath(*abs);
    Check(walked.has_value() == kernel.has_value(),
          "EvalSymlinks and the kernel disagree on whether " + path + " resolves");
    if (walked) Check(*walked == *kernel, "EvalSymlinks ends elsewhere than the kernel");
  }
  return 0;
}
