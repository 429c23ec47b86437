// scan_folder on real trees: filters, links, hidden entries, names and times.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "core/commands.h"
#include "core/export_file.h"
#include "core/read_range.h"
#include "core/scan.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;
namespace fs = test::fs;

// Entries with the same rel overwrite each other, so the size of the map counts distinct rel
// values, not list entries.
std::map<std::string, Json> byRel(const Json& list) {
  std::map<std::string, Json> out;
  for (const auto& e : list) out[e["rel"].get<std::string>()] = e;
  return out;
}

// EXPECT is used because gtest's ASSERT macros can only return from void functions. After a
// failure the caller still gets whatever value the outcome holds.
Json scanOk(const std::string& path) {
  const Outcome o = scanFolder(path);
  EXPECT_TRUE(o.ok()) << o.error;
  return o.value;
}

TEST(ScanFolder, KeepsMediaFilesOnly) {
  TempDir dir;
  const std::string top = dir / "Trip";
  // Only the part after the last dot counts, in any letter case: "x.y.mp4" is kept for its "mp4".
  const char* kept[] = {"C0001.MP4", "IMG_0001.JpEg", "a.mov", "b.m4v", "c.jpg", "d.png", "e.heic", "f.HEIF",
                        "g.arw", "h.CR2", "i.cr3", "j.nef", "k.dng", "l.raf", "m.orf", "n.rw2", "x.y.mp4"};
  // These come close to a media name without being one. "CLIP" and "mp4" have no dot, "trailing."
  // has nothing after it, and a trailing space, a combining accent after the "4" or an accented
  // "m" makes a different extension.
  const char* dropped[] = {"clip.mp4.part", "notes.txt", "CLIP", "mp4", "trailing.", "clip.mp4 ", "clip.MP4\xcc\x81",
                           "clip.ḿp4", "clip.tiff"};
  for (const char* n : kept) test::writeFile(top + "/" + n, "k");
  for (const char* n : dropped) test::writeFile(top + "/" + n, "d");

  const auto found = byRel(scanOk(top));
  // Together with the loop below, which finds every kept name, the equal count proves that none of
  // the dropped names got in.
  EXPECT_EQ(found.size(), std::size(kept));
  for (const char* n : kept) EXPECT_TRUE(found.count(std::string("Trip/") + n)) << n;
}

TEST(ScanFolder, EntryMembersInOrder) {
  TempDir dir;
  const std::string top = dir / "Norway";
  test::writeFile(top + "/Day 2/C0042.MP4", "12345");
  // The nanoseconds are one short of a full second. Rounding to milliseconds would give
  // 1718380801000, while cutting off gives 1718380800999.
  test::setMtime(top + "/Day 2/C0042.MP4", 1718380800, 999'999'999);

  const Json list = scanOk(top);
  ASSERT_EQ(list.size(), 1u);
  const Json& e = list[0];
  std::vector<std::string> keys;
  // The members are collected in iteration order because comparing objects by key would not show a
  // change of order, yet the text produced by dump() depends on it.
  for (const auto& [k, v] : e.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "rel", "name", "size", "mtime"}));
  EXPECT_EQ(e["path"], top + "/Day 2/C0042.MP4");
  EXPECT_EQ(e["rel"], "Norway/Day 2/C0042.MP4");
  EXPECT_EQ(e["name"], "C0042.MP4");
  // The JSON library compares numbers by value, so 5 equals 5.0. The number types need checks of
  // their own, as they decide whether the text reads "5" or "5.0".
  EXPECT_TRUE(e["size"].is_number_unsigned());
  EXPECT_EQ(e["size"], 5u);
  EXPECT_TRUE(e["mtime"].is_number_float());
  EXPECT_EQ(e["mtime"].get<double>(), 1718380800999.0);  // truncated, not rounded
  EXPECT_EQ(e.dump(), R"({"path":")" + top + R"(/Day 2/C0042.MP4","rel":"Norway/Day 2/C0042.MP4","name":"C0042.MP4","size":5,"mtime":1718380800999.0})");
}

TEST(ScanFolder, TimesBefore1970AreZero) {
  TempDir dir;
  // "justbefore.jpg" lies at -1 s plus 999 ms, one millisecond before 1970, and must give 0 rather
  // than -1. "epoch.jpg" lies 1.5 ms after it and is cut to 1.
  for (const auto& [name, seconds, nanos] : std::vector<std::tuple<std::string, long long, long>>{
           {"old.jpg", -86400LL * 365 * 100, 0}, {"justbefore.jpg", -1, 999'000'000}, {"epoch.jpg", 0, 1'500'000}}) {
    test::writeFile(dir / name, "x");
    test::setMtime(dir / name, seconds, nanos);
  }
  const auto found = byRel(scanOk(dir.str()));
  // rel begins with the name of the scanned folder, which here is the temp folder's own generated
  // name.
  const std::string top = fs::path(dir.str()).filename();
  EXPECT_EQ(found.at(top + "/old.jpg")["mtime"].get<double>(), 0.0);
  EXPECT_EQ(found.at(top + "/justbefore.jpg")["mtime"].get<double>(), 0.0);
  EXPECT_EQ(found.at(top + "/epoch.jpg")["mtime"].get<double>(), 1.0);
}

TEST(ScanFolder, LinksBelowTheStartAreNeitherEnteredNorListed) {
  TempDir dir;
  test::writeFile(dir / "elsewhere/v1.mp4", "x");
  test::writeFile(dir / "elsewhere/v2.mp4", "x");
  test::writeFile(dir / "Trip/own.mp4", "x");
  // Both links point outside Trip, so v1.mp4 or linked.mp4 could only show up if the scan had
  // followed or listed a link.
  fs::create_directory_symlink(dir / "elsewhere", dir / "Trip/linked-folder");
  fs::create_symlink(dir / "elsewhere/v1.mp4", dir / "Trip/linked.mp4");

  const auto found = byRel(scanOk(dir / "Trip"));
  EXPECT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.count("Trip/own.mp4"));

  // The start itself may be a link: it is entered, and named as given.
  fs::create_directory_symlink(dir / "elsewhere", dir / "Via");
  // The paths keep the link's name and are not resolved to "elsewhere".
  const auto viaLink = byRel(scanOk(dir / "Via"));
  EXPECT_EQ(viaLink.size(), 2u);
  EXPECT_EQ(viaLink.at("Via/v1.mp4")["path"], dir / "Via/v1.mp4");
}

TEST(ScanFolder, HiddenEntriesAreSkippedWithTheirContents) {
  TempDir dir;
  const std::string top = dir / ".footage";  // a hidden start is still walked
  test::writeFile(top + "/.DS_Store", "x");
  // This name has a media extension, so only its leading dot keeps it out. In the same way,
  // "deep/v.mp4" below is left out only because a folder above it is hidden.
  test::writeFile(top + "/._C0001.MP4", "x");
  test::writeFile(top + "/.thumbnails/t1.jpg", "x");
  test::writeFile(top + "/.hidden/deep/v.mp4", "x");
  test::writeFile(top + "/C0001.MP4", "x");
  const auto found = byRel(scanOk(top));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.count(".footage/C0001.MP4"));
}

TEST(ScanFolder, OnlyHiddenOrNoMediaGivesAnEmptyList) {
  TempDir dir;
  test::writeFile(dir / "a/.x.mp4", "x");
  test::writeFile(dir / "a/readme.txt", "x");
  // The result must be an empty array. A JSON null would not compare equal to it.
  EXPECT_EQ(scanOk(dir / "a"), Json::array());
}

TEST(ScanFolder, InvalidUtf8NamesAreReplaced) {
  TempDir dir;
  // The bytes E9 and FF are not valid UTF-8 where they stand. Each becomes one U+FFFD, the bytes
  // EF BF BD, in name, rel and path alike.
  test::writeFile(dir / "T/caf\xe9/clip\xff.mp4", "x");
  const Json list = scanOk(dir / "T");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "clip\xEF\xBF\xBD.mp4");
  EXPECT_EQ(list[0]["rel"], "T/caf\xEF\xBF\xBD/clip\xEF\xBF\xBD.mp4");
  EXPECT_EQ(list[0]["path"], dir / "T/caf\xEF\xBF\xBD/clip\xEF\xBF\xBD.mp4");
  // dump() throws on invalid UTF-8 by default, so one unreplaced byte would make the whole list
  // impossible to send as text.
  EXPECT_NO_THROW(list.dump());
}

// The listed path, U+FFFD and all, still reaches the file for reading and exporting; an
// export folder below a folder with such a name goes into that folder, not a new one.
TEST(ScanFolder, ReplacedNamesStillLeadToTheirFiles) {
  TempDir dir;
  test::writeFile(dir / "T/caf\xe9/clip\xff.mp4", "bytes");
  test::writeFile(dir / "T/caf\xe9/clip\xfe.mp4", "other");  // the same text: the first listed wins
  fs::create_directories(dir / "out\xe9");
  const Json list = scanOk(dir / "T");
  ASSERT_EQ(list.size(), 2u);
  // Both files are listed under the same text, and the order of listing is up to the file system.
  // The test therefore accepts either content, then requires the export to pick the same file as
  // the read did.
  const std::string path = list[0]["path"];
  const Outcome read = readRange(path, 0, 100);
  ASSERT_TRUE(read.ok()) << read.error;
  const std::string got(read.bytes.begin(), read.bytes.end());
  EXPECT_TRUE(got == "bytes" || got == "other");

  const std::string outText = dir / "out\xEF\xBF\xBD";
  // The folder part of the target is matched to the existing "out\xe9". The new file's name
  // matches nothing yet, so it is written with U+FFFD as its real bytes, which is how it is read
  // back below.
  const Outcome o = exportFile(path, outText + "/Post 01", "01_clip\xEF\xBF\xBD.mp4", "copy");
  ASSERT_EQ(o.value, "copied") << o.error;
  EXPECT_EQ(test::readFile(dir / "out\xe9/Post 01/01_clip\xEF\xBF\xBD.mp4"), got);
  EXPECT_FALSE(fs::exists(outText));

  // Nothing by that text and nothing to match: the system's own answer.
  EXPECT_EQ(readRange(dir / "T/nowhere\xEF\xBF\xBD/x.mp4", 0, 1).error, "No such file or directory (os error 2)");
}

TEST(ScanFolder, DepthFirstInListingOrder) {
  TempDir dir;
  for (const char* sub : {"A", "B", "C"})
    for (int i = 0; i < 4; ++i) test::writeFile(dir / ("T/" + std::string(sub) + "/f" + std::to_string(i) + ".jpg"), "x");
  for (int i = 0; i < 4; ++i) test::writeFile(dir / ("T/top" + std::to_string(i) + ".jpg"), "x");
  test::writeFile(dir / "T/A/deeper/z.jpg", "x");

  const Json list = scanOk(dir / "T");
  // Three folders of 4 files, 4 files at the top and the one in "deeper" make 17.
  ASSERT_EQ(list.size(), 17u);
  // Each sub-folder's files come as one run, right where the folder was met.
  std::vector<std::string> order;
  // The group is the first folder below T. "T/A/f0.jpg" has its next slash at index 3, so one
  // character from index 2 gives "A", and "T/A/deeper/z.jpg" gives "A" too. "T/top0.jpg" has no
  // further slash and gives an empty group. Only a change of group is recorded, so a folder whose
  // files come in one run appears once.
  for (const auto& e : list) {
    const std::string rel = e["rel"];
    const std::string group = rel.substr(2, rel.find('/', 2) == std::string::npos ? 0 : rel.find('/', 2) - 2);
    if (order.empty() || order.back() != group) order.push_back(group);
  }
  // The empty group may come up several times, as top-level files can be listed between folders. A
  // named folder that comes up twice was split.
  std::map<std::string, int> seen;
  for (const auto& g : order)
    if (!g.empty()) EXPECT_EQ(++seen[g], 1) << "folder " << g << " split up";
  EXPECT_EQ(seen.size(), 3u);

  // And the order of the top folder's own files is the file system's.
  std::vector<std::string> listed, scanned;
  // The folder is listed again directly and has not changed since the scan, so both listings
  // should agree. A scan that sorted its names would fail here.
  for (const auto& entry : fs::directory_iterator(dir / "T"))
    if (entry.is_regular_file()) listed.push_back(entry.path().filename());
  for (const auto& e : list)
    if (std::string(e["rel"]).find('/', 2) == std::string::npos) scanned.push_back(e["name"]);
  EXPECT_EQ(scanned, listed);
}

TEST(ScanFolder, FolderNamesAndSeparators) {
  TempDir dir;
  test::writeFile(dir / "Trip/x/a.mp4", "x");
  test::writeFile(dir / "Trip/y/a.mp4", "x");

  const auto trailing = byRel(scanOk(dir / "Trip/"));
  ASSERT_EQ(trailing.size(), 2u);  // same names, different folders
  EXPECT_EQ(trailing.at("Trip/x/a.mp4")["path"], dir / "Trip/x/a.mp4");  // separator not doubled
  EXPECT_EQ(trailing.at("Trip/y/a.mp4")["path"], dir / "Trip/y/a.mp4");

  // Trailing slashes and a final "." are ignored, so "/media/card/." is still "card". A path that
  // leaves no usable last name, such as "/" or "/a/..", falls back to "Footage". A backslash is an
  // ordinary character in a name.
  const std::pair<const char*, const char*> names[] = {
      {"/", "Footage"}, {"//", "Footage"}, {"", "Footage"}, {".", "Footage"}, {"/a/..", "Footage"},
      {"/media/card/", "card"}, {"/media/card/.", "card"}, {"rel/dir", "dir"}, {"/a/b\\c", "b\\c"},
      {"/x/Tromsø", "Tromsø"}};
  for (const auto& [path, name] : names) EXPECT_EQ(folderName(path), name) << path;
}

TEST(ScanFolder, NotAFolder) {
  TempDir dir;
  test::writeFile(dir / "file.mp4", "x");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // The last path holds a NUL after "/tmp". Cut off at the NUL it would name a real folder, so it
  // must be refused as a whole.
  for (const std::string& path : {dir / "file.mp4", dir / "missing", dir / "dangling", std::string(""),
                                  std::string("/tmp\0", 5)}) {
    const Outcome o = scanFolder(path);
    ASSERT_EQ(o.kind, Outcome::Kind::Error) << path;
    EXPECT_EQ(o.error, "That isn't a folder. Choose or drop a folder of footage.");
  }
}

// Runs `scan` as an ordinary user (root reads every folder): in a child that gives up root.
std::string scanAsUser(const std::string& path) {
  // A test run without root is already bound by the permission bits and can scan in its own
  // process.
  if (::geteuid() != 0) return scanOk(path).dump();
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  // Giving up root cannot be undone, so it happens in a child, and the test process keeps the
  // rights it needs for the rest of the run.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group has to change first: once the user id is no longer root, the process may not
    // change its group this way.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const Outcome o = scanFolder(path);
    const std::string text = o.ok() ? o.value.dump() : "error: " + o.error;
    if (::write(pipeFds[1], text.data(), text.size()) < 0) ::_exit(3);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  // Reading ends when no write end is left open, which is why the parent closes its own copy
  // first. The pipe is emptied before waitpid because a child with more output than the pipe can
  // hold would block in write while the parent waited for it to exit.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

TEST(ScanFolder, UnreadableSubFoldersAreLeftOut) {
  TempDir dir("/tmp");  // a place every user can reach
  test::writeFile(dir / "T/locked/v.mp4", "x");
  test::writeFile(dir / "T/open/v.mp4", "x");
  // User 65534 must be able to pass through every folder down to T/open. The files are written
  // before the modes change, and "locked" then loses all its permissions.
  for (const std::string& p : {dir.str(), dir / "T", dir / "T/open"}) ::chmod(p.c_str(), 0755);
  ::chmod((dir / "T/locked").c_str(), 0);

  // With exceptions turned off, text that is not JSON, such as "error: ...", gives a discarded
  // value. The check below then fails and shows the text.
  const Json list = Json::parse(scanAsUser(dir / "T"), nullptr, false);
  ASSERT_TRUE(list.is_array()) << scanAsUser(dir / "T");
  const auto found = byRel(list);
  EXPECT_EQ(found.size(), 1u);
  EXPECT_TRUE(found.count("T/open/v.mp4"));

  // A starting folder that is there but cannot be listed: an empty list, not "not a folder".
  EXPECT_EQ(scanAsUser(dir / "T/locked"), "[]");
}

TEST(ScanFolder, Fixtures) {
  const char* env = std::getenv("TIDEWICK_SHARED");
  // A non-empty environment variable wins over the path of the same name set when the tests were
  // built.
  const std::string media = std::string(env && *env ? env : TIDEWICK_SHARED) + "/fixtures/media";
  if (!fs::is_directory(media)) GTEST_SKIP() << "no fixtures at " << media;
  const Json list = scanOk(media);
  EXPECT_GT(list.size(), 10u);
  for (const auto& e : list) {
    EXPECT_EQ(std::string(e["rel"]).rfind("media/", 0), 0u);
    // Opening the listed path again shows that path and size belong to the same file.
    EXPECT_EQ(e["size"].get<std::uint64_t>(), fs::file_size(std::string(e["path"])));
    EXPECT_TRUE(hasMediaExtension(std::string(e["name"])));
  }
}

}  // namespace
}  // namespace tidewick::core
