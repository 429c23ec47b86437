// export_file's link mode on real file systems, each made in an image file and mounted through a
// loop device: a clone where the file system can clone, a hard link where it can't.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ostream>
#include <memory>
#include <vector>

#include "core/export_file.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Runs a shell command; its exit status, with what it printed in `output`.
int run(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file system of one kind in a sparse image file, mounted on a fresh folder and unmounted at
// the end. `ok` is false, with the system's reason in `why`, where it can't be made or mounted.
struct LoopDisk {
  TempDir dir;
  std::string mountPoint;
  bool ok = false;
  std::string why;

  LoopDisk(const std::string& mkfs, const std::string& sizeMb) : mountPoint(dir / "mnt") {
    const std::string image = dir / "disk.img";
    fs::create_directory(mountPoint);
    std::string out;
    if (run("truncate -s " + sizeMb + "M '" + image + "'", out) != 0) {
      why = out;
      return;
    }
    if (run(mkfs + " '" + image + "'", out) != 0) {
      why = mkfs + ": " + out;
      return;
    }
    if (run("mount -o loop '" + image + "' '" + mountPoint + "'", out) != 0) {
      why = "mount: " + out;
      return;
    }
    ok = true;
  }
  ~LoopDisk() {
    std::string out;
    if (ok) run("umount '" + mountPoint + "'", out);
  }
  std::string operator/(const std::string& rel) const { return mountPoint + "/" + rel; }
};

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// True when every extent of the file is shared with another file (a clone takes no space).
bool allExtentsShared(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr unsigned kMax = 64;
  std::vector<char> buffer(sizeof(struct fiemap) + kMax * sizeof(struct fiemap_extent));
  auto* map = reinterpret_cast<struct fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kMax;
  const bool read = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
  ::close(fd);
  if (!read || map->fm_mapped_extents == 0) return false;
  for (unsigned i = 0; i < map->fm_mapped_extents; ++i)
    if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)) return false;
  return true;
}

// Writes over the start of the file in place, as an editing app that saves into it does.
void editInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

struct Kind {
  const char* name;
  const char* mkfs;
  const char* sizeMb;
  const char* linkResult;  // what link mode makes on it
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

class ExportOnFileSystem : public ::testing::TestWithParam<Kind> {};

TEST_P(ExportOnFileSystem, LinkModeClonesWhereItCanElseHardLinks) {
  const Kind kind = GetParam();
  LoopDisk disk(kind.mkfs, kind.sizeMb);
  if (!disk.ok) GTEST_SKIP() << "no " << kind.name << " here: " << disk.why;
  const std::string src = disk / "Trip/C0001.MP4";
  const std::string original = test::patterned(3 << 20);
  test::writeFile(src, original);
  ::chmod(src.c_str(), 0640);
  test::setMtime(src, 1'600'000'000, 123'456'789);

  const Outcome o = exportFile(src, disk / "Export/Post 01", "01_C0001.MP4", "link");
  ASSERT_EQ(o.value, std::string(kind.linkResult)) << o.error;
  const std::string out = disk / "Export/Post 01/01_C0001.MP4";
  EXPECT_EQ(test::readFile(out), original);
  const auto s = statOf(src), t = statOf(out);
  if (std::string(kind.linkResult) == "linked") {
    EXPECT_EQ(t.st_ino, s.st_ino);
    return;
  }
  // A clone: a file of its own that takes no space of its own, with the source's bits and time.
  EXPECT_NE(t.st_ino, s.st_ino);
  EXPECT_EQ(s.st_nlink, 1u);
  EXPECT_TRUE(allExtentsShared(out)) << "the export's data is not shared with the footage";
  EXPECT_EQ(t.st_mode & 07777, 0640u);
  EXPECT_EQ(t.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(t.st_mtim.tv_nsec, 123'456'789);
  // An app saving into the export never reaches the footage.
  editInPlace(out, "edited");
  EXPECT_EQ(test::readFile(src), original);
  EXPECT_EQ(statOf(src).st_mtim.tv_sec, 1'600'000'000);
  // Exported again: the edited clone is replaced by a fresh one.
  ASSERT_EQ(exportFile(src, disk / "Export/Post 01", "01_C0001.MP4", "link").value, "cloned");
  EXPECT_EQ(test::readFile(out), original);
  // Copy mode still makes a file of its own.
  ASSERT_EQ(exportFile(src, disk / "Copy", "a.mp4", "copy").value, "copied");
  editInPlace(disk / "Copy/a.mp4", "edited");
  EXPECT_EQ(test::readFile(src), original);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExportOnFileSystem,
    ::testing::Values(Kind{"Btrfs", "mkfs.btrfs -q", "200", "cloned"}, Kind{"XFS", "mkfs.xfs -q -m reflink=1", "320", "cloned"},
                      Kind{"XFS without reflink", "mkfs.xfs -q -m reflink=0", "320", "linked"},
                      Kind{"ext4", "mkfs.ext4 -q", "64", "linked"}),
    [](const ::testing::TestParamInfo<Kind>& info) {
      std::string n;
      for (const char* c = info.param.name; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

// A clone can't cross file systems, nor can a link: the file is copied.
TEST(ExportClone, FromAnotherFileSystemCopies) {
  LoopDisk disk("mkfs.btrfs -q", "200");
  if (!disk.ok) GTEST_SKIP() << "no Btrfs here: " << disk.why;
  TempDir dir;
  test::writeFile(dir / "clip.mp4", "frames");
  const Outcome o = exportFile(dir / "clip.mp4", disk / "out", "clip.mp4", "link");
  ASSERT_EQ(o.value, "copied") << o.error;
  EXPECT_EQ(test::readFile(disk / "out/clip.mp4"), "frames");
}

}  // namespace
}  // namespace tidewick::core
