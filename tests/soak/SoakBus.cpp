// The bus part: publishers sending and posting under exact and prefix ids
// with XParam parameters, permanent receivers that check every delivery,
// and churners whose handlers come and go, get disabled, fail, throw (on
// the GUI thread) and die while registered.
//
// Ids: publisher p sends "soak.send.p<p>", posts "soak.post.p<p>" and now
// and then publishes "soak.drop.p<p>", which a permanent filter stops. The
// parameter carries the publisher ("s") and its sequence number ("n"), one
// sequence per publisher and kind, so each permanent receiver checks that
// it sees every message once, in order.
#include <map>
#include <set>
#include <stdexcept>

#include "MsgSenderNotify.h"
#include "Soak.h"
#include "oxcore/MsgHandler.h"
#include "oxcore/OxTasks.h"

namespace soak {
namespace bus {
namespace {

constexpr int kSend = 0, kPost = 1;
Soak* g_soak = nullptr;
// --skip dying-gui-receivers: receivers posted to on the GUI thread are
// unregistered before their owner releases them (to look past that fault).
bool g_keepGuiReceivers = false;

// Handlers of the churners: which are alive, and since when the released
// ones wait to die.
struct Lives {
  std::mutex m;
  std::set<const void*> live;
  std::map<const void*, DWORD> released;
} g_lives;

bool IsLive(const void* h) {
  std::lock_guard<std::mutex> lock(g_lives.m);
  return g_lives.live.count(h) != 0;
}

// The publisher and sequence number a message carries; false when the
// parameter is not the XParam a publisher made.
bool ReadParameter(IUnknown* parameter, long* sender, long* seq) {
  if (!parameter) return false;
  ComPtr<IXParam> x;
  if (FAILED(parameter->QueryInterface(IID_IXParam, x.ReceiveVoid())) || !x) return false;
  static const Bstr kS(L"s"), kN(L"n");
  LONG s = -1, n = -1;
  if (x->get_Long(kS, &s) != S_OK || x->get_Long(kN, &n) != S_OK) return false;
  *sender = s;
  *seq = n;
  return s >= 0 && s < kPublishers && n >= 0;
}

// Kind and publisher from the id ("soak.post.p1" -> kPost, 1); -1 for drops.
int KindOf(const wchar_t* id, long* sender) {
  std::wstring s = id ? id : L"";
  auto p = s.rfind(L".p");
  *sender = p == std::wstring::npos ? -1 : std::wcstol(s.c_str() + p + 2, nullptr, 10);
  if (s.compare(0, 10, L"soak.post.") == 0) return kPost;
  if (s.compare(0, 10, L"soak.send.") == 0) return kSend;
  return -1;
}

// A receiver registered for the whole run: every message of its ids once,
// in each publisher's order, on the right thread.
class Permanent : public oxcore::MsgHandlerBase {
 public:
  void Init(const char* name, bool onGui) {
    name_ = name;
    onGui_ = onGui;
  }
  STDMETHODIMP OnMsg(BSTR, BSTR MsgId, IUnknown* Parameter, IUnknown*, VARIANT_BOOL*) override {
    Soak& s = *g_soak;
    if (onGui_ && GetCurrentThreadId() != s.guiThread) s.Breach("%s: called off the GUI thread", name_);
    long fromId = -1, sender = -1, seq = -1;
    int kind = KindOf(MsgId, &fromId);
    if (kind < 0) {
      s.Breach("%s: reached by %ls, which a filter stops", name_, MsgId ? MsgId : L"");
      return S_OK;
    }
    if (!ReadParameter(Parameter, &sender, &seq) || sender != fromId) {
      s.Breach("%s: %ls came with a parameter that is not its own", name_, MsgId ? MsgId : L"");
      return S_OK;
    }
    long expected = next_[kind][sender].load();
    if (seq != expected) {
      s.Breach("%s: publisher %ld %s %ld arrived when %ld was due (%s)", name_, sender,
               kind == kPost ? "post" : "send", seq, expected, seq < expected ? "twice or late" : "one lost");
    }
    next_[kind][sender].store(seq + 1);
    s.counts().deliveries++;
    if (onGui_) s.counts().uiDeliveries++;
    return S_OK;
  }
  long Next(int kind, int sender) const { return next_[kind][sender].load(); }
  const char* name_ = "";

 private:
  bool onGui_ = false;
  std::atomic<long> next_[2][kPublishers] = {};
};

// A filter registered for the whole run; "stops" drops, lets the rest pass.
class PermanentFilter : public oxcore::MsgHandlerBase {
 public:
  explicit PermanentFilter(bool stops) : stops_(stops) {}
  STDMETHODIMP OnMsg(BSTR, BSTR, IUnknown*, IUnknown*, VARIANT_BOOL* Filtered) override {
    // Written either way: a filter that writes nothing leaves what the
    // previous filter of its list wrote (a failing one may have written true).
    if (Filtered) *Filtered = stops_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  bool stops_;
};

// Each publisher's sender: counts what the bus reports per dispatch.
class Sender : public comkit::ObjectBase, public IMsgSenderNotify {
 public:
  COMKIT_INTERFACES(Sender)
    COMKIT_INTERFACE(IMsgSenderNotify)
  COMKIT_END_INTERFACES()
  virtual ~Sender() = default;
  STDMETHODIMP OnMsgDispatched(BSTR MsgId, IUnknown*, LONG FilterCount, LONG ReceiverCount,
                               VARIANT_BOOL Filtered) override {
    Soak& s = *g_soak;
    long sender = -1;
    int kind = KindOf(MsgId, &sender);
    if (kind < 0) {
      // A drop: stopped by the second permanent filter, no receiver reached.
      if (Filtered != VARIANT_TRUE || ReceiverCount != 0 || FilterCount < 2)
        s.Breach("sender: drop %ls reported filtered=%d filters=%ld receivers=%ld", MsgId, Filtered, FilterCount,
                 ReceiverCount);
    } else if (Filtered != VARIANT_FALSE || ReceiverCount < 4 || FilterCount < 1) {
      s.Breach("sender: %ls reported filtered=%d filters=%ld receivers=%ld (4 permanent receivers)", MsgId, Filtered,
               FilterCount, ReceiverCount);
    }
    notices++;
    s.counts().notices++;
    return S_OK;
  }
  std::atomic<long long> notices{0};
};

// A churner's handler. Its registration flags decide how it misbehaves.
class Churned : public oxcore::MsgHandlerBase {
 public:
  Churned() {
    std::lock_guard<std::mutex> lock(g_lives.m);
    g_lives.live.insert(this);
  }
  ~Churned() override {
    magic_ = 0;
    std::lock_guard<std::mutex> lock(g_lives.m);
    g_lives.live.erase(this);
    g_lives.released.erase(this);
  }
  STDMETHODIMP OnMsg(BSTR, BSTR MsgId, IUnknown* Parameter, IUnknown*, VARIANT_BOOL* Filtered) override {
    Soak& s = *g_soak;
    if (magic_ != kMagic || !IsLive(this)) {
      s.Breach("handler called after its object died (%ls)", MsgId ? MsgId : L"");
      return S_OK;
    }
    if (onGui && GetCurrentThreadId() != s.guiThread) s.Breach("GUI handler called off the GUI thread");
    long sender, seq;
    if (KindOf(MsgId, &sender) >= 0 && !ReadParameter(Parameter, &sender, &seq))
      s.Breach("handler: %ls came without its parameter", MsgId);
    calls++;
    if (failing) {
      // A direct filter whose call fails never stops the message.
      s.counts().handlerFaults++;
      if (Filtered) *Filtered = VARIANT_TRUE;
      return E_FAIL;
    }
#ifdef _WIN64
    if (throwing) {
      // Caught and dropped by the GUI window; only where exceptions cross
      // modules (64-bit), and only for calls on the GUI thread.
      s.counts().handlerFaults++;
      throw std::runtime_error("soak handler");
    }
#endif
    if (Filtered) *Filtered = VARIANT_FALSE;
    return S_OK;
  }
  static constexpr unsigned kMagic = 0x534F414Bu;
  volatile unsigned magic_ = kMagic;
  bool onGui = false;
  bool failing = false;
  bool throwing = false;
  std::atomic<long> calls{0};
};

struct Bus {
  ComPtr<Permanent> prefix, exact, uiSync, uiAsync, dropped;
  ComPtr<PermanentFilter> pass, stop;
  ComPtr<Sender> senders[kPublishers];
  std::atomic<long> issued[2][kPublishers] = {};  // accepted sends and posts
  std::atomic<long> drops[kPublishers] = {};
  std::vector<std::wstring> ids[2];               // per publisher
  std::vector<std::wstring> dropIds;
} g_bus;

ComPtr<IXParam> Parameter(Soak& s, long sender, long seq) {
  ComPtr<IXParam> x;
  static const Bstr kS(L"s"), kN(L"n");
  if (FAILED(s.core()->OxCreateXParam(x.Receive())) || !x) return x;
  x->put_Long(kS, sender);
  x->put_Long(kN, seq);
  return x;
}

void MustSucceed(Soak& s, HRESULT hr, const char* what) {
  if (hr != S_OK) s.Breach("setup: %s answered 0x%08lX", what, static_cast<unsigned long>(hr));
}

}  // namespace

void Setup(Soak& s) {
  g_soak = &s;
  g_keepGuiReceivers = Skipped("dying-gui-receivers");
  Bus& b = g_bus;
  IOxCore* core = s.core();
  for (int p = 0; p < kPublishers; ++p) {
    b.ids[kSend].push_back(L"soak.send.p" + std::to_wstring(p));
    b.ids[kPost].push_back(L"soak.post.p" + std::to_wstring(p));
    b.dropIds.push_back(L"soak.drop.p" + std::to_wstring(p));
    comkit::Object<Sender>::Create(nullptr, IID_IMsgSenderNotify, b.senders[p].ReceiveVoid());
  }
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.prefix), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.exact), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.uiSync), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.uiAsync), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.dropped), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.pass, false), "handler");
  MustSucceed(s, oxcore::CreateMsgHandler(core, &b.stop, true), "handler");
  b.prefix->Init("prefix receiver", false);
  b.exact->Init("exact receiver", false);
  b.uiSync->Init("GUI receiver (sent)", true);
  b.uiAsync->Init("GUI receiver (posted)", true);
  b.dropped->Init("receiver of stopped messages", false);
  IMsgBus* bus = s.bus();
  const VARIANT_BOOL T = VARIANT_TRUE, F = VARIANT_FALSE;
  MustSucceed(s, bus->RegReceiver(Bstr(L"soak."), b.prefix.Get(), F, F), "RegReceiver soak.");
  for (int k : {kSend, kPost})
    for (const auto& id : b.ids[k]) MustSucceed(s, bus->RegTopReceiver(Bstr(id), b.exact.Get(), F, F), "RegTopReceiver");
  for (const wchar_t* id : {L"soak.send.", L"soak.post."}) {
    MustSucceed(s, bus->RegReceiver(Bstr(id), b.uiSync.Get(), T, T), "RegReceiver (GUI, sent)");
    MustSucceed(s, bus->RegReceiver(Bstr(id), b.uiAsync.Get(), T, F), "RegReceiver (GUI, posted)");
  }
  MustSucceed(s, bus->RegFilter(Bstr(L"soak."), b.pass.Get(), F, F), "RegFilter soak.");
  MustSucceed(s, bus->RegTopFilter(Bstr(L"soak.drop."), b.stop.Get(), F, F), "RegTopFilter soak.drop.");
  MustSucceed(s, bus->RegReceiver(Bstr(L"soak.drop."), b.dropped.Get(), F, F), "RegReceiver soak.drop.");
}

void Publisher(Soak& s, int p) {
  Bus& b = g_bus;
  IMsgBus* bus = s.bus();
  Bstr sendId(b.ids[kSend][p]), postId(b.ids[kPost][p]), dropId(b.dropIds[p]);
  IUnknown* sender = static_cast<IMsgSenderNotify*>(b.senders[p].Get());
  while (s.Checkpoint()) {
    // Keep the queues within bounds: the bus thread and the GUI thread may
    // fall behind, which is not what is measured.
    long posted = b.issued[kPost][p].load();
    if (posted - b.prefix->Next(kPost, p) > 500 || posted - b.uiAsync->Next(kPost, p) > 500 ||
        b.issued[kSend][p].load() - b.uiAsync->Next(kSend, p) > 500) {
      s.Nap(1);
      continue;
    }
    unsigned r = Soak::Random() % 32;
    if (r < 18) {
      long seq = b.issued[kPost][p].load();
      ComPtr<IXParam> x = Parameter(s, p, seq);
      if (!x) {
        s.Breach("OxCreateXParam failed");
        continue;
      }
      HRESULT hr = bus->PostMsg(postId, x.Get(), sender, (r & 1) ? VARIANT_TRUE : VARIANT_FALSE);
      if (hr != S_OK) {
        s.Breach("PostMsg answered 0x%08lX", static_cast<unsigned long>(hr));
        continue;
      }
      b.issued[kPost][p]++;
      s.counts().posts++;
    } else if (r < 31) {
      long seq = b.issued[kSend][p].load();
      ComPtr<IXParam> x = Parameter(s, p, seq);
      if (!x) continue;
      HRESULT hr = bus->SendMsg(sendId, x.Get(), sender);
      b.issued[kSend][p]++;
      s.counts().sends++;
      if (hr != S_OK) s.Breach("SendMsg answered 0x%08lX", static_cast<unsigned long>(hr));
      // Direct and synchronous receivers have run before SendMsg returns.
      for (Permanent* h : {b.prefix.Get(), b.exact.Get(), b.uiSync.Get()})
        if (h->Next(kSend, p) != seq + 1)
          s.Breach("%s: send %ld of publisher %d not delivered when SendMsg returned", h->name_, seq, p);
    } else {
      ComPtr<IXParam> x = Parameter(s, p, 0);
      HRESULT hr = (r & 1) ? bus->SendMsg(dropId, x.Get(), sender) : bus->PostMsg(dropId, x.Get(), sender, VARIANT_FALSE);
      if (hr != S_OK) s.Breach("publishing a drop answered 0x%08lX", static_cast<unsigned long>(hr));
      b.drops[p]++;
      s.counts().drops++;
    }
  }
}

void Churner(Soak& s, int index) {
  IMsgBus* bus = s.bus();
  static const wchar_t* const kIds[] = {L"soak.post.", L"soak.send.", L"soak.", L"soak.post.p0",
                                        L"soak.send.p1", L"soak.post.p2", L"soak.drop.", L"soak"};
  struct Held {
    ComPtr<Churned> h;
    Bstr id;
    bool sync = false;
  };
  std::vector<Held> held;
  auto release = [&](Held& x) {
    {
      std::lock_guard<std::mutex> lock(g_lives.m);
      g_lives.released[x.h.Get()] = GetTickCount();
    }
    x.h.Reset();
  };
  (void)index;
  while (s.Checkpoint()) {
    if (held.size() < 6) {
      Held x;
      if (FAILED(oxcore::CreateMsgHandler(s.core(), &x.h)) || !x.h) {
        s.Breach("CreateMsgHandler failed");
        continue;
      }
      unsigned r = Soak::Random();
      x.id = Bstr(kIds[r % 8]);
      bool filter = (r >> 3) % 3 == 0;
      bool top = (r >> 5) & 1;
      bool gui = (r >> 6) % 3 == 0;
      bool sync = filter || ((r >> 8) & 1);
      x.h->onGui = gui && s.mainWindow;
      x.sync = sync;
      x.h->failing = filter && !gui && (r >> 9) % 3 == 0;
      x.h->throwing = !filter && gui && (r >> 11) % 4 == 0;
      VARIANT_BOOL g = gui ? VARIANT_TRUE : VARIANT_FALSE, y = sync ? VARIANT_TRUE : VARIANT_FALSE;
      HRESULT hr = filter ? (top ? bus->RegTopFilter(x.id, x.h.Get(), g, y) : bus->RegFilter(x.id, x.h.Get(), g, y))
                          : (top ? bus->RegTopReceiver(x.id, x.h.Get(), g, y) : bus->RegReceiver(x.id, x.h.Get(), g, y));
      if (hr != S_OK) s.Breach("registration answered 0x%08lX", static_cast<unsigned long>(hr));
      s.counts().registrations++;
      hr = bus->RegReceiver(x.id, x.h.Get(), VARIANT_FALSE, VARIANT_FALSE);
      if (hr != E_INVALIDARG) s.Breach("a second registration under one id answered 0x%08lX", static_cast<unsigned long>(hr));
      held.push_back(std::move(x));
    }
    s.Nap(Soak::Random() % 8);
    Held& x = held[Soak::Random() % held.size()];
    unsigned r = Soak::Random() % 8;
    if (r < 3) {
      VARIANT_BOOL want = (r & 1) ? VARIANT_TRUE : VARIANT_FALSE, got = 7;
      if (bus->SetHandlerEnabled(x.id, x.h.Get(), want) != S_OK) s.Breach("SetHandlerEnabled failed");
      if (bus->GetHandlerEnabled(x.id, x.h.Get(), &got) != S_OK || got != want)
        s.Breach("GetHandlerEnabled disagrees with SetHandlerEnabled");
      s.counts().toggles++;
    } else if (r < 5) {
      if (bus->UnregHandler(x.id, x.h.Get()) != S_OK) s.Breach("UnregHandler failed");
      VARIANT_BOOL got;
      if (bus->GetHandlerEnabled(x.id, x.h.Get(), &got) != E_INVALIDARG)
        s.Breach("an unregistered handler is still registered");
      s.counts().unregistrations++;
      release(x);
      std::swap(x, held.back());
      held.pop_back();
    } else if (r < 7 && !(x.h->onGui && !x.sync && g_keepGuiReceivers)) {
      // Dies while registered: the bus must drop it by itself.
      s.counts().diedRegistered++;
      release(x);
      std::swap(x, held.back());
      held.pop_back();
    }
  }
  for (Held& x : held) {
    bus->UnregHandler(x.id, x.h.Get());
    release(x);
  }
}

void ReleasedAlive(long* count, DWORD* oldestMs) {
  std::lock_guard<std::mutex> lock(g_lives.m);
  *count = static_cast<long>(g_lives.released.size());
  DWORD now = GetTickCount(), oldest = 0;
  for (const auto& r : g_lives.released) oldest = std::max(oldest, now - r.second);
  *oldestMs = oldest;
}

bool Drain(Soak& s) {
  Bus& b = g_bus;
  auto dispatched = [&] {
    for (int p = 0; p < kPublishers; ++p)
      if (b.senders[p]->notices.load() !=
          b.issued[kSend][p].load() + b.issued[kPost][p].load() + b.drops[p].load())
        return false;
    return true;
  };
  if (!Soak::WaitFor(dispatched, 60000)) {
    s.Breach("bus: posted messages still undispatched (or notices missing) 60 s after publishing stopped");
    return false;
  }
  if (!tasks::GuiBarrier(s, s.mainWindow)) return false;
  bool ok = true;
  for (int p = 0; p < kPublishers; ++p)
    for (Permanent* h : {b.prefix.Get(), b.exact.Get(), b.uiSync.Get(), b.uiAsync.Get()})
      for (int k : {kSend, kPost})
        if (h->Next(k, p) != b.issued[k][p].load()) {
          s.Breach("%s: publisher %d's %s reached %ld of %ld", h->name_, p, k == kPost ? "posts" : "sends",
                   h->Next(k, p), b.issued[k][p].load());
          ok = false;
        }
  long alive = 0;
  DWORD oldest = 0;
  if (!Soak::WaitFor([&] {
        ReleasedAlive(&alive, &oldest);
        return alive == 0;
      }, 15000)) {
    s.Breach("bus: %ld released handlers still alive with every queue drained", alive);
    ok = false;
  }
  return ok;
}

void Teardown(Soak& s) {
  Bus& b = g_bus;
  IMsgBus* bus = s.bus();
  bus->UnregHandler(Bstr(L"soak."), b.prefix.Get());
  bus->UnregHandler(Bstr(L"soak."), b.pass.Get());
  bus->UnregHandler(Bstr(L"soak.drop."), b.stop.Get());
  bus->UnregHandler(Bstr(L"soak.drop."), b.dropped.Get());
  for (int k : {kSend, kPost})
    for (const auto& id : b.ids[k]) bus->UnregHandler(Bstr(id), b.exact.Get());
  for (const wchar_t* id : {L"soak.send.", L"soak.post."}) {
    bus->UnregHandler(Bstr(id), b.uiSync.Get());
    bus->UnregHandler(Bstr(id), b.uiAsync.Get());
  }
  b.prefix.Reset();
  b.exact.Reset();
  b.uiSync.Reset();
  b.uiAsync.Reset();
  b.dropped.Reset();
  b.pass.Reset();
  b.stop.Reset();
  for (auto& sender : b.senders) sender.Reset();
}

}  // namespace bus
}  // namespace soak
