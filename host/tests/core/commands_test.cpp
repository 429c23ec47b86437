// The command table: names, weights and the argument texts the page sees.
#include <gtest/gtest.h>

#include "core/commands.h"
#include "temp_dir.h"

namespace tidewick::core {
namespace {

using test::TempDir;

// commandWeight returns an optional, so comparing it with a Weight also proves that the name is
// known: an empty optional equals neither weight.
TEST(CommandTable, NamesAndWeights) {
  for (const char* heavy : {"scan_folder", "read_range", "read_heads", "export_file"})
    EXPECT_EQ(commandWeight(heavy), Weight::Heavy) << heavy;
  for (const char* small : {"write_text", "make_dir", "open_folder", "path_exists", "test_log"})
    EXPECT_EQ(commandWeight(small), Weight::Small) << small;
  // Names match exactly. A capital letter, a trailing space or an empty name gives no weight at
  // all, not a default one.
  for (const char* unknown : {"", "Scan_folder", "READ_RANGE", "scan_folder ", "delete_file"})
    EXPECT_FALSE(commandWeight(unknown).has_value()) << unknown;
}

// The refusal repeats the name as it was given, so the empty name leaves two spaces in a row:
// "Command  not found".
TEST(CommandTable, UnknownNameIsRefused) {
  for (const char* name : {"delete_file", "Path_Exists", ""}) {
    const Outcome o = invoke(name, Json::object());
    ASSERT_EQ(o.kind, Outcome::Kind::Error);
    EXPECT_EQ(o.error, std::string("Command ") + name + " not found");
  }
}

// One refused call: `error` is compared as a whole, so a change to any word, quote or backtick in
// a message has to be made here too.
struct BadArgs {
  const char* command;
  Json args;
  const char* error;
};

// Arguments are checked in a fixed order and the first bad one is reported: with path 7 and start
// -1, the text is about `path`. Keys are case-sensitive, so `Path` and `destdir` count as missing.
// A null value is a wrong type, while null in place of the whole argument object reads as an empty
// one. For read_heads, a len of 16777216 is still accepted, as the row with 17 paths shows by
// failing on the count instead; one more is refused.
TEST(CommandTable, BadArgumentsGiveTheBridgeTexts) {
  const BadArgs cases[] = {
      {"path_exists", Json::object(), "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"test_log", Json::object(), "invalid args `msg` for command `test_log`: command test_log missing required key msg"},
      {"test_log", {{"msg", 5}}, "invalid args `msg` for command `test_log`: invalid type: integer `5`, expected a string"},
      {"make_dir", {{"path", nullptr}}, "invalid args `path` for command `make_dir`: invalid type: null, expected a string"},
      {"open_folder", {{"path", true}}, "invalid args `path` for command `open_folder`: invalid type: boolean `true`, expected a string"},
      {"scan_folder", {{"path", Json::array()}}, "invalid args `path` for command `scan_folder`: invalid type: sequence, expected a string"},
      {"scan_folder", {{"Path", "/"}}, "invalid args `path` for command `scan_folder`: command scan_folder missing required key path"},
      {"write_text", {{"path", "/x"}}, "invalid args `contents` for command `write_text`: command write_text missing required key contents"},
      {"write_text", {{"path", "/x"}, {"contents", Json::object()}}, "invalid args `contents` for command `write_text`: invalid type: map, expected a string"},
      {"read_range", {{"path", "/x"}, {"start", -1}, {"len", 1}}, "invalid args `start` for command `read_range`: invalid value: integer `-1`, expected a whole number of at least 0"},
      {"read_range", {{"path", "/x"}, {"start", 1.5}, {"len", 1}}, "invalid args `start` for command `read_range`: invalid type: floating point `1.5`, expected a whole number of at least 0"},
      {"read_range", {{"path", "/x"}, {"start", 0}, {"len", "10"}}, "invalid args `len` for command `read_range`: invalid type: string \"10\", expected a whole number of at least 0"},
      {"read_range", {{"path", "/x"}, {"start", 0}, {"len", nullptr}}, "invalid args `len` for command `read_range`: invalid type: null, expected a whole number of at least 0"},
      {"read_range", {{"path", "/x"}, {"start", 0}}, "invalid args `len` for command `read_range`: command read_range missing required key len"},
      // 2^64 no longer fits: JSON gives it as a float.
      {"read_range", Json::parse(R"({"path":"/x","start":18446744073709551616,"len":1})"), "invalid args `start` for command `read_range`: invalid type: floating point `1.8446744073709552e+19`, expected a whole number of at least 0"},
      {"read_range", {{"path", 7}, {"start", -1}}, "invalid args `path` for command `read_range`: invalid type: integer `7`, expected a string"},
      {"export_file", {{"src", "/a"}, {"destdir", "/b"}, {"name", "c"}, {"mode", "copy"}}, "invalid args `destDir` for command `export_file`: command export_file missing required key destDir"},
      {"export_file", {{"src", "/a"}, {"destDir", "/b"}, {"name", "c"}}, "invalid args `mode` for command `export_file`: command export_file missing required key mode"},
      {"path_exists", nullptr, "invalid args `path` for command `path_exists`: command path_exists missing required key path"},
      {"read_heads", {{"paths", "/x"}, {"len", 1}}, "invalid args `paths` for command `read_heads`: invalid type: string \"/x\", expected a sequence of strings"},
      {"read_heads", {{"paths", {"/x", 3}}, {"len", 1}}, "invalid args `paths` for command `read_heads`: invalid type: integer `3` at position 1, expected a string"},
      {"read_heads", {{"paths", {"/x"}}}, "invalid args `len` for command `read_heads`: command read_heads missing required key len"},
      {"read_heads", {{"paths", {"/x"}}, {"len", 16777217}}, "invalid args `len` for command `read_heads`: invalid value: integer `16777217`, expected a whole number of at most 16777216"},
      {"read_heads", {{"paths", Json::array({"/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h", "/i", "/j", "/k", "/l", "/m", "/n", "/o", "/p", "/q"})}, {"len", 16777216}}, "invalid args `paths` for command `read_heads`: invalid length 17, expected at most 16 paths of 16777216 bytes"},
  };
  for (const auto& c : cases) {
    const Outcome o = invoke(c.command, c.args);
    // A row that is not refused ends the test here, and the streamed command and arguments tell
    // which row it was. A wrong text below only marks the test as failed, and the remaining rows
    // still run.
    ASSERT_EQ(o.kind, Outcome::Kind::Error) << c.command << " " << c.args.dump();
    EXPECT_EQ(o.error, c.error);
  }
}

// Arguments as the page sends them, in their JSON text: the same texts, and one of its own for
// text that is not JSON.
TEST(CommandTable, ArgumentTextIsReadBeforeTheCommand) {
  EXPECT_EQ(invokeText("read_range", "{\"path\":", {}).error,
            "invalid args for command `read_range`: the arguments are not JSON");
  // Empty text is a parse error, not a call without arguments; that has to be sent as `{}`, which
  // reaches the check for missing keys below.
  EXPECT_EQ(invokeText("path_exists", "", {}).error,
            "invalid args for command `path_exists`: the arguments are not JSON");
  EXPECT_EQ(invokeText("path_exists", "{}", {}).error,
            "invalid args `path` for command `path_exists`: command path_exists missing required key path");
  // Parsing comes before the name lookup: an unknown command with broken JSON is told about the
  // JSON, not that `nope` was not found.
  EXPECT_EQ(invokeText("nope", "{", {}).error, "invalid args for command `nope`: the arguments are not JSON");
  const Outcome ok = invokeText("path_exists", "{\"path\":\"/\"}", {});
  ASSERT_EQ(ok.kind, Outcome::Kind::Value);
  EXPECT_EQ(ok.value, Json(true));
}

// One accepted call first shows that commands do write into this folder, so finding it empty after
// the refused ones means something.
TEST(CommandTable, RefusedCallsChangeNothing) {
  TempDir dir;
  const std::string target = dir / "out";
  // The exact key `path` is the one used, even with `Path` beside it.
  invoke("make_dir", {{"path", target}, {"extra", 1}, {"Path", target}});  // fine: extra keys ignored
  ASSERT_TRUE(test::fs::is_directory(target));
  // Removed again so that whatever is left at the end can only come from the refused calls.
  test::fs::remove(target);

  // The parent folder `a` does not exist either, so a command that prepared the path before
  // checking `contents` would leave it behind.
  invoke("write_text", {{"path", dir / "a/b.txt"}, {"contents", 3}});
  // Refused for the missing `destDir`, before the absent source file can matter.
  invoke("export_file", {{"src", dir / "none"}, {"destdir", dir / "x"}, {"name", "c"}, {"mode", "copy"}});
  invoke("make_dir", {{"path", nullptr}});
  EXPECT_TRUE(test::fs::is_empty(dir.str()));
}

// The largest 64-bit length, 2^64 - 1, is accepted and means "to the end of the file". Adding it
// to start 1 in 64 bits would wrap to 0, so a plain start + len cannot serve as the end of the
// range; the three-byte file must still give its last two bytes.
TEST(CommandTable, WholeNumbersUpToTheTop) {
  TempDir dir;
  test::writeFile(dir / "f", "abc");
  Json args = Json::parse(R"({"start":1,"len":18446744073709551615})");
  // Set after parsing, so the folder's path needs no JSON escaping.
  args["path"] = dir / "f";
  const Outcome top = invoke("read_range", args);
  ASSERT_EQ(top.kind, Outcome::Kind::Bytes) << top.error;
  EXPECT_EQ(std::string(top.bytes.begin(), top.bytes.end()), "bc");
}

// Each command answers in its own JSON form: a boolean for path_exists, null for test_log, which
// has nothing to report, and an array for scan_folder.
TEST(CommandTable, ResultsKeepTheirForm) {
  TempDir dir;
  EXPECT_EQ(invoke("path_exists", {{"path", dir.str()}}).value, true);
  EXPECT_EQ(invoke("test_log", {{"msg", "hello"}}).value, nullptr);
  const Outcome scan = invoke("scan_folder", {{"path", dir.str()}});
  ASSERT_TRUE(scan.ok());
  // An empty folder gives an empty array, which is not equal to null.
  EXPECT_EQ(scan.value, Json::array());
}

TEST(CommandTable, OpenFolderGoesThroughThePlatform) {
  std::string asked;
  Platform platform;
  platform.openFolder = [&](const std::string& p) -> std::optional<std::string> {
    asked = p;
    return std::nullopt;
  };
  EXPECT_EQ(invoke("open_folder", {{"path", "/tmp/a b"}}, platform).value, nullptr);
  // The space arrives as it was sent, neither quoted nor escaped.
  EXPECT_EQ(asked, "/tmp/a b");

  platform.openFolder = [](const std::string&) -> std::optional<std::string> {
    return "No such file or directory (os error 2)";
  };
  // The platform's text is passed on unchanged, without the "invalid args" wording that refused
  // arguments get.
  EXPECT_EQ(invoke("open_folder", {{"path", "/x"}}, platform).error, "No such file or directory (os error 2)");
  EXPECT_FALSE(invoke("open_folder", {{"path", "/x"}}).ok());  // no shell to ask
}

}  // namespace
}  // namespace tidewick::core
