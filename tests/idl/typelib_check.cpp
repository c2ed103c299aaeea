/*
 * Compares a compiled type library with tables of expected values and reports each difference as a
 * GoogleTest failure. A test loads the library and passes it, with one expected entry, to a check
 * function, which finds the matching type info, reads its attributes and compares them one by one.
 * Small guard classes return the descriptors that COM lends out, and types are turned into text so
 * that a mismatch reads like a declaration. Fatal assertions leave only the function they stand
 * in, so a caller continues after a failed check.
 */
#include "typelib_check.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace oxtlb {
namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Holds the attributes for as long as the object lives and gives them back to the type info that
// supplied them. The ITypeInfo is borrowed without a reference, so it has to outlive this object.
// Test the object before using the arrow, which returns null after a failed fetch.
class TypeAttr {
 public:
  explicit TypeAttr(ITypeInfo* info) : info_(info) {
    if (FAILED(info_->GetTypeAttr(&attr_))) attr_ = nullptr;
  }
  ~TypeAttr() {
    if (attr_) info_->ReleaseTypeAttr(attr_);
  }
  // A copy would release the same attributes twice.
  TypeAttr(const TypeAttr&) = delete;
  TypeAttr& operator=(const TypeAttr&) = delete;
  const TYPEATTR* operator->() const { return attr_; }
  explicit operator bool() const { return attr_ != nullptr; }

 private:
  ITypeInfo* info_;
  TYPEATTR* attr_ = nullptr;
};

// Works like TypeAttr, for one function. The index is the function's position in the type info,
// from 0 to cFuncs - 1, and not its DISPID.
class FuncDesc {
 public:
  FuncDesc(ITypeInfo* info, UINT index) : info_(info) {
    if (FAILED(info_->GetFuncDesc(index, &desc_))) desc_ = nullptr;
  }
  ~FuncDesc() {
    if (desc_) info_->ReleaseFuncDesc(desc_);
  }
  FuncDesc(const FuncDesc&) = delete;
  FuncDesc& operator=(const FuncDesc&) = delete;
  const FUNCDESC* operator->() const { return desc_; }
  explicit operator bool() const { return desc_ != nullptr; }

 private:
  ITypeInfo* info_;
  FUNCDESC* desc_ = nullptr;
};

// The same guard for a data member. The index runs up to cVars - 1.
class VarDesc {
 public:
  VarDesc(ITypeInfo* info, UINT index) : info_(info) {
    if (FAILED(info_->GetVarDesc(index, &desc_))) desc_ = nullptr;
  }
  ~VarDesc() {
    if (desc_) info_->ReleaseVarDesc(desc_);
  }
  VarDesc(const VarDesc&) = delete;
  VarDesc& operator=(const VarDesc&) = delete;
  const VARDESC* operator->() const { return desc_; }
  explicit operator bool() const { return desc_ != nullptr; }

 private:
  ITypeInfo* info_;
  VARDESC* desc_ = nullptr;
};

// Names of a member and its parameters, as GetNames reports them.
std::vector<std::wstring> Names(ITypeInfo* info, MEMBERID memid) {
  // GetNames fills in at most 32 entries: the member itself and up to 31 parameters.
  BSTR names[32] = {};
  UINT count = 0;
  std::vector<std::wstring> out;
  if (FAILED(info->GetNames(memid, names, 32, &count))) return out;
  for (UINT i = 0; i < count; ++i) {
    // A null entry is kept as an empty string, so that position p + 1 still belongs to parameter
    // p. Each BSTR is owned by the caller and freed once copied.
    out.emplace_back(names[i] ? names[i] : L"");
    SysFreeString(names[i]);
  }
  return out;
}

// The type info that implemented interface `index` refers to (-1: the
// interface part of a dual dispinterface).
HRESULT RefOfImplType(ITypeInfo* info, UINT index, ITypeInfo** out) {
  // The handle has meaning only to the type info that issued it, so the same object must also
  // resolve it.
  HREFTYPE href = 0;
  HRESULT hr = info->GetRefTypeOfImplType(index, &href);
  if (FAILED(hr)) return hr;
  return info->GetRefTypeInfo(href, out);
}

HRESULT TypeInfoOf(ITypeLib* lib, const std::wstring& guidText, ITypeInfo** out) {
  GUID guid{};
  // Expects the GUID in braces, as the tables write it. Malformed text returns its error before
  // the library is asked.
  HRESULT hr = CLSIDFromString(guidText.c_str(), &guid);
  if (FAILED(hr)) return hr;
  return lib->GetTypeInfoOfGuid(guid, out);
}

// The members of a dispatch type info, keyed by DISPID and invoke kind.
struct DispMember {
  MEMBERID memid;
  // Needed as part of the key because the get and put of one property share a DISPID and a name.
  INVOKEKIND invoke;
  std::wstring name;
};

std::vector<DispMember> DispatchMembers(ITypeInfo* dispatch) {
  std::vector<DispMember> out;
  TypeAttr attr(dispatch);
  if (!attr) return out;
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FuncDesc fd(dispatch, i);
    // An unreadable function is left out and not reported here. If it was an expected one, the
    // search in ExpectInterface fails to find it.
    if (!fd) continue;
    const auto names = Names(dispatch, fd->memid);
    out.push_back({fd->memid, fd->invkind, names.empty() ? L"" : names[0]});
  }
  return out;
}

// Checks the vtable half of an interface. Members are compared by position, so the order in the
// table is part of what is tested.
void ExpectMembers(ITypeInfo* info, const ExpectedInterface& expected) {
  TypeAttr attr(info);
  ASSERT_TRUE(attr);
  // cFuncs counts only the interface's own methods, while cbSizeVft also covers the inherited
  // slots. For IXParam on 64-bit that is 75 methods, but (7 + 75) * 8 = 656 bytes.
  ASSERT_EQ(attr->cFuncs, expected.members.size()) << "member count";
  EXPECT_EQ(attr->cbSizeVft, (expected.firstSlot + expected.members.size()) * sizeof(void*)) << "vtable size";

  for (size_t i = 0; i < expected.members.size(); ++i) {
    const ExpectedMember& want = expected.members[i];
    SCOPED_TRACE("member " + std::to_string(i) + " " + Narrow(want.CppName()));
    FuncDesc fd(info, static_cast<UINT>(i));
    ASSERT_TRUE(fd);
    const auto names = Names(info, fd->memid);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(Narrow(names[0]), Narrow(want.name));
    // Members whose DISPID is of no concern carry kAnyMemberId and skip this comparison.
    if (want.dispid != kAnyMemberId) {
      EXPECT_EQ(fd->memid, want.dispid) << "DISPID";
    }
    EXPECT_EQ(fd->invkind, want.invoke);
    EXPECT_EQ(fd->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(fd->callconv, CC_STDCALL);
    // Offsets are in bytes and scale with the pointer size of the running test: with 7 inherited
    // slots, the member at index 1 is at 8 * 8 = 64 on 64-bit.
    EXPECT_EQ(fd->oVft, static_cast<SHORT>((expected.firstSlot + i) * sizeof(void*))) << "vtable offset";
    EXPECT_EQ(Narrow(TypeText(info, fd->elemdescFunc.tdesc)), "HRESULT");

    ASSERT_EQ(static_cast<size_t>(fd->cParams), want.params.size()) << "parameter count";
    for (size_t p = 0; p < want.params.size(); ++p) {
      const ExpectedParam& param = want.params[p];
      SCOPED_TRACE("parameter " + std::to_string(p) + " " + Narrow(param.name));
      const ELEMDESC& elem = fd->lprgelemdescParam[p];
      EXPECT_EQ(Narrow(TypeText(info, elem.tdesc)), Narrow(param.type));
      // Only the in, out and retval bits take part; any other flag on the parameter is masked off
      // and makes no difference.
      EXPECT_EQ(elem.paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), param.flags);
      // The value of a property put is unnamed in a type library; GetNames
      // answers with the names of the property's get.
      const bool unnamed = want.invoke == INVOKE_PROPERTYPUT && p + 1 == want.params.size();
      if (!unnamed) {
        // names[0] is the member, so parameter p is at p + 1. Fatal because the next line reads
        // that element.
        ASSERT_LT(p + 1, names.size());
        EXPECT_EQ(Narrow(names[p + 1]), Narrow(param.name));
      }
    }
  }
}

}  // namespace

// GoogleTest finds PrintTo through the argument's namespace, so these overloads must stay in
// oxtlb, outside the unnamed namespace.
void PrintTo(const ExpectedInterface& value, std::ostream* os) { *os << Narrow(value.name); }
void PrintTo(const ExpectedCoClass& value, std::ostream* os) { *os << Narrow(value.name); }

std::wstring GuidText(const GUID& guid) {
  // A GUID in text form takes 38 characters plus the terminator, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring TypeInfoName(ITypeInfo* info) {
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself and not of a member. The null arguments are
  // outputs that are not wanted.
  if (FAILED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr))) return L"";
  std::wstring out = name ? name : L"";
  SysFreeString(name);
  return out;
}

// Builds the text from the inside out: a pointer to a pointer to IXParam recurses twice, ends in
// the type's name and gains two stars, giving IXParam**. VT_I4 and VT_INT have the same width but
// different texts, so long and int are not interchangeable in the tables.
std::wstring TypeText(ITypeInfo* context, const TYPEDESC& desc) {
  switch (desc.vt) {
    case VT_I1: return L"signed char";
    case VT_UI1: return L"unsigned char";
    case VT_I2: return L"short";
    case VT_UI2: return L"unsigned short";
    case VT_I4: return L"long";
    case VT_UI4: return L"unsigned long";
    case VT_I8: return L"__int64";
    case VT_UI8: return L"unsigned __int64";
    case VT_INT: return L"int";
    case VT_UINT: return L"unsigned int";
    case VT_R4: return L"float";
    case VT_R8: return L"double";
    case VT_DATE: return L"DATE";
    case VT_BOOL: return L"VARIANT_BOOL";
    case VT_BSTR: return L"BSTR";
    case VT_VARIANT: return L"VARIANT";
    // The star is already part of this type code, so one VT_PTR around it gives IUnknown**.
    case VT_UNKNOWN: return L"IUnknown*";
    case VT_DISPATCH: return L"IDispatch*";
    case VT_VOID: return L"void";
    case VT_HRESULT: return L"HRESULT";
    case VT_PTR: return TypeText(context, *desc.lptdesc) + L"*";
    case VT_SAFEARRAY: return L"SAFEARRAY(" + TypeText(context, *desc.lptdesc) + L")";
    case VT_USERDEFINED: {
      Ref<ITypeInfo> ref;
      // The reference handle belongs to the type info the description came from, which is why
      // context is passed down through every level of recursion.
      if (FAILED(context->GetRefTypeInfo(desc.hreftype, ref.Receive()))) return L"<unresolved>";
      return TypeInfoName(ref.Get());
    }
    default:
      return L"vt" + std::to_wstring(desc.vt);
  }
}

HRESULT LoadLibraryFile(const std::wstring& path, ITypeLib** lib) {
  // REGKIND_NONE loads the file without registering it, so a test run leaves the registry
  // unchanged.
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, lib);
}

void ExpectLibraryAttributes(ITypeLib* lib, const ExpectedLibrary& expected) {
  BSTR name = nullptr;
  // Index -1 stands for the library itself; indexes from 0 name the types in it.
  ASSERT_EQ(S_OK, lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr));
  EXPECT_EQ(Narrow(name ? name : L""), Narrow(expected.name));
  SysFreeString(name);

  TLIBATTR* attr = nullptr;
  ASSERT_EQ(S_OK, lib->GetLibAttr(&attr));
  EXPECT_EQ(Narrow(GuidText(attr->guid)), Narrow(expected.libid));
  // These comparisons are non-fatal so that control reaches ReleaseTLibAttr even when one of them
  // fails.
  EXPECT_EQ(attr->wMajorVerNum, expected.major);
  EXPECT_EQ(attr->wMinorVerNum, expected.minor);
  EXPECT_EQ(attr->syskind, expected.syskind);
  lib->ReleaseTLibAttr(attr);
}

void ExpectInterface(ITypeLib* lib, const ExpectedInterface& expected) {
  SCOPED_TRACE(Narrow(expected.name));
  Ref<ITypeInfo> info;
  ASSERT_EQ(S_OK, TypeInfoOf(lib, expected.iid, info.Receive())) << "IID not in the library";
  EXPECT_EQ(Narrow(TypeInfoName(info.Get())), Narrow(expected.name));

  TypeAttr attr(info.Get());
  ASSERT_TRUE(attr);
  Ref<ITypeInfo> vtblPart;
  // A dual interface has two descriptions under one IID. The lookup by GUID returns the dispatch
  // one, and implemented type -1 leads from there to the vtable one. Both branches leave vtblPart
  // set for the common checks below.
  if (expected.dual) {
    ASSERT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(S_OK, RefOfImplType(info.Get(), static_cast<UINT>(-1), vtblPart.Receive())) << "no interface part";
    TypeAttr partAttr(vtblPart.Get());
    ASSERT_TRUE(partAttr);
    EXPECT_EQ(partAttr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(Narrow(GuidText(partAttr->guid)), Narrow(expected.iid));
    EXPECT_TRUE(partAttr->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_TRUE(partAttr->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);

    // Late binding resolves names through the dispatch type info.
    const auto dispMembers = DispatchMembers(info.Get());
    for (const ExpectedMember& member : expected.members) {
      SCOPED_TRACE(Narrow(member.CppName()));
      LPOLESTR name = const_cast<LPOLESTR>(member.name.c_str());
      MEMBERID memid = MEMBERID_NIL;
      // A lookup by name cannot tell get from put, so both accessors must yield the same DISPID.
      // The search that follows also compares the invoke kind.
      EXPECT_EQ(S_OK, info->GetIDsOfNames(&name, 1, &memid));
      EXPECT_EQ(memid, member.dispid);
      bool found = false;
      for (const DispMember& d : dispMembers) {
        found = found || (d.memid == member.dispid && d.invoke == member.invoke && d.name == member.name);
      }
      EXPECT_TRUE(found) << "not dispatched by DISPID and invoke kind";
    }
  } else {
    ASSERT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_FALSE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    // Here the type found by IID already is the vtable description, so it is fetched again to give
    // vtblPart its own reference.
    ASSERT_EQ(S_OK, TypeInfoOf(lib, expected.iid, vtblPart.Receive()));
  }

  TypeAttr partAttr(vtblPart.Get());
  ASSERT_TRUE(partAttr);
  ASSERT_EQ(partAttr->cImplTypes, 1) << "one base interface";
  Ref<ITypeInfo> base;
  ASSERT_EQ(S_OK, RefOfImplType(vtblPart.Get(), 0, base.Receive()));
  // Checks the direct base only. It determines which inherited slots firstSlot has to count.
  EXPECT_EQ(Narrow(TypeInfoName(base.Get())), Narrow(expected.base));

  ExpectMembers(vtblPart.Get(), expected);
}

void ExpectCoClass(ITypeLib* lib, const ExpectedCoClass& expected) {
  SCOPED_TRACE(Narrow(expected.name));
  Ref<ITypeInfo> info;
  ASSERT_EQ(S_OK, TypeInfoOf(lib, expected.clsid, info.Receive())) << "CLSID not in the library";
  EXPECT_EQ(Narrow(TypeInfoName(info.Get())), Narrow(expected.name));
  TypeAttr attr(info.Get());
  ASSERT_TRUE(attr);
  ASSERT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
  // Exactly one interface is allowed, so index 0 below is the only one to examine and must be the
  // default.
  ASSERT_EQ(attr->cImplTypes, 1);

  INT flags = 0;
  ASSERT_EQ(S_OK, info->GetImplTypeFlags(0, &flags));
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
  EXPECT_FALSE(flags & IMPLTYPEFLAG_FSOURCE);
  Ref<ITypeInfo> iface;
  ASSERT_EQ(S_OK, RefOfImplType(info.Get(), 0, iface.Receive()));
  EXPECT_EQ(Narrow(TypeInfoName(iface.Get())), Narrow(expected.defaultInterface));

  // The coclass table names its default interface without a GUID, so the IID is taken from the
  // interface table. A default that is not listed there gets only the name check above.
  for (const ExpectedInterface& candidate : Interfaces()) {
    if (candidate.name != expected.defaultInterface) continue;
    TypeAttr ifaceAttr(iface.Get());
    ASSERT_TRUE(ifaceAttr);
    EXPECT_EQ(Narrow(GuidText(ifaceAttr->guid)), Narrow(candidate.iid));
  }
}

void ExpectRecord(ITypeLib* lib, const ExpectedRecord& expected) {
  SCOPED_TRACE(Narrow(expected.name));
  Ref<ITypeInfo> info;
  // Records are searched by name, and the loop stops once info is set. Each candidate drops its
  // reference at the end of its pass, so the match is fetched again into info.
  for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n && !info; ++i) {
    Ref<ITypeInfo> candidate;
    ASSERT_EQ(S_OK, lib->GetTypeInfo(i, candidate.Receive()));
    if (TypeInfoName(candidate.Get()) == expected.name) {
      ASSERT_EQ(S_OK, lib->GetTypeInfo(i, info.Receive()));
    }
  }
  ASSERT_TRUE(info) << "record not in the library";
  TypeAttr attr(info.Get());
  ASSERT_TRUE(attr);
  ASSERT_EQ(attr->typekind, TKIND_RECORD);
  EXPECT_EQ(attr->cbSizeInstance, expected.size);
  ASSERT_EQ(attr->cVars, expected.fields.size());
  for (size_t i = 0; i < expected.fields.size(); ++i) {
    const ExpectedField& field = expected.fields[i];
    SCOPED_TRACE(Narrow(field.name));
    VarDesc vd(info.Get(), static_cast<UINT>(i));
    ASSERT_TRUE(vd);
    const auto names = Names(info.Get(), vd->memid);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(Narrow(names[0]), Narrow(field.name));
    EXPECT_EQ(vd->varkind, VAR_PERINSTANCE);
    // Byte offset inside the record. Together with cbSizeInstance it also fixes the padding, such
    // as the gap before a pointer that follows a 32-bit field.
    EXPECT_EQ(vd->oInst, field.offset);
    EXPECT_EQ(Narrow(TypeText(info.Get(), vd->elemdescVar.tdesc)), Narrow(field.type));
  }
}

// Covers the opposite direction from the other checks: they fail when an expected type is missing,
// this one when the library contains an interface or coclass that neither table lists.
void ExpectNoUnexpectedTypes(ITypeLib* lib) {
  std::set<std::wstring> known;
  for (const auto& i : Interfaces()) known.insert(i.name);
  for (const auto& c : CoClasses()) known.insert(c.name);
  for (UINT i = 0, n = lib->GetTypeInfoCount(); i < n; ++i) {
    TYPEKIND kind = TKIND_MAX;
    ASSERT_EQ(S_OK, lib->GetTypeInfoType(i, &kind));
    // Records, enums, aliases and other kinds are passed over, since the known names come only
    // from the interface and coclass tables.
    if (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS) continue;
    Ref<ITypeInfo> info;
    ASSERT_EQ(S_OK, lib->GetTypeInfo(i, info.Receive()));
    const std::wstring name = TypeInfoName(info.Get());
    EXPECT_TRUE(known.count(name)) << "unexpected type " << Narrow(name);
  }
}

}  // namespace oxtlb
