// What the type library OxCoreLib must describe: its identity, every
// interface with its members in vtable order, every coclass and the record.
// Shared by the tests of the generated .tlb and of the library embedded in
// OxCore.dll (see typelib_check.h for the checks that walk these tables).
//
// Parameter types are written as typelib_check renders a TYPEDESC: automation
// types by their C name ("BSTR", "VARIANT_BOOL", "unsigned short"), VT_I8 and
// VT_UI8 as "__int64"/"unsigned __int64", referenced types by their name
// ("IXParam", "tagXBLOB", "GUID"), one "*" per pointer level.
#ifndef OXCORE_TESTS_IDL_EXPECTED_TYPELIB_H
#define OXCORE_TESTS_IDL_EXPECTED_TYPELIB_H

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <utility>
#include <vector>

namespace oxtlb {

// Builds the expected description of the library as plain tables that a test can walk and compare
// with what ITypeLib reports. The structs form the rows, the helpers in detail shorten the writing
// of members, and Library, Interfaces, CoClasses and Records each hand out a const reference to a
// static built on the first call. Order carries meaning: a member's place in its list, added to
// the interface's first slot, is its vtable index. Some types, sizes and the system kind follow
// the pointer size of the build that includes the header, so the library under test needs the same
// bitness.
struct ExpectedParam {
  std::wstring name;  // not reported by the type library for the value of a property put
  std::wstring type;
  USHORT flags;       // PARAMFLAG_FIN / FOUT / FRETVAL
};

// One entry stands for one vtable slot, not for one name. A property that can be read and written
// therefore takes two entries with the same name and dispid, told apart only by invoke.
struct ExpectedMember {
  std::wstring name;
  INVOKEKIND invoke;
  MEMBERID dispid;  // DISPID of dual interfaces; kAnyMemberId for custom ones
  std::vector<ExpectedParam> params;

  // The name under which the C++ header declares the vtable entry.
  std::wstring CppName() const {
    // The tables hold the bare property name for both accessors, so the prefix is rebuilt from
    // invoke: "Char" gives get_Char and put_Char. INVOKE_PROPERTYPUTREF would fall through to the
    // bare name; no row here uses it.
    if (invoke == INVOKE_PROPERTYGET) return L"get_" + name;
    if (invoke == INVOKE_PROPERTYPUT) return L"put_" + name;
    return name;
  }
};

struct ExpectedInterface {
  std::wstring name;
  std::wstring iid;  // as StringFromGUID2 writes it
  bool dual;         // dual, oleautomation, derived from IDispatch; else custom
  std::wstring base;
  // IUnknown fills slots 0 to 2, so an interface right on top of it starts at 3. IDispatch adds
  // four more, which gives 7. IMsgHandler starts at 4 because its base ISupportWeakRef has one
  // member of its own, so a member added to that base would shift this number too.
  unsigned firstSlot;  // vtable index of the first own member
  std::vector<ExpectedMember> members;
};

// The names tie the tables together: defaultInterface has to be spelled as the name of a row in
// Interfaces().
struct ExpectedCoClass {
  std::wstring name;
  std::wstring clsid;
  std::wstring defaultInterface;
  bool inClassTable;  // served by DllGetClassObject of OxCore.dll once its subsystem is there
  bool served;        // served by this build's class table: set as each subsystem lands
};

struct ExpectedField {
  std::wstring name;
  std::wstring type;
  // In bytes from the start of the record, as the compiler lays it out, so it can differ between
  // 32-bit and 64-bit builds.
  ULONG offset;
};

struct ExpectedRecord {
  std::wstring name;
  ULONG size;
  std::vector<ExpectedField> fields;
};

struct ExpectedLibrary {
  std::wstring name;
  std::wstring libid;
  WORD major;
  WORD minor;
  SYSKIND syskind;
};

// MEMBERID_NIL is -1, while the dispids written in these tables are positive, so the marker cannot
// be mistaken for a real id.
constexpr MEMBERID kAnyMemberId = MEMBERID_NIL;
constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kOut = PARAMFLAG_FOUT;
// A return value carries both bits, 0x2 | 0x8 = 0xA, because retval is only valid together with
// out. A comparison with kOut alone would not match such a parameter.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;

// IStringClassStorage carries addresses as LONG_PTR, which the library
// records as a pointer-sized integer.
inline const wchar_t* AddressType() { return sizeof(void*) == 8 ? L"__int64" : L"long"; }

// The system kind is taken from the pointer size of the including build: 8 bytes expect SYS_WIN64,
// 4 bytes SYS_WIN32. Name, id and version are the same for both.
inline const ExpectedLibrary& Library() {
  static const ExpectedLibrary lib{L"OxCoreLib", L"{C772F147-2758-44C7-99D9-608492335D21}", 1, 0,
                                   sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32};
  return lib;
}

namespace detail {

inline ExpectedParam In(const wchar_t* name, std::wstring type) { return {name, std::move(type), kIn}; }
inline ExpectedParam Out(const wchar_t* name, std::wstring type) { return {name, std::move(type), kOut}; }
inline ExpectedParam Ret(const wchar_t* name, std::wstring type) { return {name, std::move(type), kRetval}; }

// For members of dual interfaces, whose dispid is part of the contract with late-bound callers and
// so has to be given. Leaving out params means a method without arguments, not one whose arguments
// go unchecked.
inline ExpectedMember Fn(const wchar_t* name, MEMBERID id, std::vector<ExpectedParam> params = {}) {
  return {name, INVOKE_FUNC, id, std::move(params)};
}
// For members of the custom interfaces, which are called through the vtable only. The marker
// stands in for the id, so such a row says nothing about the number the library holds.
inline ExpectedMember Custom(const wchar_t* name, std::vector<ExpectedParam> params = {}) {
  return {name, INVOKE_FUNC, kAnyMemberId, std::move(params)};
}

// A property of IXParam: get(bstrName, pVal) then put(bstrName, newVal).
inline void Property(std::vector<ExpectedMember>& out, const wchar_t* name, MEMBERID id, const std::wstring& getType,
                     const std::wstring& putType) {
  // The getter goes in before the setter because the list follows the vtable: each call adds two
  // neighbouring slots. Both carry the same id, which is how IDispatch sees one property with two
  // kinds of access.
  out.push_back({name, INVOKE_PROPERTYGET, id, {In(L"bstrName", L"BSTR"), {L"pVal", getType, kRetval}}});
  out.push_back({name, INVOKE_PROPERTYPUT, id, {In(L"bstrName", L"BSTR"), {L"newVal", putType, kIn}}});
}
inline void Property(std::vector<ExpectedMember>& out, const wchar_t* name, MEMBERID id, const std::wstring& type) {
  // The getter writes through a pointer to the property's type, hence one more "*": "long" is read
  // as "long*" and set as "long", and "IUnknown*" is read as "IUnknown**".
  Property(out, name, id, type + L"*", type);
}

// The 21 properties come first and take 42 entries. With the first own slot at 7 they fill slots 7
// to 48, so Clone sits in slot 49. Inserting or moving a row shifts the expected slot of each
// member after it.
inline std::vector<ExpectedMember> XParamMembers() {
  std::vector<ExpectedMember> m;
  Property(m, L"Char", 1, L"signed char");
  Property(m, L"UChar", 2, L"unsigned char");
  Property(m, L"Short", 3, L"short");
  Property(m, L"UShort", 4, L"unsigned short");
  Property(m, L"Long", 5, L"long");
  Property(m, L"ULong", 6, L"unsigned long");
  Property(m, L"LongLong", 7, L"__int64");
  Property(m, L"ULongLong", 8, L"unsigned __int64");
  Property(m, L"Int", 9, L"int");
  Property(m, L"UInt", 10, L"unsigned int");
  // Has the same type text as UChar; only the name and the id tell the two properties apart.
  Property(m, L"Byte", 11, L"unsigned char");
  Property(m, L"Float", 12, L"float");
  Property(m, L"Double", 13, L"double");
  // The ids skip 14 here and 17 further down, but the slots have no gaps. 13 properties stand
  // before this one, so its getter is entry 26 counted from 0, in slot 7 + 26 = 33.
  Property(m, L"Bool", 15, L"VARIANT_BOOL");
  Property(m, L"Pvoid", 16, L"void*");
  Property(m, L"Unknown", 18, L"IUnknown*");
  Property(m, L"Dispatch", 19, L"IDispatch*");
  Property(m, L"Bstr", 20, L"BSTR");
  // The setter takes the record by value. The type text is the record's own name and has to agree
  // with the row in Records().
  Property(m, L"Blob", 21, L"tagXBLOB");
  Property(m, L"Date", 22, L"DATE");
  // Both types are spelled out because getter and setter take the same "VARIANT*". The shorter
  // overload would expect "VARIANT**" for the getter.
  Property(m, L"Value", 23, L"VARIANT*", L"VARIANT*");

  // Covers the methods that take nothing and return one node. Those with inputs, such as Clone or
  // GetFirstChildByName, are written out in full.
  const auto child = [](const wchar_t* name, MEMBERID id) { return Fn(name, id, {Ret(L"ppXParam", L"IXParam**")}); };
  m.push_back(Fn(L"Clone", 51, {In(L"bCopy", L"VARIANT_BOOL"), Ret(L"ppXParam", L"IXParam**")}));
  m.push_back(Fn(L"Clear", 52));
  m.push_back(Fn(L"Remove", 53, {In(L"bstrName", L"BSTR")}));
  m.push_back(Fn(L"CreateEnum", 54, {Ret(L"pEnum", L"IXParamEnum**")}));
  m.push_back(Fn(L"Exchange", 55, {In(L"pXParam", L"IXParam*")}));
  // A plain out parameter without the retval bit, so it uses Out, unlike the node getters around
  // it.
  m.push_back(Fn(L"GetCppXParam", 100, {Out(L"ppCppXParam", L"void**")}));
  m.push_back(Fn(L"SetCppXParam", 101, {In(L"pCppXParam", L"void*")}));
  m.push_back(child(L"GetParent", 102));
  m.push_back(Fn(L"PushBackChild", 103, {In(L"pChild", L"IXParam*")}));
  m.push_back(Fn(L"PushFrontChild", 104, {In(L"pChild", L"IXParam*")}));
  m.push_back(Fn(L"InsertBefore", 105, {In(L"pBefore", L"IXParam*"), In(L"pChild", L"IXParam*")}));
  m.push_back(Fn(L"InsertAfter", 106, {In(L"pAfter", L"IXParam*"), In(L"pChild", L"IXParam*")}));
  m.push_back(Fn(L"DropChild", 107, {In(L"pChild", L"IXParam*")}));
  m.push_back(Fn(L"DropSelf", 108));
  m.push_back(Fn(L"ClearChildren", 109));
  m.push_back(child(L"GetFirstChild", 110));
  m.push_back(Fn(L"GetFirstChildByName", 111,
                 {In(L"bstrName", L"BSTR"), In(L"nOffset", L"long"), Ret(L"ppXParam", L"IXParam**")}));
  m.push_back(child(L"GetLastChild", 112));
  m.push_back(Fn(L"GetLastChildByName", 113,
                 {In(L"bstrName", L"BSTR"), In(L"nOffset", L"long"), Ret(L"ppXParam", L"IXParam**")}));
  m.push_back(Fn(L"GetChildrenCount", 114, {Ret(L"nCount", L"long*")}));
  m.push_back(child(L"GetPrevSibling", 115));
  m.push_back(child(L"GetPrevNamesake", 116));
  m.push_back(child(L"GetNextSibling", 117));
  m.push_back(child(L"GetNextNamesake", 118));
  m.push_back(Fn(L"GetName", 119, {Ret(L"bstrName", L"BSTR*")}));
  m.push_back(Fn(L"SetName", 120, {In(L"bstrName", L"BSTR")}));
  m.push_back(Fn(L"LockIt", 121));
  m.push_back(Fn(L"UnlockIt", 122));
  m.push_back(Fn(L"FromXmlString", 123, {In(L"XmlString", L"BSTR")}));
  m.push_back(Fn(L"ToXmlString", 124,
                 {In(L"IndentString", L"BSTR"), In(L"CrlfString", L"BSTR"), Ret(L"XmlString", L"BSTR*")}));
  m.push_back(Fn(L"FromXmlFile", 125, {In(L"XmlFilename", L"BSTR")}));
  m.push_back(Fn(L"ToXmlFile", 126,
                 {In(L"XmlFilename", L"BSTR"), In(L"IndentString", L"BSTR"), In(L"CrlfString", L"BSTR"),
                  In(L"Encoding", L"BSTR")}));
  // The buffer is a bare byte pointer, so its length travels in a parameter of its own.
  m.push_back(Fn(L"FromXmlMemory", 127, {In(L"XmlMemory", L"unsigned char*"), In(L"XmlSize", L"unsigned long")}));
  return m;
}

inline std::vector<ExpectedMember> MsgBusMembers() {
  // The four registration methods differ only in name, id and the name of their handler parameter,
  // pReceiver or pFilter. That name is part of the expected row, so it is passed in rather than
  // fixed.
  const auto reg = [](const wchar_t* name, MEMBERID id, const wchar_t* handler) {
    return Fn(name, id,
              {In(L"MsgId", L"BSTR"), In(handler, L"IMsgHandler*"), In(L"bInThisUIThread", L"VARIANT_BOOL"),
               In(L"bSyncUIThread", L"VARIANT_BOOL")});
  };
  // Ids run from 1 in vtable order, so a member with id n is expected in slot 6 + n: SendMsg in 7,
  // GetHandlerEnabled in 15.
  return {
      Fn(L"SendMsg", 1, {In(L"MsgId", L"BSTR"), In(L"Parameter", L"IUnknown*"), In(L"Sender", L"IUnknown*")}),
      Fn(L"PostMsg", 2,
         {In(L"MsgId", L"BSTR"), In(L"Parameter", L"IUnknown*"), In(L"Sender", L"IUnknown*"),
          In(L"Ordered", L"VARIANT_BOOL")}),
      reg(L"RegReceiver", 3, L"pReceiver"),
      reg(L"RegTopReceiver", 4, L"pReceiver"),
      reg(L"RegFilter", 5, L"pFilter"),
      reg(L"RegTopFilter", 6, L"pFilter"),
      Fn(L"UnregHandler", 7, {In(L"MsgId", L"BSTR"), In(L"pHandler", L"IMsgHandler*")}),
      Fn(L"SetHandlerEnabled", 8,
         {In(L"MsgId", L"BSTR"), In(L"pHandler", L"IMsgHandler*"), In(L"bEnabled", L"VARIANT_BOOL")}),
      Fn(L"GetHandlerEnabled", 9,
         {In(L"MsgId", L"BSTR"), In(L"pHandler", L"IMsgHandler*"), Ret(L"bEnabled", L"VARIANT_BOOL*")}),
  };
}

inline std::vector<ExpectedMember> OxCoreMembers() {
  // Ids match the order here as well, for example OxGetMsgBus with id 11 in slot 17. Class and
  // interface ids passed by reference show up as "GUID*", since a type library records a C++
  // reference as a pointer. Where a method has several outputs, as OxGetVersion does, only the
  // last one is the return value.
  return {
      Fn(L"OxGetVersion", 1,
         {Out(L"Major", L"unsigned short*"), Out(L"Minor", L"unsigned short*"), Out(L"BuildNum", L"unsigned long*"),
          Ret(L"VersionString", L"BSTR*")}),
      Fn(L"OxCreateInstance", 2,
         {In(L"clsid", L"GUID*"), In(L"pUnkOuter", L"IUnknown*"), In(L"iid", L"GUID*"), Out(L"ppvObject", L"void**")}),
      Fn(L"OxGetClassObject", 3, {In(L"clsid", L"GUID*"), In(L"iid", L"GUID*"), Out(L"ppvObject", L"void**")}),
      Fn(L"OxGetInstance", 4,
         {In(L"clsid", L"GUID*"), In(L"InstanceName", L"BSTR"), In(L"iid", L"GUID*"), Out(L"ppvObject", L"void**")}),
      Fn(L"OxSetInstance", 5, {In(L"clsid", L"GUID*"), In(L"InstanceName", L"BSTR"), In(L"pUnk", L"IUnknown*")}),
      Fn(L"OxHasInstance", 6,
         {In(L"clsid", L"GUID*"), In(L"InstanceName", L"BSTR"), Ret(L"Result", L"VARIANT_BOOL*")}),
      Fn(L"OxGetAllInstanceNames", 7, {In(L"clsid", L"GUID*"), Ret(L"pAllInstanceNames", L"BSTR*")}),
      Fn(L"OxGetAllInstances", 8, {In(L"clsid", L"GUID*"), Ret(L"ppAllInstances", L"SAFEARRAY(IUnknown*)*")}),
      Fn(L"OxDropInstance", 9, {In(L"clsid", L"GUID*"), In(L"InstanceName", L"BSTR")}),
      Fn(L"OxFreeUnusedLibraries", 10),
      Fn(L"OxGetMsgBus", 11, {Ret(L"ppMsgBus", L"IMsgBus**")}),
      Fn(L"OxRunApplication", 12, {In(L"AppPath", L"BSTR")}),
      Fn(L"OxMakeDefaultRegFile", 13, {In(L"RootDir", L"BSTR")}),
      Fn(L"Init", 14, {In(L"PreLoadConfig", L"BSTR")}),
      Fn(L"Uninit", 15),
      Fn(L"OxCreateWeakRef", 16, {Ret(L"ppWeakRef", L"IWeakRef**")}),
      Fn(L"OxCreateXParam", 17, {Ret(L"ppXParam", L"IXParam**")}),
      Fn(L"OxGetI18N", 18, {Ret(L"ppI18N", L"II18N**")}),
      Fn(L"OxGetConfigueFileManager", 19, {Ret(L"ppIConfigueFileManager", L"IConfigueFileManager**")}),
      Fn(L"PerfLog", 20,
         {In(L"bstrModule", L"BSTR"), In(L"bstrParam1", L"BSTR"), In(L"bstrParam2", L"BSTR"),
          In(L"bstrParam3", L"BSTR"), In(L"bstrFile", L"BSTR"), In(L"nLine", L"int")}),
  };
}

}  // namespace detail

// Every interface of the library, in declaration order.
inline const std::vector<ExpectedInterface>& Interfaces() {
  using namespace detail;
  // The five custom interfaces use Custom rows, the eight dual ones Fn rows and properties.
  // Interfaces refer to each other by name only, so a row may mention one that stands further
  // down. String of II18NReader is written by hand because Property would add a setter and name
  // the argument bstrName; its id is 10, yet as the third member it is expected in slot 9.
  static const std::vector<ExpectedInterface> table{
      {L"ISupportWeakRef", L"{367E1AA1-A43D-40C9-B10C-B5D3655B2648}", false, L"IUnknown", 3,
       {Custom(L"GetWeakRef", {Out(L"ppWeakRef", L"IWeakRef**")})}},
      {L"IWeakRef", L"{E8AB3649-7FCA-4AB7-B7C9-6ED433BA023B}", false, L"IUnknown", 3,
       {Custom(L"Initialize", {In(L"pSupportWeakRef", L"ISupportWeakRef*"), Out(L"ppStrongRefCounter", L"long**")}),
        Custom(L"GetStrongRef", {In(L"iid", L"GUID*"), Out(L"ppvObject", L"void**")})}},
      {L"IMsgHandler", L"{E09EE811-9BA1-4B2F-8B68-BA776961461B}", false, L"ISupportWeakRef", 4,
       {Custom(L"OnMsg", {In(L"RegMsgId", L"BSTR"), In(L"MsgId", L"BSTR"), In(L"Parameter", L"IUnknown*"),
                          In(L"Sender", L"IUnknown*"), Out(L"Filtered", L"VARIANT_BOOL*")})}},
      {L"IApplication", L"{2DE86C93-CC79-4958-9802-C21719C05774}", false, L"IUnknown", 3, {Custom(L"Run")}},
      {L"IDynamicCallee", L"{75B62536-276B-452F-B578-F397C2C67CBC}", false, L"IUnknown", 3,
       {Custom(L"Call", {In(L"pParamIn", L"IXParam*"), Out(L"ppParamOut", L"IXParam**")})}},
      {L"IOxCore", L"{D2057408-0033-4285-9B63-9CBC46F6246D}", true, L"IDispatch", 7, OxCoreMembers()},
      {L"IMsgBus", L"{AD977E50-7269-4CE0-BA69-54E1E397E038}", true, L"IDispatch", 7, MsgBusMembers()},
      {L"IXParam", L"{13E49324-A4AA-473C-888B-A8C517452388}", true, L"IDispatch", 7, XParamMembers()},
      {L"IXParamEnum", L"{2161FF31-2B5C-4FF4-9AF9-6007BC0DDC87}", true, L"IDispatch", 7,
       {Fn(L"GetName", 1, {Ret(L"pbstrName", L"BSTR*")}), Fn(L"GetValue", 2, {Ret(L"pVal", L"VARIANT*")}),
        Fn(L"Next", 3, {Ret(L"pbEOF", L"VARIANT_BOOL*")}), Fn(L"Reset", 4)}},
      {L"II18N", L"{AC4CE9F3-C706-4383-BAEA-DDE3C3B10210}", true, L"IDispatch", 7,
       {Fn(L"SetLocale", 1, {In(L"LocaleId", L"BSTR")}), Fn(L"GetLocale", 2, {Out(L"LocaleId", L"BSTR*")}),
        Fn(L"GetAllLocale", 3, {Ret(L"pLocaleIds", L"BSTR*")}),
        Fn(L"GetLocaleInfo", 4,
           {In(L"LocaleId", L"BSTR"), Out(L"pLangId", L"unsigned short*"), Out(L"pStyle", L"BSTR*"),
            Out(L"pDescription", L"BSTR*")}),
        Fn(L"GetReader", 5, {In(L"PluginName", L"BSTR"), Ret(L"ppReader", L"II18NReader**")}),
        Fn(L"DropReader", 6, {In(L"PluginName", L"BSTR")}),
        Fn(L"CreateReaderDat", 7, {In(L"Dir", L"BSTR"), In(L"Local", L"BSTR"), Ret(L"ppReader", L"II18NReader**")})}},
      {L"II18NReader", L"{1B1D4E43-A84C-4DA3-9B5D-84B7DBB70DDF}", true, L"IDispatch", 7,
       {Fn(L"Initialize", 1, {In(L"LanguageDir", L"BSTR")}), Fn(L"SetLocale", 2, {In(L"LocaleId", L"BSTR")}),
        {L"String", INVOKE_PROPERTYGET, 10, {In(L"StringId", L"BSTR"), Ret(L"pVal", L"BSTR*")}}}},
      {L"IConfigueFileManager", L"{E69DEB34-7366-4F39-9CD4-DE7166955827}", true, L"IDispatch", 7,
       {Fn(L"InitFileInfoByFileName", 1, {In(L"bstrFilePath", L"BSTR")}),
        Fn(L"ReLoadFileInfoByFileName", 2, {In(L"bstrFilePath", L"BSTR")}),
        Fn(L"GetFileInfoByFileName", 3,
           {In(L"bstrFilePath", L"BSTR"), In(L"bSave", L"VARIANT_BOOL"), Ret(L"ppUnknown", L"IUnknown**")}),
        Fn(L"DestroyFileInfoByFileName", 4, {In(L"bstrFilePath", L"BSTR")}),
        Fn(L"InitGlobalFileInfo", 5, {In(L"bstrGlobalFilePath", L"BSTR")}),
        Fn(L"GetValueFromGlobalFileInfo", 6, {In(L"bstrKey", L"BSTR"), Ret(L"bstrValue", L"BSTR*")})}},
      {L"IStringClassStorage", L"{2835B986-4F17-4FB2-AE6C-3B579A8E88FB}", true, L"IDispatch", 7,
       {Fn(L"GetObjectAddress", 1, {In(L"str", L"BSTR"), Ret(L"plAddress", AddressType() + std::wstring(L"*"))}),
        Fn(L"AddStringObject", 2, {In(L"str", L"BSTR"), In(L"lAddress", AddressType())}), Fn(L"Clear", 3)}},
  };
  return table;
}

// Every coclass, in the order of the class table, then I18N.
inline const std::vector<ExpectedCoClass>& CoClasses() {
  // The first seven rows are both listed and served. I18N has both flags false, so it is expected
  // in the type library but not from the class table; it stays last to keep the order of the
  // others equal to that table.
  static const std::vector<ExpectedCoClass> table{
      {L"ConfigueFileManager", L"{F25D72D9-44CB-4011-9E12-7C685C565EAB}", L"IConfigueFileManager", true, true},
      {L"I18NReader", L"{9C3444B6-E1D6-4EDD-91FF-221C209709AC}", L"II18NReader", true, true},
      {L"OxCore", L"{CAD03050-0610-45F4-A3E2-8B9B70230B8D}", L"IOxCore", true, true},
      {L"MsgBus", L"{790C2DCA-7C2F-4054-9888-48A18BEDB017}", L"IMsgBus", true, true},
      {L"XParam", L"{6EB6CC68-A547-4615-B0C3-93F4EEA6A7DF}", L"IXParam", true, true},
      {L"StringClassStorage", L"{A4731AAC-FA15-47F8-BA18-D9F4F363BB34}", L"IStringClassStorage", true, true},
      {L"XParamEnum", L"{A410486C-AABA-48DE-AD56-3D186255CEBA}", L"IXParamEnum", true, true},
      {L"I18N", L"{D7D81D87-BB1A-40BB-BF7A-1A615F1A982D}", L"II18N", false, false},
  };
  return table;
}

inline const std::vector<ExpectedRecord>& Records() {
  // cbSize takes 4 bytes and pData is aligned to the pointer size. In a 64-bit build that leaves 4
  // bytes of padding, pData at offset 8 and a size of 16; in a 32-bit build there is no padding,
  // pData is at 4 and the size is 8.
  static const std::vector<ExpectedRecord> table{
      {L"tagXBLOB", 2 * sizeof(void*),
       {{L"cbSize", L"unsigned long", 0}, {L"pData", L"unsigned char*", sizeof(void*)}}},
  };
  return table;
}

}  // namespace oxtlb

#endif  // OXCORE_TESTS_IDL_EXPECTED_TYPELIB_H
