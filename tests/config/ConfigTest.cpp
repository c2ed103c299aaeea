/*
 * Provides the fixture the configuration tests share: it loads OxCore.dll, fetches two of its
 * exports and initialises the core once per suite. SetUp then makes a new manager for the test
 * through the class factory. Write puts documents on disk, and ValueOf reads a field back from
 * what the manager returns.
 */
#include "ConfigTest.h"

namespace cfgtest {

void ConfigSuite::SetUpTestSuite() {
  HMODULE lib = LoadLibraryW(L"OxCore.dll");
  ASSERT_NE(nullptr, lib);
  // The step through void* avoids GCC's warning about casts between unlike function types.
  auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
      reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
  getClass_ = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
      reinterpret_cast<void*>(GetProcAddress(lib, "DllGetClassObject")));
  ASSERT_NE(nullptr, get);
  ASSERT_NE(nullptr, getClass_);
  ASSERT_EQ(S_OK, get(&core_));
  ASSERT_EQ(S_OK, core_->Init(nullptr));
}

void ConfigSuite::TearDownTestSuite() {
  // Still null if suite setup stopped before it got the core.
  if (core_) {
    core_->Uninit();
    core_->Release();
    core_ = nullptr;
  }
}

void ConfigSuite::SetUp() {
  manager_ = NewManager();
  ASSERT_TRUE(manager_);
}

IClassFactory* ConfigSuite::Factory(REFCLSID clsid) {
  IClassFactory* f = nullptr;
  EXPECT_EQ(S_OK, getClass_(clsid, IID_IClassFactory, reinterpret_cast<void**>(&f)));
  return f;
}

ComPtr<IConfigueFileManager> ConfigSuite::NewManager() {
  ComPtr<IConfigueFileManager> manager;
  ComPtr<IClassFactory> factory;
  // Attach takes over the reference Factory returned without adding another.
  factory.Attach(Factory(CLSID_ConfigueFileManager));
  if (factory) factory->CreateInstance(nullptr, IID_IConfigueFileManager, manager.ReceiveVoid());
  return manager;
}

std::wstring ConfigSuite::Write(const std::wstring& name, const std::string& utf8) {
  std::wstring path = dir_.File(name);
  EXPECT_TRUE(oxtest::WriteTextFile(path, utf8));
  return path;
}

std::wstring ConfigSuite::ValueOf(IUnknown* document, const wchar_t* name) {
  ComPtr<IXParam> x;
  // Problems come back as marker text, so a failed comparison shows what went wrong.
  if (!document || FAILED(document->QueryInterface(IID_IXParam, x.ReceiveVoid()))) return L"<not an XParam>";
  Bstr field(name), value;
  if (FAILED(x->get_Bstr(field, value.Receive()))) return L"<no value>";
  return value.Str();
}

std::string ConfigDocument(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<config><value>" + value + "</value></config>\r\n";
}

}  // namespace cfgtest
