// Dispatch: the order of filters and receivers, filtering, the sender's
// notification, dead handlers, handlers changing the table from OnMsg, and
// posted messages.
#include <atomic>
#include <cstdint>

#include <gtest/gtest.h>

#include "BusTestSupport.h"

namespace {

using bustest::Bstr;
using bustest::CallLog;
using bustest::Recorder;
using comkit::ComPtr;
using Calls = std::vector<std::wstring>;

struct Reg {
  const wchar_t* name;
  const wchar_t* id;
  bool filter;
};

// A bus with one recorder per registration, all logging to one log.
struct BusSetup {
  explicit BusSetup(std::initializer_list<Reg> regs) : bus(bustest::NewBus()) {
    for (const Reg& r : regs) {
      handlers.push_back(bustest::NewRecorder(r.name, &log));
      Bstr id(r.id);
      HRESULT hr = r.filter ? bus->RegFilter(id, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE)
                            : bus->RegReceiver(id, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE);
      EXPECT_EQ(S_OK, hr);
    }
  }
  Recorder* Get(const std::wstring& name) {
    for (auto& h : handlers)
      if (h->name_ == name) return h.Get();
    ADD_FAILURE() << "no handler";
    return nullptr;
  }
  CallLog log;
  ComPtr<IMsgBus> bus;
  std::vector<ComPtr<Recorder>> handlers;
};

const wchar_t kChanged[] = L"ox.i18n.locale.changed";

TEST(MsgBusDispatch, FiltersThenReceiversExactFirstThenShortestPrefix) {
  BusSetup s({{L"R1", L"ox.i18n.", false},
           {L"F1", L"ox.i18n.", true},
           {L"R2", L"ox.", false},
           {L"F2", L"ox.", true},
           {L"R3", kChanged, false},
           {L"F3", kChanged, true}});
  auto sender = bustest::NewSender();
  Bstr id(kChanged);
  EXPECT_EQ(S_OK, s.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get())));
  const Calls expected = {L"F3:ox.i18n.locale.changed:ox.i18n.locale.changed", L"F2:ox.:ox.i18n.locale.changed",
                          L"F1:ox.i18n.:ox.i18n.locale.changed", L"R3:ox.i18n.locale.changed:ox.i18n.locale.changed",
                          L"R2:ox.:ox.i18n.locale.changed", L"R1:ox.i18n.:ox.i18n.locale.changed"};
  EXPECT_EQ(expected, s.log.Calls());
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(kChanged, sender->notices[0].id);
  EXPECT_EQ(3, sender->notices[0].filters);
  EXPECT_EQ(3, sender->notices[0].receivers);
  EXPECT_EQ(VARIANT_FALSE, sender->notices[0].filtered);
}

// More handlers in one list and more prefixes than a dispatch keeps inline:
// the order holds across the move to heap storage, for filters and receivers.
TEST(MsgBusDispatch, OrderHoldsForManyHandlersAndPrefixes) {
  const size_t kCounts[] = {1, 15, 16, 17, 40};
  for (size_t count : kCounts) {
    SCOPED_TRACE(count);
    CallLog log;
    ComPtr<IMsgBus> bus = bustest::NewBus();
    std::vector<ComPtr<Recorder>> handlers;
    Calls expectedFilters;
    Calls expectedReceivers;
    // count filters and count receivers on the exact id, one each on the
    // eleven prefixes of "a.b.c.d.e.f.g.h.i.j.k.m".
    const std::wstring id = L"a.b.c.d.e.f.g.h.i.j.k.m";
    auto reg = [&](const std::wstring& name, const std::wstring& regId, bool filter, Calls* expected) {
      handlers.push_back(bustest::NewRecorder(name, &log));
      Bstr b(regId.c_str());
      EXPECT_EQ(S_OK, filter ? bus->RegFilter(b, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE)
                             : bus->RegReceiver(b, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE));
      expected->push_back(name + L":" + regId + L":" + id);
    };
    for (size_t i = 0; i < count; ++i) {
      reg(L"F" + std::to_wstring(i), id, true, &expectedFilters);
      reg(L"R" + std::to_wstring(i), id, false, &expectedReceivers);
    }
    for (size_t dot = id.find(L'.'); dot != std::wstring::npos; dot = id.find(L'.', dot + 1)) {
      const std::wstring prefix = id.substr(0, dot + 1);
      reg(L"P" + prefix, prefix, false, &expectedReceivers);
    }
    auto sender = bustest::NewSender();
    Bstr b(id.c_str());
    EXPECT_EQ(S_OK, bus->SendMsg(b, nullptr, static_cast<IMsgSenderNotify*>(sender.Get())));
    Calls expected = expectedFilters;
    expected.insert(expected.end(), expectedReceivers.begin(), expectedReceivers.end());
    EXPECT_EQ(expected, log.Calls());
    ASSERT_EQ(1u, sender->notices.size());
    EXPECT_EQ(static_cast<LONG>(count), sender->notices[0].filters);
    EXPECT_EQ(static_cast<LONG>(count + 11), sender->notices[0].receivers);
  }
}

// A dispatch reaches what the table holds at that moment, however many
// messages of the same or other ids went before: entries added and dropped
// between two messages of one id, with many other ids sent in between.
TEST(MsgBusDispatch, RepeatedIdsFollowTableChanges) {
  const int kOtherIds[] = {0, 1, 300, 600};
  for (int others : kOtherIds) {
    SCOPED_TRACE(others);
    CallLog log;
    ComPtr<IMsgBus> bus = bustest::NewBus();
    auto exact = bustest::NewRecorder(L"E", &log);
    auto prefix = bustest::NewRecorder(L"P", &log);
    Bstr id(L"ox.cache.msg");
    Bstr prefixId(L"ox.cache.");
    auto sendOthers = [&] {
      for (int i = 0; i < others; ++i) {
        Bstr other((L"ox.other." + std::to_wstring(i)).c_str());
        EXPECT_EQ(S_OK, bus->SendMsg(other, nullptr, nullptr));
      }
    };
    auto send = [&] {
      log.Clear();
      EXPECT_EQ(S_OK, bus->SendMsg(id, nullptr, nullptr));
      return log.Calls();
    };
    EXPECT_EQ(Calls{}, send());
    ASSERT_EQ(S_OK, bus->RegReceiver(id, exact.Get(), VARIANT_FALSE, VARIANT_FALSE));
    EXPECT_EQ((Calls{L"E:ox.cache.msg:ox.cache.msg"}), send());
    sendOthers();
    ASSERT_EQ(S_OK, bus->RegReceiver(prefixId, prefix.Get(), VARIANT_FALSE, VARIANT_FALSE));
    EXPECT_EQ((Calls{L"E:ox.cache.msg:ox.cache.msg", L"P:ox.cache.:ox.cache.msg"}), send());
    sendOthers();
    ASSERT_EQ(S_OK, bus->UnregHandler(id, exact.Get()));
    EXPECT_EQ((Calls{L"P:ox.cache.:ox.cache.msg"}), send());
    sendOthers();
    ASSERT_EQ(S_OK, bus->UnregHandler(prefixId, prefix.Get()));
    EXPECT_EQ(Calls{}, send());
    // Registered again under the id whose entry was dropped.
    ASSERT_EQ(S_OK, bus->RegReceiver(id, exact.Get(), VARIANT_FALSE, VARIANT_FALSE));
    sendOthers();
    EXPECT_EQ((Calls{L"E:ox.cache.msg:ox.cache.msg"}), send());
  }
}

// Which filter stops the message, and what the sender hears.
TEST(MsgBusDispatch, FilteringAndTheSendersCounts) {
  struct Case {
    const char* what;
    const wchar_t* stopper;  // filter that writes VARIANT_TRUE
    HRESULT stopperResult;
    Calls calls;
    LONG filters;
    LONG receivers;
    VARIANT_BOOL filtered;
  };
  const Case cases[] = {
      {"nobody filters", nullptr, S_OK,
       {L"F3", L"F2", L"F1", L"R3", L"R2", L"R1"}, 3, 3, VARIANT_FALSE},
      {"the prefix filter ox. stops all receivers", L"F2", S_OK, {L"F3", L"F2"}, 2, 0, VARIANT_TRUE},
      {"the exact filter stops", L"F3", S_OK, {L"F3"}, 1, 0, VARIANT_TRUE},
      {"the last filter stops", L"F1", S_FALSE, {L"F3", L"F2", L"F1"}, 3, 0, VARIANT_TRUE},
      {"a failing filter never stops", L"F2", E_FAIL,
       {L"F3", L"F2", L"F1", L"R3", L"R2", L"R1"}, 3, 3, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusSetup s({{L"R1", L"ox.i18n.", false},
             {L"F1", L"ox.i18n.", true},
             {L"R2", L"ox.", false},
             {L"F2", L"ox.", true},
             {L"R3", kChanged, false},
             {L"F3", kChanged, true}});
    if (c.stopper) {
      Recorder* r = s.Get(c.stopper);
      r->writesResult = true;
      r->filtered = VARIANT_TRUE;
      r->result = c.stopperResult;
    }
    auto sender = bustest::NewSender();
    Bstr id(kChanged);
    s.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
    Calls names;
    for (const auto& call : s.log.Calls()) names.push_back(call.substr(0, 2));
    EXPECT_EQ(c.calls, names);
    ASSERT_EQ(1u, sender->notices.size());
    EXPECT_EQ(c.filters, sender->notices[0].filters);
    EXPECT_EQ(c.receivers, sender->notices[0].receivers);
    EXPECT_EQ(c.filtered, sender->notices[0].filtered);
  }
}

// One result variable per stage: a filter that does not write it sees, and
// passes on, what the filter before it in the same stage wrote.
TEST(MsgBusDispatch, OneResultVariablePerStage) {
  BusSetup s({{L"F1", L"ox.a", true}, {L"F2", L"ox.a", true}, {L"F3", L"ox.", true}, {L"R1", L"ox.a", false}});
  Recorder* f1 = s.Get(L"F1");
  f1->writesResult = true;
  f1->filtered = VARIANT_TRUE;
  f1->result = E_FAIL;  // does not stop the message itself
  Bstr id(L"ox.a");
  auto sender = bustest::NewSender();
  s.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
  EXPECT_EQ(VARIANT_TRUE, s.Get(L"F2")->seenResult);
  // F2 returned S_OK with the variable still set: that stops the message.
  EXPECT_EQ((Calls{L"F1:ox.a:ox.a", L"F2:ox.a:ox.a"}), s.log.Calls());
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(2, sender->notices[0].filters);
  EXPECT_EQ(VARIANT_TRUE, sender->notices[0].filtered);

  // The next stage starts from false again.
  s.log.Clear();
  f1->filtered = VARIANT_FALSE;
  Recorder* f2 = s.Get(L"F2");
  f2->writesResult = true;
  f2->filtered = VARIANT_TRUE;
  f2->result = E_FAIL;
  s.bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ(VARIANT_FALSE, s.Get(L"F3")->seenResult);
  EXPECT_EQ((Calls{L"F1:ox.a:ox.a", L"F2:ox.a:ox.a", L"F3:ox.:ox.a", L"R1:ox.a:ox.a"}), s.log.Calls());
}

TEST(MsgBusDispatch, SenderHearsOfMessagesNobodyHandles) {
  auto bus = bustest::NewBus();
  auto sender = bustest::NewSender();
  ComPtr<IUnknown> param(static_cast<IMsgSenderNotify*>(bustest::NewSender().Get()));
  Bstr id(L"nobody.listens");
  bus->SendMsg(id, param.Get(), static_cast<IMsgSenderNotify*>(sender.Get()));
  ASSERT_EQ(1u, sender->notices.size());
  EXPECT_EQ(L"nobody.listens", sender->notices[0].id);
  EXPECT_EQ(param.Get(), sender->notices[0].parameter);
  EXPECT_EQ(0, sender->notices[0].filters);
  EXPECT_EQ(0, sender->notices[0].receivers);
  EXPECT_EQ(VARIANT_FALSE, sender->notices[0].filtered);
}

// A sender on the test's stack that refuses IMsgSenderNotify.
class RefusingSender final : public IUnknown {
 public:
  explicit RefusingSender(HRESULT answer) : answer_(answer) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IMsgSenderNotify)) {
      ++asked;
      // A careless object may leave rubbish in the slot when it fails.
      *ppv = answer_ == E_NOINTERFACE ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(0xBAD0));
      return answer_;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  LONG refs = 1;  // the test's own
  int asked = 0;

 private:
  HRESULT answer_;
};

// A sender without the interface, or whose query fails in any way, is asked
// once and not told; the handlers still see it, and it is not kept.
TEST(MsgBusDispatch, SendersWithoutTheNotifyInterface) {
  for (HRESULT answer : {E_NOINTERFACE, E_FAIL}) {
    SCOPED_TRACE(answer);
    BusSetup s({{L"R", L"ox.quiet", false}});
    RefusingSender sender(answer);
    Bstr id(L"ox.quiet");
    EXPECT_EQ(S_OK, s.bus->SendMsg(id, nullptr, static_cast<IUnknown*>(&sender)));
    EXPECT_EQ(Calls{L"R:ox.quiet:ox.quiet"}, s.log.Calls());
    EXPECT_EQ(static_cast<IUnknown*>(&sender), s.Get(L"R")->lastSender);
    EXPECT_EQ(1, sender.asked);
    EXPECT_EQ(1, sender.refs);
  }
}

TEST(MsgBusDispatch, DeadHandlersAreSkippedAndPurged) {
  for (bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    BusSetup s({{L"A", L"ox.a", false}, {L"B", L"ox.a", false}, {L"F", L"ox.a", true}});
    Bstr id(L"ox.a");
    ComPtr<IMsgHandler> a(s.Get(L"A"));
    if (disabled) {
      ASSERT_EQ(S_OK, s.bus->SetHandlerEnabled(id, a.Get(), VARIANT_FALSE));
    }
    auto entry = [&] {
      std::shared_ptr<oxcore::MsgHandlers> exact;
      std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
      bustest::Impl(s.bus.Get())->CollectEntries(L"ox.a", &exact, &prefixes);
      return exact;
    }();
    ComPtr<IWeakRef> weakA;
    ASSERT_EQ(S_OK, a->GetWeakRef(weakA.Receive()));
    // A and F die between registration and dispatch.
    a.Reset();
    s.handlers.erase(s.handlers.begin());
    s.handlers.pop_back();
    EXPECT_EQ(1u, entry->receiverIndex.count(weakA.Get()));
    auto sender = bustest::NewSender();
    s.bus->SendMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()));
    EXPECT_EQ(Calls{L"B:ox.a:ox.a"}, s.log.Calls());
    ASSERT_EQ(1u, sender->notices.size());
    EXPECT_EQ(0, sender->notices[0].filters);
    EXPECT_EQ(1, sender->notices[0].receivers);
    EXPECT_EQ(0u, entry->receiverIndex.count(weakA.Get()));
    EXPECT_EQ(1u, entry->receivers.size());
    EXPECT_TRUE(entry->filters.empty());
    EXPECT_TRUE(entry->filterIndex.empty());
  }
}

// Handlers whose weak references the bus's module made are reached without
// GetStrongRef; those of another module's through it. Both kinds keep their
// order in one list and are purged alike when they die.
TEST(MsgBusDispatch, HandlersOfEitherKindOfWeakReferenceShareTheLists) {
  using bustest::WeakRefSource;
  auto bus = bustest::NewBus();
  CallLog log;
  struct Entry {
    const wchar_t* name;
    const wchar_t* id;
    bool filter;
    WeakRefSource source;
  };
  const Entry entries[] = {
      {L"F1", L"ox.", true, WeakRefSource::kOwn},     {L"F2", L"ox.", true, WeakRefSource::kCore},
      {L"R1", L"ox.a", false, WeakRefSource::kCore},  {L"R2", L"ox.a", false, WeakRefSource::kOwn},
      {L"R3", L"ox.a", false, WeakRefSource::kCore},  {L"R4", L"ox.a", false, WeakRefSource::kOwn},
      {L"P1", L"ox.", false, WeakRefSource::kOwn},    {L"P2", L"ox.", false, WeakRefSource::kCore},
  };
  std::vector<ComPtr<Recorder>> handlers;
  for (const Entry& e : entries) {
    handlers.push_back(bustest::NewRecorder(e.name, &log, e.source));
    Bstr reg(e.id);
    ASSERT_EQ(S_OK, e.filter ? bus->RegFilter(reg, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE)
                             : bus->RegReceiver(reg, handlers.back().Get(), VARIANT_FALSE, VARIANT_FALSE));
  }
  std::shared_ptr<oxcore::MsgHandlers> exact;
  std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
  bustest::Impl(bus.Get())->CollectEntries(L"ox.a", &exact, &prefixes);
  ASSERT_NE(nullptr, exact);
  ASSERT_EQ(1u, prefixes.size());
  size_t direct = 0;
  for (const auto& record : exact->receivers) direct += record.handler ? 1 : 0;
  EXPECT_EQ(2u, direct) << "only the bus module's own weak references skip GetStrongRef";

  Bstr id(L"ox.a");
  bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ((Calls{L"F1:ox.:ox.a", L"F2:ox.:ox.a", L"R1:ox.a:ox.a", L"R2:ox.a:ox.a", L"R3:ox.a:ox.a",
                   L"R4:ox.a:ox.a", L"P1:ox.:ox.a", L"P2:ox.:ox.a"}),
            log.Calls());

  // One handler of each kind dies in each list; repeated dispatches skip them.
  for (const wchar_t* name : {L"F1", L"F2", L"R2", L"R3"}) {
    for (auto& h : handlers) {
      if (h && h->name_ == name) h.Reset();
    }
  }
  for (int round = 0; round < 2; ++round) {
    log.Clear();
    bus->SendMsg(id, nullptr, nullptr);
    EXPECT_EQ((Calls{L"R1:ox.a:ox.a", L"R4:ox.a:ox.a", L"P1:ox.:ox.a", L"P2:ox.:ox.a"}), log.Calls());
  }
  EXPECT_EQ(2u, exact->receivers.size());
  EXPECT_EQ(2u, exact->receiverIndex.size());
  EXPECT_TRUE(prefixes[0]->filters.empty());
  EXPECT_TRUE(prefixes[0]->filterIndex.empty());
}

// A handler whose IMsgHandler is a tear-off: every query makes a new one
// with a count of its own, which holds the owner while it lives. The owner
// counts its references in its weak reference's counter.
class TearOffOwner final : public ISupportWeakRef {
 public:
  static TearOffOwner* Create(bustest::WeakRefSource source, CallLog* log) {
    ComPtr<IWeakRef> weak;
    if (FAILED(bustest::NewWeakRef(source, weak.Receive()))) return nullptr;
    auto* owner = new TearOffOwner(weak, log);
    if (weak->Initialize(owner, &owner->count_) != S_OK) {
      delete owner;
      return nullptr;
    }
    InterlockedIncrement(owner->count_);
    return owner;
  }
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISupportWeakRef)) {
      *ppv = static_cast<ISupportWeakRef*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IMsgHandler)) {
      *ppv = static_cast<IMsgHandler*>(new TearOff(this));
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(count_)); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(count_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  STDMETHODIMP GetWeakRef(IWeakRef** ppWeakRef) override {
    if (!ppWeakRef) return E_POINTER;
    weak_.CopyTo(ppWeakRef);
    return S_OK;
  }

  static std::atomic<int> liveTearOffs;

 private:
  class TearOff final : public IMsgHandler {
   public:
    explicit TearOff(TearOffOwner* owner) : owner_(owner) { ++liveTearOffs; }
    ~TearOff() {
      --liveTearOffs;
      magic_ = 0;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (IsEqualIID(iid, IID_IMsgHandler)) {
        *ppv = static_cast<IMsgHandler*>(this);
        AddRef();
        return S_OK;
      }
      return owner_->QueryInterface(iid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override {
      const LONG left = InterlockedDecrement(&refs_);
      if (left == 0) delete this;
      return static_cast<ULONG>(left);
    }
    STDMETHODIMP GetWeakRef(IWeakRef** ppWeakRef) override { return owner_->GetWeakRef(ppWeakRef); }
    STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override {
      owner_->log_->Add(magic_ == kMagic ? L"tear-off" : L"dead tear-off");
      return S_OK;
    }

   private:
    static constexpr LONG kMagic = 0x7EA50FF;
    LONG refs_ = 1;
    LONG magic_ = kMagic;
    ComPtr<TearOffOwner> owner_;
  };

  TearOffOwner(const ComPtr<IWeakRef>& weak, CallLog* log) : weak_(weak), log_(log) {}
  ~TearOffOwner() = default;

  ComPtr<IWeakRef> weak_;
  LONG* count_ = nullptr;
  CallLog* log_;
};

std::atomic<int> TearOffOwner::liveTearOffs{0};

TEST(MsgBusDispatch, ATearOffHandlerIsAskedForAtEveryDispatch) {
  for (auto source : {bustest::WeakRefSource::kCore, bustest::WeakRefSource::kOwn}) {
    SCOPED_TRACE(source == bustest::WeakRefSource::kOwn ? "own weak reference" : "OxCore.dll's");
    auto bus = bustest::NewBus();
    CallLog log;
    ComPtr<ISupportWeakRef> owner;
    owner.Attach(TearOffOwner::Create(source, &log));
    ASSERT_TRUE(owner);
    ComPtr<IMsgHandler> handler;
    ASSERT_EQ(S_OK, owner->QueryInterface(IID_IMsgHandler, handler.ReceiveVoid()));
    Bstr id(L"ox.t");
    ASSERT_EQ(S_OK, bus->RegReceiver(id, handler.Get(), VARIANT_FALSE, VARIANT_FALSE));
    // The tear-off registered goes; the owner lives on.
    handler.Reset();
    EXPECT_EQ(0, TearOffOwner::liveTearOffs.load());
    for (int i = 0; i < 3; ++i) bus->SendMsg(id, nullptr, nullptr);
    EXPECT_EQ((Calls{L"tear-off", L"tear-off", L"tear-off"}), log.Calls());
    EXPECT_EQ(0, TearOffOwner::liveTearOffs.load()) << "each dispatch's tear-off goes with it";
    owner.Reset();
    log.Clear();
    bus->SendMsg(id, nullptr, nullptr);
    EXPECT_TRUE(log.Calls().empty());
  }
}

TEST(MsgBusDispatch, HandlersChangeTheTableFromOnMsg) {
  BusSetup s({{L"A", L"ox.a", false}, {L"B", L"ox.a", false}, {L"C", L"ox.a", false}, {L"F", L"ox.a", true}});
  Bstr id(L"ox.a");
  Recorder* a = s.Get(L"A");
  Recorder* b = s.Get(L"B");
  Recorder* c = s.Get(L"C");
  // A unregisters itself and C; the snapshot taken still calls C this time.
  a->action = [&] {
    EXPECT_EQ(S_OK, s.bus->UnregHandler(id, a));
    EXPECT_EQ(S_OK, s.bus->UnregHandler(id, c));
  };
  // The filter disables B before the receivers' snapshot is taken.
  s.Get(L"F")->action = [&] { EXPECT_EQ(S_OK, s.bus->SetHandlerEnabled(id, b, VARIANT_FALSE)); };
  s.bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ((Calls{L"F:ox.a:ox.a", L"A:ox.a:ox.a", L"C:ox.a:ox.a"}), s.log.Calls());
  s.log.Clear();
  s.Get(L"F")->action = nullptr;
  s.bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ((Calls{L"F:ox.a:ox.a"}), s.log.Calls());
}

TEST(MsgBusDispatch, HandlersPublishAndRegisterFromOnMsg) {
  BusSetup s({{L"A", L"ox.a", false}, {L"B", L"ox.b", false}});
  Bstr a(L"ox.a"), b(L"ox.b");
  CallLog late;
  ComPtr<Recorder> added;
  s.Get(L"A")->action = [&] {
    EXPECT_EQ(S_OK, s.bus->SendMsg(b, nullptr, nullptr));  // nested dispatch
    if (!added) {
      added = bustest::NewRecorder(L"N", &s.log);
      EXPECT_EQ(S_OK, s.bus->RegReceiver(a, added.Get(), VARIANT_FALSE, VARIANT_FALSE));
    }
  };
  s.bus->SendMsg(a, nullptr, nullptr);
  EXPECT_EQ((Calls{L"A:ox.a:ox.a", L"B:ox.b:ox.b"}), s.log.Calls());
  s.log.Clear();
  s.bus->SendMsg(a, nullptr, nullptr);
  EXPECT_EQ((Calls{L"A:ox.a:ox.a", L"B:ox.b:ox.b", L"N:ox.a:ox.a"}), s.log.Calls());
}

// A handler whose last reference goes inside the bus (its owner dropped it
// from another handler's OnMsg) and which unregisters a handler from its
// destructor.
class Unregistering : public oxcore::MsgHandlerBase {
 public:
  Unregistering(IMsgBus* bus, IMsgHandler* other, CallLog* log) : bus_(bus), other_(other), log_(log) {}
  ~Unregistering() override {
    Bstr id(L"ox.a");
    log_->Add(L"gone");
    bus_->UnregHandler(id, other_);
  }
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL*) override {
    log_->Add(L"victim");
    return S_OK;
  }
  IMsgBus* bus_;
  IMsgHandler* other_;
  CallLog* log_;
};

TEST(MsgBusDispatch, AHandlerMayDieDuringTheDispatch) {
  BusSetup s({{L"A", L"ox.a", false}});
  ComPtr<Unregistering> victim;
  ASSERT_EQ(S_OK, bustest::CreateHandler(&victim, s.bus.Get(), s.Get(L"A"), &s.log));
  Bstr id(L"ox.a");
  ASSERT_EQ(S_OK, s.bus->RegReceiver(id, victim.Get(), VARIANT_FALSE, VARIANT_FALSE));
  s.Get(L"A")->action = [&] { victim.Reset(); };
  s.bus->SendMsg(id, nullptr, nullptr);
  // The snapshot kept the victim alive for its call; it died when the
  // dispatch let it go and took A's registration with it.
  EXPECT_EQ((Calls{L"A:ox.a:ox.a", L"victim", L"gone"}), s.log.Calls());
  s.log.Clear();
  s.bus->SendMsg(id, nullptr, nullptr);
  EXPECT_TRUE(s.log.Calls().empty());
  std::shared_ptr<oxcore::MsgHandlers> exact;
  std::vector<std::shared_ptr<oxcore::MsgHandlers>> prefixes;
  bustest::Impl(s.bus.Get())->CollectEntries(L"ox.a", &exact, &prefixes);
  EXPECT_NE(nullptr, exact);  // purged empty entries stay until an UnregHandler empties them
}

TEST(MsgBusPost, PostedMessagesRunInOrderOnTheQueueThread) {
  BusSetup s({{L"R", L"ox.", false}});
  Recorder* r = s.Get(L"R");
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  r->action = [&] {
    if (++running > 1) overlapped = true;
    Sleep(2);
    --running;
  };
  auto sender = bustest::NewSender();
  const int kCount = 50;
  for (int i = 0; i < kCount; ++i) {
    Bstr id((L"ox.m" + std::to_wstring(i)).c_str());
    EXPECT_EQ(S_OK, s.bus->PostMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()),
                                   i % 2 ? VARIANT_TRUE : VARIANT_FALSE));
  }
  ASSERT_TRUE(bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == kCount;
  }));
  Calls calls = s.log.Calls();
  ASSERT_EQ(static_cast<size_t>(kCount), calls.size());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(L"R:ox.:ox.m" + std::to_wstring(i), calls[i]);
  EXPECT_FALSE(overlapped.load());
  EXPECT_NE(GetCurrentThreadId(), r->lastThread);
  EXPECT_EQ(r->lastThread, sender->notices.back().thread);
  EXPECT_EQ(1, sender->notices.back().receivers);
  EXPECT_EQ(THREAD_PRIORITY_HIGHEST, [&] {
    HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, r->lastThread);
    int p = t ? GetThreadPriority(t) : THREAD_PRIORITY_ERROR_RETURN;
    if (t) CloseHandle(t);
    return p;
  }());
}

// The queued message holds the bus: releasing the publisher's reference
// right after posting still delivers, then the bus goes on the queue thread.
TEST(MsgBusPost, QueuedMessagesKeepTheBus) {
  CallLog log;
  auto r = bustest::NewRecorder(L"R", &log);
  auto sender = bustest::NewSender();
  {
    ComPtr<IMsgBus> bus = bustest::NewBus();
    Bstr id(L"ox.keep");
    ASSERT_EQ(S_OK, bus->RegReceiver(id, r.Get(), VARIANT_FALSE, VARIANT_FALSE));
    r->action = [] { Sleep(20); };
    for (int i = 0; i < 3; ++i) bus->PostMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()), VARIANT_FALSE);
  }
  ASSERT_TRUE(bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 3;
  }));
  EXPECT_EQ(3u, log.Calls().size());
}

TEST(MsgBusPost, ParameterAndSenderAreHeldUntilDispatched) {
  CallLog log;
  auto r = bustest::NewRecorder(L"R", &log);
  auto bus = bustest::NewBus();
  Bstr id(L"ox.held");
  ASSERT_EQ(S_OK, bus->RegReceiver(id, r.Get(), VARIANT_FALSE, VARIANT_FALSE));
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  r->action = [gate] { WaitForSingleObject(gate, 10000); };
  auto sender = bustest::NewSender();
  ComPtr<IUnknown> param(static_cast<IMsgSenderNotify*>(bustest::NewSender().Get()));
  bus->PostMsg(id, param.Get(), static_cast<IMsgSenderNotify*>(sender.Get()), VARIANT_FALSE);
  bus->PostMsg(id, param.Get(), static_cast<IMsgSenderNotify*>(sender.Get()), VARIANT_FALSE);
  // Two references more than ours while the messages wait.
  param->AddRef();
  EXPECT_GE(param->Release(), 3u);
  SetEvent(gate);
  ASSERT_TRUE(bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 2;
  }));
  ASSERT_TRUE(bustest::WaitFor([&] {
    param->AddRef();
    return param->Release() == 1;
  }));
  CloseHandle(gate);
}

// A posted message meets the handler table as it stands when the queue
// thread dispatches it, not as it stood when it was posted.
TEST(MsgBusPost, APostedMessageMeetsTheTableAtDispatchTime) {
  CallLog log;
  auto bus = bustest::NewBus();
  auto gatekeeper = bustest::NewRecorder(L"G", &log);
  auto leaving = bustest::NewRecorder(L"L", &log);
  auto arriving = bustest::NewRecorder(L"A", &log);
  Bstr hold(L"ox.hold"), id(L"ox.table");
  ASSERT_EQ(S_OK, bus->RegReceiver(hold, gatekeeper.Get(), VARIANT_FALSE, VARIANT_FALSE));
  ASSERT_EQ(S_OK, bus->RegReceiver(id, leaving.Get(), VARIANT_FALSE, VARIANT_FALSE));
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> holding{false};
  gatekeeper->action = [&] {
    holding = true;
    WaitForSingleObject(gate, 10000);
  };
  auto sender = bustest::NewSender();
  ASSERT_EQ(S_OK, bus->PostMsg(hold, nullptr, nullptr, VARIANT_FALSE));
  ASSERT_EQ(S_OK, bus->PostMsg(id, nullptr, static_cast<IMsgSenderNotify*>(sender.Get()), VARIANT_FALSE));
  ASSERT_TRUE(bustest::WaitFor([&] { return holding.load(); }));
  // Both messages were posted; the second waits behind the first.
  ASSERT_EQ(S_OK, bus->UnregHandler(id, leaving.Get()));
  ASSERT_EQ(S_OK, bus->RegReceiver(id, arriving.Get(), VARIANT_FALSE, VARIANT_FALSE));
  SetEvent(gate);
  ASSERT_TRUE(bustest::WaitFor([&] {
    std::lock_guard<std::mutex> lock(sender->m);
    return sender->notices.size() == 1;
  }));
  EXPECT_EQ((Calls{L"G:ox.hold:ox.hold", L"A:ox.table:ox.table"}), log.Calls());
  EXPECT_EQ(1, sender->notices[0].receivers);
  CloseHandle(gate);
}

// An object that says when it dies.
class Mortal : public bustest::NotifySender {
 public:
  Mortal(std::atomic<bool>* died, std::atomic<int>* noticed) : died_(died), noticed_(noticed) {}
  ~Mortal() override { died_->store(true); }
  STDMETHODIMP OnMsgDispatched(BSTR MsgId, IUnknown* Parameter, LONG FilterCount, LONG ReceiverCount,
                               VARIANT_BOOL Filtered) override {
    if (!died_->load()) ++*noticed_;
    return NotifySender::OnMsgDispatched(MsgId, Parameter, FilterCount, ReceiverCount, Filtered);
  }

 private:
  std::atomic<bool>* died_;
  std::atomic<int>* noticed_;
};

// SendMsg holds Parameter and Sender for the whole dispatch: a handler that
// drops the publisher's last references leaves both alive for the handlers
// after it and for the sender's notice; both die once SendMsg returns.
TEST(MsgBusDispatch, SendMsgKeepsParameterAndSenderWhileAHandlerDropsThem) {
  BusSetup s({{L"F", L"ox.drop", true}, {L"R", L"ox.drop", false}});
  std::atomic<bool> paramDied{false}, senderDied{false};
  std::atomic<int> noticed{0};
  ComPtr<IMsgSenderNotify> param, sender;
  ASSERT_EQ(S_OK, comkit::Object<Mortal>::Create(nullptr, IID_IMsgSenderNotify, param.ReceiveVoid(), &paramDied,
                                                 &noticed));
  ASSERT_EQ(S_OK, comkit::Object<Mortal>::Create(nullptr, IID_IMsgSenderNotify, sender.ReceiveVoid(), &senderDied,
                                                 &noticed));
  // The filter lets go of the publisher's references; the receiver looks.
  s.Get(L"F")->action = [&] {
    param.Reset();
    sender.Reset();
  };
  bool aliveForReceiver = false;
  s.Get(L"R")->action = [&] { aliveForReceiver = !paramDied.load() && !senderDied.load(); };
  IUnknown* const p = param.Get();
  IUnknown* const q = sender.Get();
  Bstr id(L"ox.drop");
  // The publisher's pointers stay valid for the call itself: SendMsg takes
  // its own references before any handler runs.
  EXPECT_EQ(S_OK, s.bus->SendMsg(id, p, q));
  EXPECT_TRUE(aliveForReceiver);
  EXPECT_EQ((Calls{L"F:ox.drop:ox.drop", L"R:ox.drop:ox.drop"}), s.log.Calls());
  EXPECT_EQ(p, s.Get(L"R")->lastParameter);
  EXPECT_EQ(1, noticed.load());  // the sender heard of it while alive
  EXPECT_TRUE(paramDied.load());
  EXPECT_TRUE(senderDied.load());
}

}  // namespace

namespace {

// No main GUI window exists in this test process: a handler registered for
// user-interface delivery keeps a null window and is called directly.
TEST(MsgBusDispatch, UiHandlersRegisteredBeforeTheWindowAreCalledDirectly) {
  CallLog log;
  auto bus = bustest::NewBus();
  auto r = bustest::NewRecorder(L"U", &log);
  Bstr id(L"ox.early");
  ASSERT_EQ(S_OK, bus->RegReceiver(id, r.Get(), VARIANT_TRUE, VARIANT_TRUE));
  bus->SendMsg(id, nullptr, nullptr);
  EXPECT_EQ(Calls{L"U:ox.early:ox.early"}, log.Calls());
  EXPECT_EQ(GetCurrentThreadId(), r->lastThread);
}

}  // namespace
