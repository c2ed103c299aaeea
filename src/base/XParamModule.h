// The process's two bindings to xparam.dll.
//
// The primary binding serves XParam objects; its library handle stays open
// for good, so nodes handed out earlier never outlive their code. The
// document binding serves document readers and writers and frees its
// library handle when it goes.
//
// Several cores may be initialised at once, so each binding is counted: the
// first BindXParam of a kind binds, later ones share that binding, and only
// the ReleaseXParam matching the last of them unbinds. One core's Uninit
// therefore never cuts the binding from under another, and a binding in use
// is never remade: while anyone holds it, readers always see an interface.
// A ReleaseXParam without a matching BindXParam does nothing.
//
// XParamModule may be read on any thread without a lock. The interface it
// returns is the library's one module object, which stays valid while the
// primary binding keeps the library loaded.
#ifndef OXCORE_BASE_XPARAMMODULE_H
#define OXCORE_BASE_XPARAMMODULE_H

#include <xparam/xparam.h>

namespace oxcore {

enum class XParamBindingKind { kPrimary, kDocuments };

// Takes one hold on a binding, binding the library when nobody held one;
// false (no hold taken) when the library or its module interface is missing.
bool BindXParam(XParamBindingKind kind);
void ReleaseXParam(XParamBindingKind kind);

// The module interface of a binding, or null while nobody holds it.
xparam::ModuleInterface* XParamModule(XParamBindingKind kind);
inline xparam::ModuleInterface* PrimaryXParam() { return XParamModule(XParamBindingKind::kPrimary); }
inline xparam::ModuleInterface* DocumentXParam() { return XParamModule(XParamBindingKind::kDocuments); }

// A core's holds between Init and Uninit: both bindings, taken and given
// back in order, and given back when the holder goes.
class XParamHolds {
 public:
  XParamHolds() = default;
  ~XParamHolds() { Release(); }
  XParamHolds(const XParamHolds&) = delete;
  XParamHolds& operator=(const XParamHolds&) = delete;

  // The primary binding (false: nothing taken), then the document binding,
  // whose failure only leaves documents unreadable.
  bool Take();
  // The document binding first, then the primary one.
  void Release();

 private:
  bool primary_ = false;
  bool documents_ = false;
};

}  // namespace oxcore

#endif  // OXCORE_BASE_XPARAMMODULE_H
