// Host core figures: folder scan against find(1) on the same tree, ranged reads, media answers.
//   core_bench [WORK_DIR]   (corpora are made once with make-corpus and kept in WORK_DIR)
// Prints figures only; the file cache is warm for both sides of every comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/media.h"
#include "core/read_range.h"
#include "core/scan.h"

namespace fs = std::filesystem;
using namespace tidewick::core;
using Clock = std::chrono::steady_clock;

namespace {

// Milliseconds from a steady clock, so a change of the system time during a run can't bend a
// figure.
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Wraps the text in single quotes, where the shell expands nothing. A quote inside the text closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Any status other than zero ends the whole bench with exit code 1, so a failed command never
// contributes a figure.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

// A corpus made once by make-corpus; kept while its expected.json is there.
void ensureCorpus(const std::string& dir, const std::string& arguments) {
  if (fs::exists(dir + "/expected.json")) return;
  // The environment wins over the path compiled in, and an empty variable counts as unset.
  const char* env = std::getenv("TIDEWICK_SHARED");
  const std::string shared = env && *env ? env : TIDEWICK_SHARED;
  std::printf("making %s ...\n", dir.c_str());
  std::fflush(stdout);
  // A directory without expected.json may hold half a corpus, so making starts from nothing.
  fs::remove_all(dir);
  run("python3 " + shellQuote(shared + "/tools/make-corpus") + " " + shellQuote(dir) + " " + arguments + " >/dev/null");
}

// Gives the shortest of the runs in milliseconds, since other load on the machine can only
// lengthen a run. What f returns is dropped; a lambda that needs its result must capture it.
template <class F>
double bestOf(int runs, F&& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    best = std::min(best, msSince(t));
  }
  return best;
}

void scanFigures(const std::string& tree) {
  std::size_t entries = 0;
  scanFolder(tree);  // warm the cache for both sides
  run("find " + shellQuote(tree) + " -type f -printf '%s %T@\\n' >/dev/null");
  // Taken in turns, so a busy machine weighs on both sides alike; the best of each counts.
  double scan = 1e300, scanJson = 1e300, find = 1e300;
  for (int round = 0; round < 9; ++round) {
    scan = std::min(scan, bestOf(1, [&] { entries = scanFolder(tree).value.size(); }));
    // This time includes starting a shell and the find process, while the scan runs inside this
    // process.
    find = std::min(find, bestOf(1, [&] { run("find " + shellQuote(tree) + " -type f -printf '%s %T@\\n' >/dev/null"); }));
    // Scans again and also writes the value out as text, so this figure contains the scan and is
    // not an extra on top of it.
    scanJson = std::min(scanJson, bestOf(1, [&] { (void)scanFolder(tree).value.dump(); }));
  }
  std::printf("scan_folder, %zu media files:        %8.1f ms (%.1f ms with the JSON text)\n", entries, scan, scanJson);
  std::printf("find -type f -printf '%%s %%T@', same tree: %8.1f ms\n", find);
  std::printf("scan_folder / find:                       %8.2f\n", scan / find);
}

void readFigures(const std::string& tree) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(tree))
    if (e.is_regular_file() && e.path().extension() != ".json") files.push_back(e.path());
  // Directory order is unspecified. Sorting first makes the cut to 2000 files pick the same ones
  // in each run over the same tree.
  std::sort(files.begin(), files.end());
  if (files.size() > 2000) files.resize(2000);
  constexpr std::uint64_t kLen = 512 << 10;
  std::uint64_t bytes = 0;
  // Adds up the bytes that really came back, so files shorter than 512 KiB don't inflate the MB/s
  // figures below.
  for (const auto& f : files) bytes += readRange(f, 0, kLen).bytes.size();  // warm
  const double one = bestOf(3, [&] {
    for (const auto& f : files) readRange(f, 0, kLen);
  });
  // Eight in flight, as the page keeps them while a folder loads.
  const double eight = bestOf(3, [&] {
    std::vector<std::thread> workers;
    // Worker w takes files w, w + 8, w + 16 and so on; worker 3 reads 3, 11, 19. The shares don't
    // overlap, so the threads need no lock or shared counter.
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&, w] {
        for (std::size_t i = w; i < files.size(); i += 8) readRange(files[i], 0, kLen);
      });
    // Joining inside the timed lambda counts the slowest worker and the cost of the threads, and
    // keeps the captured references valid until the last read.
    for (auto& t : workers) t.join();
  });
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("read_range 512 KiB x %zu files (%.0f MB): %8.1f ms, %.0f MB/s; 8 in flight: %.1f ms, %.0f MB/s\n",
              files.size(), mb, one, mb / (one / 1000), eight, mb / (eight / 1000));
}

void mediaFigures(const std::string& work) {
  const std::string file = work + "/media-answer.mp4";
  // An existing file is reused only at its exact size; one left short by a broken run is written
  // again.
  if (!fs::exists(file) || fs::file_size(file) != 100'000'000) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::vector<char> block(1 << 20, 'v');
    // 95 blocks of 1 MiB make 99,614,720 bytes; the resize below adds the last 385,280, which read
    // as zeros.
    for (int i = 0; i < 95; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
    fs::resize_file(file, 100'000'000);
  }
  std::string url = "/";
  // Every byte is escaped, slashes too, so /a becomes %2Fa. The unsigned type keeps bytes above
  // 127 at two hex digits, which with the percent sign and the terminator fill hex exactly.
  for (unsigned char c : file) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    url += hex;
  }
  MediaRequest request{"GET", url, {{"Range", "bytes=50000000-"}}};
  // An untimed first answer, so the cost of a first call stays out of the 50 samples.
  std::size_t size = answerMedia(request).body.size();
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    const auto t = Clock::now();
    size = answerMedia(request).body.size();
    times.push_back(msSince(t));
  }
  // Sorted, index 25 of the 50 samples is the upper of the two middle ones and the front is the
  // fastest.
  std::sort(times.begin(), times.end());
  std::printf("media range answer of %zu bytes:     %8.2f ms median, %.2f ms best\n", size, times[times.size() / 2],
              times.front());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = fs::absolute(argc > 1 ? argv[1] : "bench-corpus");
  fs::create_directories(work);
  const std::string tree = work + "/scan-20000";
  const std::string reads = work + "/reads-2000";
  // The counts add up to the 20000 in the directory name. ensureCorpus doesn't compare arguments,
  // so after changing them the old directory must be deleted or renamed to take effect.
  ensureCorpus(tree, "--photos 14000 --videos 2000 --raw 4000 --seed 7");
  ensureCorpus(reads, "--photos 2000 --videos 0 --photo-bytes 800000 --seed 8");
  std::printf("== host core (%s)\n", work.c_str());
  scanFigures(tree);
  readFigures(reads);
  mediaFigures(work);
}
