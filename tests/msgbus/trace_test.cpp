// The bus trace as zorlog.dll writes it: a staged host publishes a fixed
// script with the "msgbus" logger at level 0 ("log.property" beside it), and
// every line is compared byte for byte with the expected text.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

// Asks for the size with a null buffer, then converts into a string of that size. The length is
// passed explicitly, so no terminator is counted or written. The empty string returns early
// because WideCharToMultiByte fails on a length of zero.
std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// A pointer as the trace prints it: eight digits on i686, sixteen on x86_64.
std::wstring Ptr(const std::string& hex, bool upper = false) {
  // An empty string is read as zero, since std::stoull throws when it finds no digits. The width
  // is twice the pointer size: "1a2b" becomes 0000000000001a2b on x86_64. No 0x is added here; the
  // line builders put it in.
  unsigned long long v = std::stoull(hex.empty() ? "0" : hex, nullptr, 16);
  wchar_t buf[32];
  std::swprintf(buf, 32, upper ? L"%0*llX" : L"%0*llx", static_cast<int>(sizeof(void*) * 2), v);
  return buf;
}

// Four hex digits make one wchar_t, highest digit first, so "00410042" gives L"AB". A rest of
// fewer than four digits is dropped.
std::wstring FromHex(const std::string& hex) {
  std::wstring w;
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) w.push_back(static_cast<wchar_t>(std::stoul(hex.substr(i, 4), nullptr, 16)));
  return w;
}

// The TRACE messages of the log file, without the timestamp, thread and
// level prefix zorlog puts before each (a message may hold line breaks
// itself); lines of other levels are left out.
std::vector<std::string> Messages(const std::string& file) {
  // A line break inside a message does not end it unless a whole prefix follows. The blanks after
  // the level are optional in number because level names are padded, as in "INFO  msgbus: ".
  static const std::regex prefix(R"((^|\r\n)\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] (\w+) *msgbus: )");
  std::vector<std::string> out;
  std::vector<size_t> starts, ends;
  std::vector<bool> trace;
  for (auto it = std::sregex_iterator(file.begin(), file.end(), prefix); it != std::sregex_iterator(); ++it) {
    starts.push_back(static_cast<size_t>(it->position() + it->length()));
    // Despite its name, this holds where a prefix begins, including its line break, so ends[i + 1]
    // is where message i stops. Prefixes of every level are recorded; otherwise an INFO line would
    // be taken as the tail of the TRACE message before it.
    ends.push_back(static_cast<size_t>(it->position()));
    trace.push_back((*it)[2].str() == "TRACE");
  }
  for (size_t i = 0; i < starts.size(); ++i) {
    if (!trace[i]) continue;
    size_t end = i + 1 < starts.size() ? ends[i + 1] : file.size();
    std::string m = file.substr(starts[i], end - starts[i]);
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    out.push_back(m);
  }
  return out;
}

// The detail follows a line break, so one arrival covers several lines of the file yet is one
// element in the comparison. The sender and param must come already padded from Ptr.
std::wstring Arrival(int n, bool busThread, const std::wstring& id, const std::wstring& sender,
                     const std::wstring& param, const std::wstring& detail) {
  return L"BusMsg [" + std::to_wstring(n) + L"] (" + (busThread ? L" ~~ Is BusThread " : L" Not BusThread ") +
         L") arrived. MsgId: " + id + L", Sender: 0x" + sender + L", Param: 0x" + param + L", Param Detail:\n" + detail;
}

// The start and end lines of one handler call. reg is the id the handler was registered for and id
// the one sent; they differ where a handler for "ox." receives "ox.a". The start line has no blank
// after "Handler:" and the end line has one, and the byte comparison depends on that.
std::vector<std::wstring> Direct(int stage, const std::wstring& reg, const std::wstring& id, const std::wstring& handler,
                                 int ms = 0) {
  const std::wstring n = L"\t\t[" + std::to_wstring(stage) + L"] Exec[       ] ";
  return {n + L"start. RegMsgId: " + reg + L", MsgId: " + id + L", Handler:\"" + handler + L"\"",
          n + L"end[" + std::to_wstring(ms) + L" ms]." + (ms > 10000 ? L"TimeOut" : L"") + L". RegMsgId: " + reg +
              L", MsgId: " + id + L", Handler: \"" + handler + L"\""};
}

// The same pair for a handler run through the window. One id fills both RegMsgId and MsgId, so
// this serves only handlers registered for exactly the id sent. A long asynchronous call gets no
// TimeOut mark, whatever its ms.
std::vector<std::wstring> Ui(int stage, bool busThread, bool sync, const std::wstring& hwnd, const std::wstring& id,
                             const std::wstring& handler, int ms = 0) {
  const std::wstring n = L"\t\t[" + std::to_wstring(stage) + L"] Exec[" + (busThread ? L"~" : L"") + L" UI " +
                         (sync ? L"\u540C\u6B65" : L"\u5F02\u6B65") + L" HWND:0x" + hwnd + L"] ";
  const std::wstring tail = L"RegMsgId: " + id + L", MsgId: " + id + L", Handler: \"" + handler + L"\"";
  return {n + L"start. " + tail,
          n + L"end[" + std::to_wstring(ms) + L" ms]." + (sync && ms > 10000 ? L"TimeOut" : L"") + L". " + tail};
}

TEST(MsgBusTrace, LinesAsTheLogFileHoldsThem) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxtest::CopyBuilt(dir, {L"msgbus_trace_host.exe", L"OxCore.dll", L"xparam.dll", L"zorlog.dll"}));
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"log.property"),
                                    "file=trace.log\nlevel=info\nlogger.msgbus=trace\ndebugger=off\n"));
  oxtest::ChildResult r = oxtest::RunChild(dir.File(L"msgbus_trace_host.exe"), L"", dir.Path());
  ASSERT_TRUE(r.started);
  ASSERT_EQ(0u, r.exitCode) << r.output;
  auto v = r.Values();
  // Addresses change from run to run, so the host reports its own and the expected lines are built
  // from them.
  const std::wstring sender = Ptr(v["sender"]), param = Ptr(v["param"]), zero = Ptr("0");
  const std::wstring xml = FromHex(v["xml"]);
  ASSERT_FALSE(xml.empty());

  const std::wstring filter = L"comkit::WeakRefObject<tracehost::Filter>";
  const std::wstring receiver = L"comkit::WeakRefObject<tracehost::Receiver>";
  std::vector<std::wstring> expected;
  // Lines are compared by index, so the order of these calls is the order expected in the file.
  auto add = [&](std::vector<std::wstring> lines) { expected.insert(expected.end(), lines.begin(), lines.end()); };
  add({Arrival(100001, false, L"ox.a", sender, param, xml)});
  add(Direct(100001, L"ox.a", L"ox.a", filter));
  add(Direct(100001, L"ox.", L"ox.a", receiver));
  // No handler lines follow: a message that no handler matches still logs its arrival and still
  // uses up a number.
  add({Arrival(100002, false, L"none", zero, zero, L"(null)")});
  add({Arrival(100003, false, L"ox.b", sender, zero, L"(null)")});
  add(Direct(100003, L"ox.b", L"ox.b", filter));
  add({Arrival(100004, true, L"ox.posted", sender, zero, L"(null)")});
  add(Direct(100004, L"ox.", L"ox.posted", receiver));
  add({Arrival(100005, false, L"ox.a", zero, zero, L"(null)")});
  // This message and the next lie on either side of the limit: 10001 ms must be marked TimeOut and
  // 10000 ms must not.
  add(Direct(100005, L"ox.a", L"ox.a", filter, 10001));
  add(Direct(100005, L"ox.", L"ox.a", receiver, 10001));
  add({Arrival(100006, false, L"ox.a", zero, zero, L"(null)")});
  add(Direct(100006, L"ox.a", L"ox.a", filter, 10000));
  add(Direct(100006, L"ox.", L"ox.a", receiver, 10000));
  add({Arrival(100007, false, L"foreign", zero, zero, L"(null)")});
  add(Direct(100007, L"foreign", L"foreign", L"<unknown handler>"));
  // The window handle is expected in upper-case digits, unlike the sender and param pointers.
  const std::wstring hwnd = Ptr(v["hwnd"], true);
  add({Arrival(100008, false, L"ui.sync", zero, zero, L"(null)")});
  add(Ui(100008, false, true, hwnd, L"ui.sync", receiver));
  add({Arrival(100009, false, L"ui.async", zero, zero, L"(null)")});
  add(Ui(100009, false, false, hwnd, L"ui.async", receiver));
  add({Arrival(100010, true, L"ui.sync", sender, zero, L"(null)")});
  add(Ui(100010, true, true, hwnd, L"ui.sync", receiver));
  add({Arrival(100011, false, L"ui.sync", zero, zero, L"(null)")});
  add(Ui(100011, false, true, hwnd, L"ui.sync", receiver, 10001));
  add({Arrival(100012, false, L"ui.async", zero, zero, L"(null)")});
  // The same 10001 ms as in message 100011, but asynchronous, so the expected end line has no
  // TimeOut.
  add(Ui(100012, false, false, hwnd, L"ui.async", receiver, 10001));

  std::string file;
  ASSERT_TRUE(oxtest::ReadTextFile(dir.File(L"trace.log"), &file));
  std::vector<std::string> got = Messages(file);
  // Must stop the test on a mismatch, because the loop below indexes got by the size of expected.
  ASSERT_EQ(expected.size(), got.size()) << file;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Messages strips trailing line breaks, so the expected text loses them too; a detail that
    // ends in one would otherwise never match.
    std::wstring e = expected[i];
    while (!e.empty() && (e.back() == L'\n' || e.back() == L'\r')) e.pop_back();
    EXPECT_EQ(Utf8(e), got[i]) << "line " << i;
  }
}

// Level 0 off: no trace line is written, while other lines of the logger are.
TEST(MsgBusTrace, NothingWithoutLevelZero) {
  oxtest::TempDir dir;
  ASSERT_TRUE(oxtest::CopyBuilt(dir, {L"msgbus_trace_host.exe", L"OxCore.dll", L"xparam.dll", L"zorlog.dll"}));
  // The same host and script as above, but with no logger.msgbus=trace line and the general level
  // at debug.
  ASSERT_TRUE(oxtest::WriteTextFile(dir.File(L"log.property"), "file=trace.log\nlevel=debug\ndebugger=off\n"));
  oxtest::ChildResult r = oxtest::RunChild(dir.File(L"msgbus_trace_host.exe"), L"", dir.Path());
  ASSERT_TRUE(r.started);
  ASSERT_EQ(0u, r.exitCode) << r.output;
  std::string file;
  ASSERT_TRUE(oxtest::ReadTextFile(dir.File(L"trace.log"), &file));
  // The logger wrote: the host's own INFO line is there, and no trace line.
  EXPECT_NE(std::string::npos, file.find("INFO  msgbus: trace host: script done")) << file;
  // Searches the whole file rather than using Messages, so a TRACE line fails the test even if its
  // prefix has an unexpected form. The INFO check above keeps an empty log from passing.
  EXPECT_EQ(std::string::npos, file.find("TRACE")) << file;
}

}  // namespace
