// The Windows shell (tidewick.exe) driven by the stand-in web view in place of WebView2Loader.dll:
// the page from resources, bridge calls and their answers, byte and media answers, refused
// origins, and the message for a machine without the WebView2 runtime (with the stand-in and
// with the SDK's real loader, which finds no runtime under wine).
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "temp_dir.h"
#include "win/desktop.h"

namespace tidewick::win {
namespace {

using Json = nlohmann::json;
using test::TempDir;
namespace fs = test::fs;

// No slash at the end: the addresses below add their own, and the token's position is worked out
// from this length.
const std::string kApp = "https://tidewick.localhost";

// The folder of the test program, where tidewick.exe, WebView2Loader.dll and the standin folder
// are expected. The returned length leaves out the closing zero.
fs::path here() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

// The body of a failed read is compared with this text byte for byte, so the trimmed line end and
// the "(os error N)" suffix both count.
std::string systemText(DWORD code) {
  wchar_t buffer[1024];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                             1024, nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  char out[4096];
  const int m = ::WideCharToMultiByte(CP_UTF8, 0, buffer, int(n), out, sizeof out, nullptr, nullptr);
  return std::string(out, std::size_t(m)) + " (os error " + std::to_string(code) + ")";
}

// Collects six bits per character and emits a byte once eight are there. For "TWFu", T (19) and W
// (22) give 1238 with 12 bits; shifting off the spare 4 leaves 77, "M". The next two characters
// give "a" and "n".
std::string unbase64(const std::string& text) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52
          : c == '+' ? 62 : c == '/' ? 63 : -1;
    // Padding and line breaks are skipped. "QQ==" gives one byte, "A", and its four left-over bits
    // are dropped.
    if (v < 0) continue;
    // Old bits are never cleared: they move up and out of the unsigned value, whose overflow is
    // well defined, and the mask below keeps just the lowest eight after the shift.
    buffer = buffer << 6 | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// "Name: value\r\n..." as a list of pairs, in order.
std::vector<std::pair<std::string, std::string>> headersOf(const Json& step) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string text = step.value("headers", "");
  std::size_t at = 0;
  while (at < text.size()) {
    // With no line end left, end is npos and substr takes the rest of the text; the loop then
    // stops after this line. A text that does end in a line break leaves the loop through its
    // condition, without an empty last entry.
    const std::size_t end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const std::size_t colon = line.find(": ");
    // Split at the first ": ", so a value may contain colons itself. Lines without one are left
    // out.
    if (colon != std::string::npos) out.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// A copy of the app with `loader` as its WebView2Loader.dll, run to its end.
struct AppRun {
  DWORD exitCode = 0;
  // Null when the app wrote no record, and a discarded value when the record isn't valid JSON.
  // Neither is an object, but just the first counts as null.
  Json record;
  std::vector<Json> dialogs;
};

// env is a copy, so the three variables added below don't reach the caller; they also win over
// entries of the same name.
AppRun runApp(const TempDir& dir, const fs::path& loader, const Json& plan, std::map<std::wstring, std::wstring> env = {}) {
  const fs::path app = fs::path(dir.str()) / "app";
  fs::create_directories(app);
  fs::copy_file(here() / "tidewick.exe", app / "tidewick.exe", fs::copy_options::overwrite_existing);
  fs::copy_file(loader, app / "WebView2Loader.dll", fs::copy_options::overwrite_existing);
  const fs::path planFile = app / "plan.json", recordFile = app / "record.json", log = app / "dialogs.log";
  std::ofstream(planFile) << plan.dump();
  // The same folder may serve several runs. A record or log left from the last one would otherwise
  // be taken for the result of this one.
  fs::remove(recordFile);
  fs::remove(log);
  env[L"TIDEWICK_STANDIN_PLAN"] = planFile.wstring();
  env[L"TIDEWICK_STANDIN_RECORD"] = recordFile.wstring();
  env[L"TIDEWICK_DIALOG_LOG"] = log.wstring();
  // Set in the test's own process because CreateProcessW gets no environment block, and the child
  // then inherits this one.
  for (const auto& [name, value] : env) ::SetEnvironmentVariableW(name.c_str(), value.c_str());

  // Quoted because the path may contain spaces. CreateProcessW may write into its command line, so
  // it needs this modifiable string and not a literal.
  std::wstring line = L"\"" + (app / "tidewick.exe").wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  AppRun run;
  const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        app.wstring().c_str(), &startup, &process);
  // The child has its own copy by now. Left in place, TIDEWICK_STANDIN_NO_RUNTIME from one run
  // would carry over into the next. The variables are removed, not set back to earlier values.
  for (const auto& [name, value] : env) ::SetEnvironmentVariableW(name.c_str(), nullptr);
  if (!started) {
    ADD_FAILURE() << "could not start the app: " << ::GetLastError();
    return run;
  }
  if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.hProcess, 99);
    // The test is marked as failed but goes on, so that whatever record and dialogs were written
    // can still be collected.
    ADD_FAILURE() << "the app did not end";
  }
  ::GetExitCodeProcess(process.hProcess, &run.exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (fs::exists(recordFile)) run.record = Json::parse(std::ifstream(recordFile), nullptr, false);
  std::ifstream lines(log);
  // The log holds one JSON value per line, in the order the dialogs came up. A broken line becomes
  // a discarded value instead of an exception.
  for (std::string l; std::getline(lines, l);) run.dialogs.push_back(Json::parse(l, nullptr, false));
  return run;
}

// The call travels as text inside the plan, the way a page would post it, so it is JSON encoded
// within JSON.
Json message(const std::string& source, const Json& call, bool reply = true) {
  return {{"message", {{"source", source}, {"text", call.dump()}, {"reply", reply}}}};
}

Json invokeCall(int id, const std::string& command, const Json& args) {
  // args is encoded once more on its own, so after message() it is JSON text inside JSON text.
  return {{"kind", "invoke"}, {"id", id}, {"command", command}, {"args", args.dump()}};
}

Json request(const std::string& method, const std::string& uri, const Json& headers = Json::object(),
             const std::string& body = "") {
  return {{"request", {{"method", method}, {"uri", uri}, {"headers", headers}, {"body", body}}}};
}

// Leaves the same characters alone as JavaScript's encodeURIComponent and writes each other byte
// as % and two hex digits: "C:\a b" becomes "C%3A%5Ca%20b".
std::string encoded(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum must not get a negative value and c >> 4 has to stay within 0 to 15
  // as an index into hex.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TEST(WindowsShell, DrivenByTheStandIn) {
  TempDir dir;
  const std::string media = dir / "media";
  std::string clip(1000, '\0');
  // The pattern repeats after 251 bytes, not after 256 or a round number, so a read from an offset
  // that is wrong by such an amount shows up.
  for (std::size_t i = 0; i < clip.size(); ++i) clip[i] = char(i % 251);
  test::writeFile(media + "\\clip.mp4", clip);
  const std::string clipPath = media + "\\clip.mp4";
  const std::string evil = "https://evil.example";
  const Json origin = {{"Origin", kApp}};

  // Order matters: the answers are checked by position, and the page load comes first, so the
  // first step here is s[1] below. A step added in the middle moves all the checks after it.
  // {base} and {mediaBase} stand for addresses with the run's token, which isn't known yet.
  Json steps = Json::array({
      message(kApp + "/index.html", invokeCall(1, "path_exists", {{"path", media}})),
      message(kApp + "/index.html", invokeCall(2, "scan_folder", {{"path", media}})),
      message(kApp + "/index.html", invokeCall(3, "nope", Json::object())),
      message(kApp + "/index.html", invokeCall(4, "export_file", {{"src", clipPath}, {"destdir", dir / "out"}})),
      // Another origin reaches nothing, and hears nothing back.
      message(evil + "/", invokeCall(5, "make_dir", {{"path", dir / "evil"}}), false),
      request("POST", "{base}cmd/read_range", origin, Json{{"path", clipPath}, {"start", 2}, {"len", 5}}.dump()),
      request("POST", "{base}cmd/read_range", origin, Json{{"path", dir / "gone.mp4"}, {"start", 0}, {"len", 5}}.dump()),
      request("POST", "{base}cmd/read_range", {{"Origin", evil}}, Json{{"path", clipPath}, {"start", 0}, {"len", 5}}.dump()),
      request("POST", kApp + "/cmd/read_range", origin, Json{{"path", clipPath}, {"start", 0}, {"len", 5}}.dump()),
      request("GET", "{mediaBase}" + encoded(clipPath), {{"range", "bytes=100-199"}}),
      request("GET", "{mediaBase}" + encoded(clipPath)),
      request("GET", "https://media.localhost/0123456789abcdef0123456789abcdef/" + encoded(clipPath)),
      request("GET", "{mediaBase}" + encoded(dir / "missing.mp4")),
      {{"navigate", {{"uri", evil + "/"}, {"user", false}}}},
      message(kApp + "/index.html", {{"kind", "message"}, {"id", 6}, {"text", "Replace the plan?"}, {"okCancel", true}}),
      message(kApp + "/index.html", {{"kind", "pickFolder"}, {"id", 7}, {"title", "Choose footage"}}),
      // The page's own confirm becomes a system box; one from elsewhere is dismissed.
      {{"dialog", {{"uri", kApp + "/index.html"}, {"kind", "confirm"}, {"message", "Clear the plan?"}}}},
      {{"dialog", {{"uri", evil + "/"}, {"kind", "alert"}, {"message", "hello"}}}},
  });
  const AppRun run = runApp(dir, here() / "standin" / "webview2-standin.dll", {{"steps", steps}},
                         {{L"TIDEWICK_DIALOG_PICK", L"D:\\Trips\\Norway"}});
  const Json& r = run.record;
  ASSERT_TRUE(r.is_object()) << "no record";
  EXPECT_EQ(run.exitCode, 0u);
  // The default is true, so a record without this field fails as well.
  EXPECT_FALSE(r.value("timedOut", true));

  // Start-up: the window, the data folder, the bridge before the page, the page's address.
  EXPECT_EQ(r["windowTitle"], "Tidewick");
  EXPECT_EQ(r["windowIcon"], true);
  EXPECT_TRUE(r["browserFolder"].is_null());
  EXPECT_TRUE(r["userDataFolder"].get<std::string>().ends_with("\\app.tidewick.desktop\\WebView2"));
  ASSERT_EQ(r["scripts"].size(), 1u);
  EXPECT_NE(r["scripts"][0].get<std::string>().find("tidewickHost"), std::string::npos);
  EXPECT_EQ(r["scriptsBeforeNavigation"], 1);
  EXPECT_EQ(r["navigations"], Json::array({kApp + "/index.html"}));
  EXPECT_EQ(r["settings"]["defaultScriptDialogs"], false);  // alert and confirm are the system's
  EXPECT_EQ(r["visible"], true);
  // The base is the origin, a slash and then the token: skip the origin's length plus one and take
  // 32 characters. Media addresses must carry the same token.
  const std::string token = r["bridgeConfig"]["base"].get<std::string>().substr(kApp.size() + 1, 32);
  EXPECT_EQ(r["bridgeConfig"]["mediaBase"], "https://media.localhost/" + token + "/");

  const Json& s = r["steps"];
  // One entry for each step plus the page load at s[0]. The indexes below rely on this, hence
  // ASSERT.
  ASSERT_EQ(s.size(), steps.size() + 1) << s.dump();

  // The page, from the executable's resources.
  EXPECT_EQ(s[0]["status"], 200);
  EXPECT_EQ(headersOf(s[0]).at(0), (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
  // Binary mode, or Windows would turn CR LF into LF and the comparison with the resource would
  // fail.
  std::ifstream page(TIDEWICK_PAGE_FILE, std::ios::binary);
  const std::string pageBytes((std::istreambuf_iterator<char>(page)), {});
  // Without this, a page file that can't be opened would match an empty answer.
  ASSERT_FALSE(pageBytes.empty());
  // A plain comparison inside EXPECT_TRUE keeps both whole pages out of the failure output.
  EXPECT_TRUE(unbase64(s[0]["body"]) == pageBytes);

  // Bridge calls and their JSON answers, on the page's channel.
  const std::string channel = r["bridgeConfig"]["channel"];
  EXPECT_EQ(s[1]["reply"], (Json{{channel, "reply"}, {"id", 1}, {"ok", true}, {"value", true}}));
  const Json& scan = s[2]["reply"]["value"];
  ASSERT_EQ(scan.size(), 1u) << s[2].dump();
  EXPECT_EQ(scan[0]["path"], clipPath);
  EXPECT_EQ(scan[0]["rel"], "media/clip.mp4");
  EXPECT_EQ(scan[0]["size"], 1000);
  EXPECT_EQ(s[3]["reply"]["ok"], false);
  EXPECT_EQ(s[3]["reply"]["error"], "Command nope not found");
  // The step sent "destdir" in lower case. Argument names are case-sensitive, so the key counts as
  // missing.
  EXPECT_EQ(s[4]["reply"]["error"],
            "invalid args `destDir` for command `export_file`: command export_file missing required key destDir");
  EXPECT_EQ(s[5]["replied"], false);
  // No reply alone wouldn't prove a refusal; the folder must not have been made either.
  EXPECT_FALSE(fs::exists(dir / "evil"));

  // Bytes on the app's origin under the run's token, for the app's page only.
  EXPECT_EQ(s[6]["status"], 200);
  EXPECT_EQ(unbase64(s[6]["body"]), clip.substr(2, 5));
  EXPECT_EQ(headersOf(s[6]).back(), (std::pair<std::string, std::string>{"Content-Type", "application/octet-stream"}));
  EXPECT_EQ(s[7]["status"], 400);
  EXPECT_EQ(unbase64(s[7]["body"]), systemText(ERROR_FILE_NOT_FOUND));
  // The two refusals differ: here the token is right but the origin is foreign, which gives 403.
  // Next the origin is right but the address has no token, which gives 404.
  EXPECT_EQ(s[8]["status"], 403);
  EXPECT_EQ(s[9]["status"], 404);

  // Media: a range, a whole file, another token, a missing file.
  const std::vector<std::pair<std::string, std::string>> access = {
      {"Access-Control-Allow-Origin", "*"},
      {"Access-Control-Allow-Headers", "Range"},
      {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"}};
  // Puts the shared headers first and the rest after them. The lists are compared whole, so order
  // and extra headers count too.
  auto with = [&](std::vector<std::pair<std::string, std::string>> rest) {
    auto all = access;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  EXPECT_EQ(s[10]["status"], 206);
  EXPECT_EQ(s[10]["reason"], "Partial Content");
  // Both ends of a range are included, so 100-199 is 100 bytes, followed by the full size of 1000.
  EXPECT_EQ(headersOf(s[10]), with({{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"},
                                    {"Content-Length", "100"}, {"Content-Range", "bytes 100-199/1000"}}));
  EXPECT_EQ(unbase64(s[10]["body"]), clip.substr(100, 100));
  EXPECT_EQ(s[11]["status"], 200);
  EXPECT_EQ(unbase64(s[11]["body"]), clip);
  EXPECT_EQ(s[12]["status"], 403);
  EXPECT_EQ(s[13]["status"], 404);
  // A failed media answer carries the access headers and nothing else, not even a content type.
  EXPECT_EQ(headersOf(s[13]), access);

  // The view stays on the app; dialogs go to the system's boxes (logged here).
  EXPECT_EQ(s[14]["cancelled"], true);
  EXPECT_EQ(s[15]["reply"]["value"], true);
  EXPECT_EQ(s[16]["reply"]["value"], "D:\\Trips\\Norway");
  EXPECT_EQ(s[17], (Json{{"accepted", true}, {"deferred", true}}));
  EXPECT_EQ(s[18], (Json{{"accepted", false}, {"deferred", false}}));
  // Four boxes were asked for but three are logged: the alert from the other origin was dismissed
  // before it reached the system.
  ASSERT_EQ(run.dialogs.size(), 3u);
  EXPECT_EQ(run.dialogs[0], (Json{{"kind", "confirm"}, {"text", "Replace the plan?"}}));
  EXPECT_EQ(run.dialogs[1], (Json{{"kind", "pickFolder"}, {"title", "Choose footage"}}));
  EXPECT_EQ(run.dialogs[2], (Json{{"kind", "confirm"}, {"text", "Clear the plan?"}}));
}

// Compared as a whole with the logged text, so a change of wording in the app has to be made here
// too.
const char* kRuntimeMissing =
    "Tidewick needs the Microsoft Edge WebView2 Runtime, which isn't installed on this computer.\n\n"
    "Install the WebView2 Runtime from Microsoft's website (it is free), then start Tidewick again.";

TEST(WindowsShell, WithoutTheRuntimeItSaysSoAndEnds) {
  TempDir dir;
  // The stand-in answering as such a machine does, then the SDK's own loader, which finds no
  // runtime here either.
  const AppRun standIn = runApp(dir, here() / "standin" / "webview2-standin.dll", {{"steps", Json::array()}},
                             {{L"TIDEWICK_STANDIN_NO_RUNTIME", L"1"}});
  // Uses the same folder as the run before: the loader is overwritten, and the old record and log
  // are removed first.
  const AppRun real = runApp(dir, here() / "WebView2Loader.dll", {{"steps", Json::array()}});
  for (const AppRun* run : {&standIn, &real}) {
    EXPECT_EQ(run->exitCode, 1u);
    ASSERT_EQ(run->dialogs.size(), 1u);
    EXPECT_EQ(run->dialogs[0], (Json{{"kind", "message"}, {"text", kRuntimeMissing}}));
    EXPECT_TRUE(run->record.is_null());  // no web view was asked for
  }
}

TEST(WindowsShell, ExplorerGetsThePathAsOneArgument) {
  // Quotes are added for a space or an empty path, and "C:\Trips" stays bare. A backslash right
  // before the closing quote would escape it under the usual Windows argument rules, so the one
  // that ends "C:\My Trips\" is doubled; those inside the path stay single.
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Trips", L"explorer C:\\Trips"},
      {L"C:\\My Trips", L"explorer \"C:\\My Trips\""},
      {L"C:\\My Trips\\", L"explorer \"C:\\My Trips\\\\\""},
      {L"\\\\nas\\share\\a b", L"explorer \"\\\\nas\\share\\a b\""},
      {L"", L"explorer \"\""},
  };
  for (const auto& [path, line] : cases) EXPECT_EQ(explorerCommandLine(path), line);
}

}  // namespace
}  // namespace tidewick::win
