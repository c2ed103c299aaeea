#include "node.h"

#include <atomic>
#include <climits>
#include <new>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace xparam {
namespace {

// Every Node shares one vtable; an interface pointer whose vtable differs is
// not ours.
std::atomic<const void*> g_node_vtable{nullptr};

const void* VtableOf(const void* object) {
  const void* vt;
  std::memcpy(&vt, object, sizeof vt);
  return vt;
}

bool Hand(Node* node, XParamNode** out) {
  if (!out) return false;
  *out = node;
  if (!node) return false;
  node->AddRef();
  return true;
}

// Length of a text argument; false for a negative length other than -1 or a
// missing text of positive length.
bool TextLength(const XChar* text, int length, size_t* out) {
  if (length == -1) {
    *out = text ? XLength(text) : 0;
    return true;
  }
  if (length < 0 || (!text && length > 0)) return false;
  *out = static_cast<size_t>(length);
  return true;
}

// The name releases of a dying tree, gathered per text: a document's
// elements share a few names, each counted once per node, so one release of
// many replaces an atomic step per node. The texts are kept in a small table
// by address, so that every field of a record keeps its own slot however the
// fields follow each other (a ring of a few slots, its oldest evicted, would
// miss on every node of records with one field more than it has slots). A
// full table is released whole and starts again. A pending text stays alive
// (and with it its arena's memory) until Flush.
class NameReleases {
 public:
  NameReleases() = default;
  NameReleases(const NameReleases&) = delete;
  NameReleases& operator=(const NameReleases&) = delete;
  ~NameReleases() { Flush(); }

  void Add(SharedText* text) {
    if (!text) return;
    size_t i = SlotOf(text);
    for (; texts_[i]; i = (i + 1) % kSlots) {
      if (texts_[i] == text) {
        ++counts_[i];
        return;
      }
    }
    if (used_ == kMostUsed) {
      Flush();
      i = SlotOf(text);
    }
    texts_[i] = text;
    counts_[i] = 1;
    taken_[used_++] = static_cast<unsigned char>(i);
  }
  void Flush() {
    for (size_t k = 0; k < used_; ++k) {
      const size_t i = taken_[k];
      texts_[i]->Settle(-counts_[i]);
      texts_[i] = nullptr;
    }
    used_ = 0;
  }

 private:
  // A power of two; at most three quarters used, so that probes stay short.
  static constexpr size_t kSlots = 32;
  static constexpr size_t kMostUsed = kSlots / 4 * 3;
  static size_t SlotOf(const SharedText* text) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(text);
    return ((a >> 4) ^ (a >> 9)) % kSlots;
  }
  SharedText* texts_[kSlots] = {};
  long counts_[kSlots];  // valid where texts_ is set
  unsigned char taken_[kMostUsed];  // the slots in use, in no order
  size_t used_ = 0;
};

const XChar kNoText[] = XP_TEXT("");
const unsigned char kNoBytes[1] = {0};

}  // namespace

Node::Node() { g_node_vtable.store(VtableOf(this), std::memory_order_relaxed); }

Node* Node::NewIn(NodeArena* arena) {
  static_assert(alignof(Node) <= NodeArena::kAlignment, "nodes fit the arena's alignment");
  Node* node = new (arena->Allocate(sizeof(Node))) Node();
  node->arena_ = arena;
  return node;
}

void Node::Free(Node* node) {
  NodeArena* arena = node->arena_;
  if (!arena) {
    delete node;
    return;
  }
  node->~Node();
  arena->Release();
}

Node* Node::FromInterface(XParamNode* p) {
  if (!p) return nullptr;
  const void* ours = g_node_vtable.load(std::memory_order_relaxed);
  if (!ours || VtableOf(p) != ours) return nullptr;
  return static_cast<Node*>(p);
}

unsigned long XPARAM_CALL Node::AddRef() {
  return static_cast<unsigned long>(refs_.fetch_add(1, std::memory_order_relaxed) + 1);
}

unsigned long XPARAM_CALL Node::Release() {
  long r = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (r == 0) DestroyTree(this);
  return static_cast<unsigned long>(r);
}

void Node::DestroyTree(Node* root) {
  // Dead nodes are chained through their own next_ links: no allocation, no
  // recursion, whatever the depth.
  root->next_ = nullptr;
  Node* pending = root;
  // The nodes of one arena die together: their references to it are dropped
  // in one step (held until then, they also keep its memory valid here).
  NodeArena* arena = nullptr;
  std::ptrdiff_t dead_in_arena = 0;
  NameReleases names;
  while (pending) {
    Node* dead = pending;
    pending = dead->next_;
    Node* c = dead->first_;
    dead->first_ = dead->last_ = nullptr;
    while (c) {
      Node* following = c->next_;
      c->parent_ = c->prev_ = c->next_ = nullptr;
      // A child only its parent holds has nobody to race with: no atomic
      // step needed to drop that reference.
      if (c->refs_.load(std::memory_order_acquire) == 1 || c->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        c->next_ = pending;
        pending = c;
      }
      c = following;
    }
    // Releases the value (an interface may run foreign code).
    NodeArena* home = dead->arena_;
    if (!home) {
      delete dead;
      continue;
    }
    if (home != arena) {
      if (arena) arena->Release(dead_in_arena);
      arena = home;
      dead_in_arena = 0;
    }
    // Its name is released with its namesakes'; its text, when it dies with
    // it in its arena, joins the count.
    names.Add(dead->name_.Take());
    dead->value_.ReleaseTextInto(home, &dead_in_arena);
    dead->~Node();
    ++dead_in_arena;
  }
  names.Flush();
  if (arena) arena->Release(dead_in_arena);
}

bool XPARAM_CALL Node::Clone(XParamNode** out) {
  if (!out) return false;
  *out = nullptr;
  Node* copy = nullptr;
  try {
    copy = new Node();
    copy->name_ = name_;
    Value(value_).Swap(copy->value_);
    std::vector<std::pair<const Node*, Node*>> work{{this, copy}};
    while (!work.empty()) {
      auto [from, to] = work.back();
      work.pop_back();
      for (const Node* c = from->first_; c; c = c->next_) {
        Node* cc = new Node();
        to->Link(cc, nullptr);
        cc->name_ = c->name_;
        Value(c->value_).Swap(cc->value_);
        if (c->first_) work.emplace_back(c, cc);
      }
    }
    *out = copy;
    return true;
  } catch (...) {
    if (copy) copy->Release();
    return false;
  }
}

bool XPARAM_CALL Node::CreateNode(XParamNode** out) {
  if (!out) return false;
  try {
    *out = New();
    return true;
  } catch (...) {
    *out = nullptr;
    return false;
  }
}

int XPARAM_CALL Node::GetType() { return value_.type(); }

bool XPARAM_CALL Node::GetName(const XChar** text, int* length, Holder* holder) {
  if (!text) return false;
  try {
    if (name_) {
      *text = name_.get()->data().c_str();
      if (length) *length = static_cast<int>(name_.get()->data().size());
      if (holder) holder->Reset(name_.NewRef());
    } else {
      *text = kNoText;
      if (length) *length = 0;
      if (holder) holder->Reset(nullptr);
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Node::SetName(const XChar* text, int length) {
  try {
    size_t n;
    if (!TextLength(text, length, &n)) return false;
    name_ = n ? MakeText(text, n) : TextRef();
    return true;
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Node::SetNodeMode(int mode) { return mode == 0; }

namespace {

template <typename T>
bool GetSignedAs(const Value& v, T* out, int64_t min, int64_t max) {
  int64_t x;
  if (!out || !v.ToSigned(min, max, &x)) return false;
  *out = static_cast<T>(x);
  return true;
}

template <typename T>
bool GetUnsignedAs(const Value& v, T* out, uint64_t max) {
  uint64_t x;
  if (!out || !v.ToUnsigned(max, &x)) return false;
  *out = static_cast<T>(x);
  return true;
}

}  // namespace

bool XPARAM_CALL Node::GetChar(signed char* value) { return GetSignedAs(value_, value, SCHAR_MIN, SCHAR_MAX); }
bool XPARAM_CALL Node::GetUChar(unsigned char* value) { return GetUnsignedAs(value_, value, UCHAR_MAX); }
bool XPARAM_CALL Node::GetShort(short* value) { return GetSignedAs(value_, value, SHRT_MIN, SHRT_MAX); }
bool XPARAM_CALL Node::GetUShort(unsigned short* value) { return GetUnsignedAs(value_, value, USHRT_MAX); }
bool XPARAM_CALL Node::GetLong(long* value) { return GetSignedAs(value_, value, LONG_MIN, LONG_MAX); }
bool XPARAM_CALL Node::GetULong(unsigned long* value) { return GetUnsignedAs(value_, value, ULONG_MAX); }
bool XPARAM_CALL Node::GetLongLong(long long* value) { return GetSignedAs(value_, value, LLONG_MIN, LLONG_MAX); }
bool XPARAM_CALL Node::GetULongLong(unsigned long long* value) { return GetUnsignedAs(value_, value, ULLONG_MAX); }
bool XPARAM_CALL Node::GetInt(int* value) { return GetSignedAs(value_, value, INT_MIN, INT_MAX); }
bool XPARAM_CALL Node::GetUInt(unsigned int* value) { return GetUnsignedAs(value_, value, UINT_MAX); }

bool XPARAM_CALL Node::GetFloat(float* value) {
  float v;
  if (!value || !value_.ToFloat(&v)) return false;
  *value = v;
  return true;
}

bool XPARAM_CALL Node::GetDouble(double* value) {
  double v;
  if (!value || !value_.ToDouble(&v)) return false;
  *value = v;
  return true;
}

bool XPARAM_CALL Node::GetBool(bool* value) {
  bool v;
  if (!value || !value_.ToBool(&v)) return false;
  *value = v;
  return true;
}

bool XPARAM_CALL Node::GetPointer(void** value) { return value && value_.ToPointer(value); }
bool XPARAM_CALL Node::GetUnknown(IUnknown** value) { return value && value_.ToUnknown(value); }
bool XPARAM_CALL Node::GetDispatch(IDispatch** value) { return value && value_.ToDispatch(value); }

bool XPARAM_CALL Node::GetString(const XChar** text, int* length, Holder* holder) {
  if (!text) return false;
  try {
    if (value_.type() == kTypeString) {
      // Its own text: handed out without a count of its own unless held.
      const SharedText* own = value_.text().get();
      const TextView s = own ? own->data() : TextView();
      if (s.size() > static_cast<size_t>(INT_MAX)) return false;
      if (holder) holder->Reset(value_.text().NewRef());
      *text = s.empty() ? kNoText : s.c_str();
      if (length) *length = static_cast<int>(s.size());
      return true;
    }
    TextRef t;
    if (!value_.ToText(&t)) return false;
    const TextView s = t.get()->data();
    if (s.size() > static_cast<size_t>(INT_MAX)) return false;
    if (holder) {
      holder->Reset(t.NewRef());
    } else if (t.get() != value_.text().get() && !s.empty()) {
      return false;  // converted text would die with this call
    }
    *text = s.empty() ? kNoText : s.c_str();
    if (length) *length = static_cast<int>(s.size());
    return true;
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Node::GetBlob(const unsigned char** data, unsigned int* size, Holder* holder) {
  if (!data || !size) return false;
  BytesRef b;
  if (!value_.ToBytes(&b)) return false;
  const std::vector<unsigned char>& v = b.get()->data();
  if (holder) holder->Reset(b.NewRef());
  *data = v.empty() ? kNoBytes : v.data();
  *size = static_cast<unsigned int>(v.size());
  return true;
}

template <typename T>
bool Node::SetValue(T apply) {
  try {
    Value v;
    apply(v);
    value_.Swap(v);
    return true;  // the old value dies here, after the node is consistent
  } catch (...) {
    return false;
  }
}

bool XPARAM_CALL Node::SetChar(signed char value) {
  return SetValue([&](Value& v) { v.SetSigned(kTypeChar, value); });
}
bool XPARAM_CALL Node::SetUChar(unsigned char value) {
  return SetValue([&](Value& v) { v.SetUnsigned(kTypeUChar, value); });
}
bool XPARAM_CALL Node::SetShort(short value) {
  return SetValue([&](Value& v) { v.SetSigned(kTypeShort, value); });
}
bool XPARAM_CALL Node::SetUShort(unsigned short value) {
  return SetValue([&](Value& v) { v.SetUnsigned(kTypeUShort, value); });
}
bool XPARAM_CALL Node::SetLong(long value) {
  return SetValue([&](Value& v) { v.SetSigned(kTypeLong, value); });
}
bool XPARAM_CALL Node::SetULong(unsigned long value) {
  return SetValue([&](Value& v) { v.SetUnsigned(kTypeULong, value); });
}
bool XPARAM_CALL Node::SetLongLong(long long value) {
  return SetValue([&](Value& v) { v.SetSigned(kTypeLongLong, value); });
}
bool XPARAM_CALL Node::SetULongLong(unsigned long long value) {
  return SetValue([&](Value& v) { v.SetUnsigned(kTypeULongLong, value); });
}
bool XPARAM_CALL Node::SetInt(int value) {
  return SetValue([&](Value& v) { v.SetSigned(kTypeInt, value); });
}
bool XPARAM_CALL Node::SetUInt(unsigned int value) {
  return SetValue([&](Value& v) { v.SetUnsigned(kTypeUInt, value); });
}
bool XPARAM_CALL Node::SetFloat(float value) {
  return SetValue([&](Value& v) { v.SetFloat(value); });
}
bool XPARAM_CALL Node::SetDouble(double value) {
  return SetValue([&](Value& v) { v.SetDouble(kTypeDouble, value); });
}
bool XPARAM_CALL Node::SetBool(bool value) {
  return SetValue([&](Value& v) { v.SetBool(value); });
}
bool XPARAM_CALL Node::SetPointer(void* value) {
  return SetValue([&](Value& v) { v.SetPointer(value); });
}
bool XPARAM_CALL Node::SetUnknown(IUnknown* value) {
  return SetValue([&](Value& v) { v.SetUnknown(value); });
}
bool XPARAM_CALL Node::SetDispatch(IDispatch* value) {
  return SetValue([&](Value& v) { v.SetDispatch(value); });
}
bool XPARAM_CALL Node::SetString(const XChar* text, int length) {
  size_t n;
  if (!TextLength(text, length, &n)) return false;
  return SetValue([&](Value& v) { v.SetText(MakeText(text ? text : kNoText, n)); });
}
bool XPARAM_CALL Node::SetBlob(const void* data, unsigned int size) {
  if (!data && size) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return SetValue([&](Value& v) { v.SetBytes(MakeBytes(std::vector<unsigned char>(p, p + size))); });
}
bool XPARAM_CALL Node::SetEmpty() {
  return SetValue([](Value&) {});
}

bool XPARAM_CALL Node::GetParent(XParamNode** out) { return Hand(parent_, out); }
bool XPARAM_CALL Node::GetFirstChild(XParamNode** out) { return Hand(first_, out); }
bool XPARAM_CALL Node::GetLastChild(XParamNode** out) { return Hand(last_, out); }
bool XPARAM_CALL Node::GetHeadChild(XParamNode** out) { return Hand(first_, out); }
bool XPARAM_CALL Node::GetPrevSibling(XParamNode** out) { return Hand(prev_, out); }
bool XPARAM_CALL Node::GetNextSibling(XParamNode** out) { return Hand(next_, out); }

bool Node::SameName(const Node* other) const {
  // A parsed document's equal names share one text.
  if (name_.get() == other->name_.get()) return true;
  const XChar* t = other->name_ ? other->name_.get()->data().data() : kNoText;
  size_t n = other->name_ ? other->name_.get()->data().size() : 0;
  return NameEquals(t, n);
}

bool Node::NameEquals(const XChar* text, size_t length) const {
  if (!name_) return length == 0;
  const TextView mine = name_.get()->data();
  return mine.size() == length && std::char_traits<XChar>::compare(mine.data(), text, length) == 0;
}

bool XPARAM_CALL Node::GetPrevNamesake(XParamNode** out) {
  Node* n = prev_;
  while (n && !n->SameName(this)) n = n->prev_;
  return Hand(n, out);
}

bool XPARAM_CALL Node::GetNextNamesake(XParamNode** out) {
  Node* n = next_;
  while (n && !n->SameName(this)) n = n->next_;
  return Hand(n, out);
}

bool XPARAM_CALL Node::FindFirstChild(const XChar* name, int length, int offset, XParamNode** out) {
  if (out) *out = nullptr;
  size_t n;
  if (!out || !TextLength(name, length, &n) || offset < 0) return false;
  for (Node* c = first_; c; c = c->next_) {
    if (c->NameEquals(name ? name : kNoText, n) && offset-- == 0) return Hand(c, out);
  }
  return false;
}

bool XPARAM_CALL Node::FindLastChild(const XChar* name, int length, int offset, XParamNode** out) {
  if (out) *out = nullptr;
  size_t n;
  if (!out || !TextLength(name, length, &n) || offset < 0) return false;
  for (Node* c = last_; c; c = c->prev_) {
    if (c->NameEquals(name ? name : kNoText, n) && offset-- == 0) return Hand(c, out);
  }
  return false;
}

int XPARAM_CALL Node::GetChildrenCount() { return count_; }

bool Node::Adoptable(Node* child) const {
  if (child == this) return false;
  if (!child->first_) return true;  // a leaf is nobody's ancestor: no walk needed
  for (const Node* p = this; p; p = p->parent_) {
    if (p == child) return false;  // child is this node or one of its ancestors
  }
  return true;
}

void Node::Unlink(Node* child) {
  if (child->prev_) {
    child->prev_->next_ = child->next_;
  } else {
    first_ = child->next_;
  }
  if (child->next_) {
    child->next_->prev_ = child->prev_;
  } else {
    last_ = child->prev_;
  }
  child->parent_ = child->prev_ = child->next_ = nullptr;
  --count_;
}

bool Node::Adopt(XParamNode* child, Node* before) {
  Node* c = FromInterface(child);
  if (!c || !Adoptable(c)) return false;
  if (c == before) return true;  // already in place
  if (c->parent_) {
    c->parent_->Unlink(c);  // the old parent's reference passes to this node
  } else {
    c->AddRef();
  }
  Link(c, before);
  return true;
}

bool XPARAM_CALL Node::PushBackChild(XParamNode* child) { return Adopt(child, nullptr); }
bool XPARAM_CALL Node::PushFrontChild(XParamNode* child) { return Adopt(child, first_); }

bool XPARAM_CALL Node::InsertBefore(XParamNode* reference, XParamNode* child) {
  Node* r = FromInterface(reference);
  if (!r || r->parent_ != this) return false;
  return Adopt(child, r);
}

bool XPARAM_CALL Node::InsertAfter(XParamNode* reference, XParamNode* child) {
  Node* r = FromInterface(reference);
  if (!r || r->parent_ != this) return false;
  Node* c = FromInterface(child);
  if (!c) return false;
  if (c == r) return true;  // already in place
  return Adopt(c, r->next_ == c ? c->next_ : r->next_);
}

bool XPARAM_CALL Node::DropChild(XParamNode* child) {
  Node* c = FromInterface(child);
  if (!c || c->parent_ != this) return false;
  Unlink(c);
  c->Release();
  return true;
}

bool XPARAM_CALL Node::DropSelf() {
  Node* p = parent_;
  if (!p) return false;
  p->Unlink(this);
  Release();  // the parent's reference; this may be the last one
  return true;
}

bool XPARAM_CALL Node::ClearChildren() {
  Node* c = first_;
  first_ = last_ = nullptr;
  count_ = 0;
  while (c) {
    Node* following = c->next_;
    c->parent_ = c->prev_ = c->next_ = nullptr;
    c->Release();
    c = following;
  }
  return true;
}

}  // namespace xparam
