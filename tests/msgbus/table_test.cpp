// The handler table: the seven registration methods, their failures, the
// order of records, the enabled flag, ids and their prefixes.
#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "msgbus/MsgIdPrefixes.h"

namespace {

using bustest::Bstr;
using bustest::CallLog;

// A handler whose GetWeakRef fails with a given code, or succeeds with none.
class NoWeakRef : public comkit::ObjectBase, public IMsgHandler {
 public:
  COMKIT_INTERFACES(NoWeakRef)
    COMKIT_INTERFACE(IMsgHandler)
  COMKIT_END_INTERFACES()
  explicit NoWeakRef(HRESULT hr) : hr_(hr) {}
  virtual ~NoWeakRef() = default;
  // The out pointer is cleared before the code is returned, so an hr_ of S_OK gives the caller
  // success together with a null reference, a case that checking the HRESULT alone would miss.
  STDMETHODIMP GetWeakRef(IWeakRef** pp) override {
    *pp = nullptr;
    return hr_;
  }
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override { return S_OK; }
  HRESULT hr_;
};

// Passes hr through Create to the constructor and returns the object as an IMsgHandler. The check
// is an EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one.
comkit::ComPtr<IMsgHandler> NewNoWeakRef(HRESULT hr) {
  comkit::ComPtr<IMsgHandler> h;
  EXPECT_EQ(S_OK, comkit::Object<NoWeakRef>::Create(nullptr, IID_IMsgHandler, h.ReceiveVoid(), hr));
  return h;
}

// The tests print these as plain numbers in their traces: 0 receiver, 1 top receiver, 2 filter, 3
// top filter.
enum class Method { kReceiver, kTopReceiver, kFilter, kTopFilter };

// Lets a test loop over the four registration methods. Both delivery flags stay VARIANT_FALSE, so
// a test can read the log as soon as SendMsg returns.
HRESULT Reg(IMsgBus* bus, Method m, BSTR id, IMsgHandler* h) {
  switch (m) {
    case Method::kReceiver: return bus->RegReceiver(id, h, VARIANT_FALSE, VARIANT_FALSE);
    case Method::kTopReceiver: return bus->RegTopReceiver(id, h, VARIANT_FALSE, VARIANT_FALSE);
    case Method::kFilter: return bus->RegFilter(id, h, VARIANT_FALSE, VARIANT_FALSE);
    case Method::kTopFilter: return bus->RegTopFilter(id, h, VARIANT_FALSE, VARIANT_FALSE);
  }
  // Reached only by a value outside the enum; every enumerator returns from the switch.
  return E_FAIL;
}

// Three failures are told apart: a null handler is E_POINTER, a failing GetWeakRef has its own
// code passed on unchanged, and a GetWeakRef that succeeds with a null reference becomes
// E_UNEXPECTED.
TEST(MsgBusTable, NullHandlersAndFailingGetWeakRef) {
  auto bus = bustest::NewBus();
  Bstr id(L"ox.a");
  auto failing = NewNoWeakRef(E_ACCESSDENIED);
  auto empty = NewNoWeakRef(S_OK);
  for (Method m : {Method::kReceiver, Method::kTopReceiver, Method::kFilter, Method::kTopFilter}) {
    SCOPED_TRACE(static_cast<int>(m));
    EXPECT_EQ(E_POINTER, Reg(bus.Get(), m, id, nullptr));
    EXPECT_EQ(E_ACCESSDENIED, Reg(bus.Get(), m, id, failing.Get()));
    EXPECT_EQ(E_UNEXPECTED, Reg(bus.Get(), m, id, empty.Get()));
  }
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so finding it unchanged below shows that
  // the failing calls did not write to the out parameter.
  VARIANT_BOOL on = 7;
  EXPECT_EQ(E_POINTER, bus->UnregHandler(id, nullptr));
  EXPECT_EQ(E_POINTER, bus->SetHandlerEnabled(id, nullptr, VARIANT_TRUE));
  EXPECT_EQ(E_POINTER, bus->GetHandlerEnabled(id, nullptr, &on));
  EXPECT_EQ(E_ACCESSDENIED, bus->UnregHandler(id, failing.Get()));
  EXPECT_EQ(E_ACCESSDENIED, bus->SetHandlerEnabled(id, failing.Get(), VARIANT_TRUE));
  EXPECT_EQ(E_ACCESSDENIED, bus->GetHandlerEnabled(id, failing.Get(), &on));
  EXPECT_EQ(7, on);
  CallLog log;
  auto h = bustest::NewRecorder(L"h", &log);
  // This handler is not registered, which would otherwise give E_INVALIDARG. E_POINTER therefore
  // shows that the null out pointer is rejected before the lookup result counts.
  EXPECT_EQ(E_POINTER, bus->GetHandlerEnabled(id, h.Get(), nullptr));
  // Nothing was registered by any of this.
  std::shared_ptr<oxcore::MsgHandlers> exact;
  std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
  // Looks into the table itself, since a message sent to an entry without handlers would look the
  // same as one sent to no entry.
  bustest::Impl(bus.Get())->CollectEntries(L"ox.a", &exact, &prefixes);
  EXPECT_EQ(nullptr, exact);
  EXPECT_TRUE(prefixes.empty());
}

// Runs all 16 ordered pairs of methods. Receivers and filters share one uniqueness rule: a handler
// registered under an id in either role is refused with E_INVALIDARG in both, while another id
// accepts it.
TEST(MsgBusTable, OneRegistrationPerHandlerAndId) {
  const Method all[] = {Method::kReceiver, Method::kTopReceiver, Method::kFilter, Method::kTopFilter};
  for (Method first : all) {
    for (Method second : all) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(first) << " then " << static_cast<int>(second));
      auto bus = bustest::NewBus();
      CallLog log;
      auto h = bustest::NewRecorder(L"h", &log);
      Bstr id(L"ox.a"), other(L"ox.b");
      EXPECT_EQ(S_OK, Reg(bus.Get(), first, id, h.Get()));
      EXPECT_EQ(E_INVALIDARG, Reg(bus.Get(), second, id, h.Get()));
      EXPECT_EQ(S_OK, Reg(bus.Get(), second, other, h.Get()));
      // Still called once per message.
      EXPECT_EQ(S_OK, bus->SendMsg(id, nullptr, nullptr));
      // A log line reads name, registered id, published id. Had the refused registration left a
      // record behind, the line would appear twice.
      EXPECT_EQ(std::vector<std::wstring>{L"h:ox.a:ox.a"}, log.Calls());
    }
  }
}

// A top registration goes in front of everything already in its list, and a plain one goes to the
// end.
TEST(MsgBusTable, TopRegistrationsGoFirst) {
  struct Case {
    bool filters;
    std::vector<std::pair<const wchar_t*, bool>> regs;  // name, top
    std::vector<std::wstring> order;
  };
  // In the first case A is appended, B goes before A and C before B, giving C, B, A: the latest
  // top registration wins. In the second, A and B keep their own order behind C.
  const Case cases[] = {
      {false, {{L"A", false}, {L"B", true}, {L"C", true}}, {L"C:x:x", L"B:x:x", L"A:x:x"}},
      {false, {{L"A", false}, {L"B", false}, {L"C", true}}, {L"C:x:x", L"A:x:x", L"B:x:x"}},
      {true, {{L"A", false}, {L"B", true}, {L"C", true}}, {L"C:x:x", L"B:x:x", L"A:x:x"}},
      {true, {{L"A", true}, {L"B", false}, {L"C", false}}, {L"A:x:x", L"B:x:x", L"C:x:x"}},
  };
  for (const Case& c : cases) {
    auto bus = bustest::NewBus();
    CallLog log;
    Bstr id(L"x");
    // The bus does not keep handlers alive, so without this list each recorder would die at the
    // end of its loop pass and never be called.
    std::vector<comkit::ComPtr<bustest::Recorder>> keep;
    for (const auto& r : c.regs) {
      keep.push_back(bustest::NewRecorder(r.first, &log));
      Method m = c.filters ? (r.second ? Method::kTopFilter : Method::kFilter)
                           : (r.second ? Method::kTopReceiver : Method::kReceiver);
      ASSERT_EQ(S_OK, Reg(bus.Get(), m, id, keep.back().Get()));
    }
    bus->SendMsg(id, nullptr, nullptr);
    EXPECT_EQ(c.order, log.Calls());
  }
}

TEST(MsgBusTable, EnabledFlag) {
  struct Case {
    VARIANT_BOOL set;
    VARIANT_BOOL read;
    bool called;
  };
  // VARIANT_TRUE is -1, so 1 and 2 are non-zero and still disable the handler. They are accepted
  // with S_OK but read back as VARIANT_FALSE, not as the raw value that was set.
  const Case cases[] = {
      {VARIANT_FALSE, VARIANT_FALSE, false},
      {1, VARIANT_FALSE, false},  // only VARIANT_TRUE enables
      {2, VARIANT_FALSE, false},
      {VARIANT_TRUE, VARIANT_TRUE, true},
  };
  for (bool filter : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << filter << " " << c.set);
      auto bus = bustest::NewBus();
      CallLog log;
      auto h = bustest::NewRecorder(L"h", &log);
      Bstr id(L"ox.e");
      ASSERT_EQ(S_OK, Reg(bus.Get(), filter ? Method::kFilter : Method::kReceiver, id, h.Get()));
      // Starts as false so that the VARIANT_TRUE read next must come from the bus: a new
      // registration is enabled without any further call.
      VARIANT_BOOL on = 0;
      ASSERT_EQ(S_OK, bus->GetHandlerEnabled(id, h.Get(), &on));
      EXPECT_EQ(VARIANT_TRUE, on);
      EXPECT_EQ(S_OK, bus->SetHandlerEnabled(id, h.Get(), c.set));
      ASSERT_EQ(S_OK, bus->GetHandlerEnabled(id, h.Get(), &on));
      EXPECT_EQ(c.read, on);
      bus->SendMsg(id, nullptr, nullptr);
      EXPECT_EQ(c.called, !log.Calls().empty());
    }
  }
}

// Removing something that is not there succeeds, but reading or setting its flag is E_INVALIDARG
// and leaves the out value at 5. The final send shows that the one real registration survived all
// of this.
TEST(MsgBusTable, UnknownIdsAndHandlers) {
  auto bus = bustest::NewBus();
  CallLog log;
  auto h = bustest::NewRecorder(L"h", &log);
  auto other = bustest::NewRecorder(L"o", &log);
  Bstr id(L"ox.a"), unknown(L"ox.none");
  ASSERT_EQ(S_OK, bus->RegReceiver(id, h.Get(), VARIANT_FALSE, VARIANT_FALSE));
  VARIANT_BOOL on = 5;
  EXPECT_EQ(S_OK, bus->UnregHandler(unknown, h.Get()));
  EXPECT_EQ(S_OK, bus->UnregHandler(id, other.Get()));
  EXPECT_EQ(E_INVALIDARG, bus->SetHandlerEnabled(unknown, h.Get(), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, bus->SetHandlerEnabled(id, other.Get(), VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, bus->GetHandlerEnabled(unknown, h.Get(), &on));
  EXPECT_EQ(E_INVALIDARG, bus->GetHandlerEnabled(id, other.Get(), &on));
  EXPECT_EQ(5, on);
  bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::wstring>{L"h:ox.a:ox.a"}, log.Calls());
}

TEST(MsgBusTable, UnregisteringTheLastHandlerDropsTheId) {
  auto bus = bustest::NewBus();
  auto* impl = bustest::Impl(bus.Get());
  CallLog log;
  auto a = bustest::NewRecorder(L"a", &log);
  auto b = bustest::NewRecorder(L"b", &log);
  Bstr id(L"ox.gone");
  std::shared_ptr<oxcore::MsgHandlers> exact;
  std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
  ASSERT_EQ(S_OK, bus->RegReceiver(id, a.Get(), VARIANT_FALSE, VARIANT_FALSE));
  ASSERT_EQ(S_OK, bus->RegFilter(id, b.Get(), VARIANT_FALSE, VARIANT_FALSE));
  impl->CollectEntries(L"ox.gone", &exact, &prefixes);
  ASSERT_NE(nullptr, exact);
  // Holding the old entry keeps its memory in use, so the entry made later cannot get the same
  // address and the inequality check at the end means something.
  auto first = exact;
  EXPECT_EQ(S_OK, bus->UnregHandler(id, a.Get()));
  impl->CollectEntries(L"ox.gone", &exact, &prefixes);
  // The filter b still needs the entry: receivers and filters of an id share it, and it goes only
  // when both lists are empty.
  EXPECT_EQ(first, exact);
  EXPECT_EQ(S_OK, bus->UnregHandler(id, b.Get()));
  impl->CollectEntries(L"ox.gone", &exact, &prefixes);
  // exact still held the old entry before this call, so CollectEntries has to reset it to null
  // when the id is unknown.
  EXPECT_EQ(nullptr, exact);
  ASSERT_EQ(S_OK, bus->RegReceiver(id, a.Get(), VARIANT_FALSE, VARIANT_FALSE));
  impl->CollectEntries(L"ox.gone", &exact, &prefixes);
  ASSERT_NE(nullptr, exact);
  EXPECT_NE(first, exact);
  EXPECT_EQ(L"ox.gone", exact->MsgId);
}

// Handlers that die registered under an id that is never dispatched: their
// records must not pile up (a dispatch would drop them, but none comes), and
// the live handlers among them keep theirs.
TEST(MsgBusTable, RecordsOfHandlersDeadUnderAnIdNeverSentDoNotPileUp) {
  // 2000 / 40 = 50, so a live handler is registered at i = 0, 50, 100 and so on up to 1950,
  // spreading the 40 among the dying ones. Each dying handler loses its last owner at the end of
  // its own pass.
  const size_t kLive = 40, kDying = 2000;
  // Whether a handler is dead is learned through its weak reference, so both implementations are
  // run.
  for (bustest::WeakRefSource source : {bustest::WeakRefSource::kCore, bustest::WeakRefSource::kOwn}) {
    for (Method m : {Method::kReceiver, Method::kTopFilter}) {
      SCOPED_TRACE(testing::Message() << "weak references " << static_cast<int>(source) << ", method "
                                      << static_cast<int>(m));
      auto bus = bustest::NewBus();
      Bstr id(L"ox.never");
      CallLog log;
      std::vector<comkit::ComPtr<bustest::Recorder>> live;
      for (size_t i = 0; i < kDying; ++i) {
        if (i % (kDying / kLive) == 0) {
          live.push_back(bustest::NewRecorder(L"live", &log, source));
          ASSERT_EQ(S_OK, Reg(bus.Get(), m, id, live.back().Get()));
        }
        auto dying = bustest::NewRecorder(L"dying", &log, source);
        ASSERT_EQ(S_OK, Reg(bus.Get(), m, id, dying.Get()));
      }
      std::shared_ptr<oxcore::MsgHandlers> exact;
      std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
      bustest::Impl(bus.Get())->CollectEntries(L"ox.never", &exact, &prefixes);
      ASSERT_NE(nullptr, exact);
      // The two methods fill different lists, and each list has to be swept. The count is taken
      // before the SendMsg below, because a dispatch drops dead records and would hide a pile-up.
      const size_t records = m == Method::kReceiver ? exact->receivers.size() : exact->filters.size();
      EXPECT_GE(records, kLive);
      // 2040 handlers were registered, and at most 80 records may remain: the 40 live ones plus
      // some dead ones that no sweep has reached yet.
      EXPECT_LE(records, 2 * kLive);
      for (const auto& h : live) {
        VARIANT_BOOL on = VARIANT_FALSE;
        EXPECT_EQ(S_OK, bus->GetHandlerEnabled(id, h.Get(), &on));
        EXPECT_EQ(VARIANT_TRUE, on);
      }
      EXPECT_EQ(S_OK, bus->SendMsg(id, nullptr, nullptr));
      EXPECT_EQ(std::vector<std::wstring>(kLive, L"live:ox.never:ox.never"), log.Calls());
    }
  }
}

// The second registration, with an empty string, fails as a duplicate of the null one, which shows
// that both name the same entry. Sending works with either form too.
TEST(MsgBusTable, NullIdIsTheEmptyId) {
  auto bus = bustest::NewBus();
  CallLog log;
  auto h = bustest::NewRecorder(L"h", &log);
  Bstr empty(L"");
  ASSERT_EQ(S_OK, bus->RegReceiver(nullptr, h.Get(), VARIANT_FALSE, VARIANT_FALSE));
  EXPECT_EQ(E_INVALIDARG, bus->RegReceiver(empty, h.Get(), VARIANT_FALSE, VARIANT_FALSE));
  bus->SendMsg(empty, nullptr, nullptr);
  bus->SendMsg(nullptr, nullptr, nullptr);
  EXPECT_EQ((std::vector<std::wstring>{L"h::", L"h::"}), log.Calls());
}

TEST(MsgBusPrefixes, DottedPrefixesOfAnId) {
  struct Case {
    const wchar_t* id;
    std::vector<std::wstring> prefixes;
  };
  // A prefix is produced for each non-empty part that has another non-empty part after it,
  // shortest first. Runs of dots count as one and leading dots are dropped, so "ox..i18n...locale"
  // gives "ox." and "ox.i18n.", the latter not literally a start of the id. A trailing dot adds
  // nothing: "ox.i18n." gives only "ox.".
  const Case cases[] = {
      {L"ox.i18n.locale.changed", {L"ox.", L"ox.i18n.", L"ox.i18n.locale."}},
      {L"plain", {}},
      {L"", {}},
      {L".", {}},
      {L"...", {}},
      {L"ox.i18n.", {L"ox."}},
      {L"ox.i18n..", {L"ox."}},
      {L"ox..i18n...locale", {L"ox.", L"ox.i18n."}},
      {L".ox.i18n", {L"ox."}},
      {L"a.b", {L"a."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << testing::PrintToString(std::wstring(c.id)));
    EXPECT_EQ(c.prefixes, oxcore::MsgIdPrefixes(c.id));
  }
}

// Which registered ids a published id reaches (case-sensitive, prefixes
// only by their trailing dot).
TEST(MsgBusPrefixes, WhichEntriesAMessageReaches) {
  const wchar_t* registered[] = {L"ox.", L"ox.i18n.", L"ox.i18n", L"ox.i18n.locale", L"OX.", L"Ox.i18n."};
  struct Case {
    const wchar_t* published;
    std::vector<std::wstring> calls;
  };
  // The exact entry is called first, then the prefixes from shortest to longest. "ox.i18n."
  // therefore reaches its own entry before "ox.", and only once. "ox..i18n.x" reaches "ox.i18n."
  // because its dots are collapsed for the lookup, yet handlers still receive the id as published.
  // "ox" reaches nothing, as "ox." is a different id.
  const Case cases[] = {
      {L"ox.i18n.locale", {L"ox.i18n.locale:ox.i18n.locale:ox.i18n.locale", L"ox.:ox.:ox.i18n.locale",
                           L"ox.i18n.:ox.i18n.:ox.i18n.locale"}},
      {L"ox.i18n.locale.changed", {L"ox.:ox.:ox.i18n.locale.changed", L"ox.i18n.:ox.i18n.:ox.i18n.locale.changed"}},
      {L"ox.i18n.", {L"ox.i18n.:ox.i18n.:ox.i18n.", L"ox.:ox.:ox.i18n."}},
      {L"ox.i18n", {L"ox.i18n:ox.i18n:ox.i18n", L"ox.:ox.:ox.i18n"}},
      {L"ox", {}},
      {L"ox..i18n.x", {L"ox.:ox.:ox..i18n.x", L"ox.i18n.:ox.i18n.:ox..i18n.x"}},
      {L"oX.i18n.x", {}},
  };
  auto bus = bustest::NewBus();
  CallLog log;
  std::vector<comkit::ComPtr<bustest::Recorder>> keep;
  for (const wchar_t* r : registered) {
    // Each recorder is named after the id it is registered under, so the first two fields of its
    // log lines are equal.
    keep.push_back(bustest::NewRecorder(r, &log));
    Bstr id(r);
    ASSERT_EQ(S_OK, bus->RegReceiver(id, keep.back().Get(), VARIANT_FALSE, VARIANT_FALSE));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.published)));
    // All cases share one bus and one log, so the calls of the previous case must be cleared
    // first.
    log.Clear();
    Bstr id(c.published);
    bus->SendMsg(id, nullptr, nullptr);
    EXPECT_EQ(c.calls, log.Calls());
  }
}

TEST(MsgBusTable, AnIdEndsAtItsFirstNul) {
  auto bus = bustest::NewBus();
  CallLog log;
  auto h = bustest::NewRecorder(L"h", &log);
  Bstr id(L"ox.a");
  // The length 9 counts "ox.a" (4), the NUL (1) and "tail" (4), which puts the NUL inside the
  // BSTR. The registration must still land under "ox.a", where the plain id finds it.
  Bstr withNul(L"ox.a\0tail", 9);
  ASSERT_EQ(S_OK, bus->RegReceiver(withNul, h.Get(), VARIANT_FALSE, VARIANT_FALSE));
  bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ(std::vector<std::wstring>{L"h:ox.a:ox.a"}, log.Calls());
}

}  // namespace
