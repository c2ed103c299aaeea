// The services a core holds between Init and Uninit, in one table: none
// before Init, one object however often asked, let go (or, the bus, kept) by
// Uninit while living on for its holders, and a new one from the next Init.
#include <windows.h>
#include <oleauto.h>

#include <ostream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "OwnCore.h"
#include "OxCoreLib.h"
#include "TempDir.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace {

using comkit::Bstr;
using comkit::ComPtr;

// What a held service does at each stage; `dir` is a temporary folder of the
// test's own. Each hook may be null.
struct Hooks {
  // While the core is initialised.
  void (*up)(IOxCore* core, IUnknown* service, const oxtest::TempDir& dir);
  // After Uninit, the core still alive.
  void (*down)(IOxCore* core, IUnknown* service);
  // After the core's last reference is gone.
  void (*orphaned)(IUnknown* service);
  // The service of the next Init beside the first one.
  void (*next)(IUnknown* first, IUnknown* second);
};

struct ServiceCase {
  const char* name;
  HRESULT (*get)(IOxCore* core, IUnknown** service);
  bool keptByUninit;  // Uninit keeps it (handed out until the next Init)
  Hooks hooks;
};

ULONG Refs(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// The manager: a global file read while the core was up stays with it.
void ManagerUp(IOxCore*, IUnknown* service, const oxtest::TempDir& dir) {
  const std::wstring path = dir.File(L"g.xml");
  ASSERT_TRUE(oxtest::WriteTextFile(path, "<item><id>k</id>v</item>"));
  EXPECT_EQ(S_OK, static_cast<IConfigueFileManager*>(service)->InitGlobalFileInfo(Bstr(path)));
}
void ManagerKeepsItsFile(IUnknown* service) {
  Bstr value;
  EXPECT_EQ(S_OK, static_cast<IConfigueFileManager*>(service)->GetValueFromGlobalFileInfo(Bstr(L"k"), value.Receive()));
  EXPECT_EQ(L"v", value.Str());
}
void ManagerDown(IOxCore*, IUnknown* service) { ManagerKeepsItsFile(service); }
void ManagerNext(IUnknown* first, IUnknown* second) {
  ManagerKeepsItsFile(first);
  Bstr fresh(L"unset");
  EXPECT_EQ(S_OK, static_cast<IConfigueFileManager*>(second)->GetValueFromGlobalFileInfo(Bstr(L"k"), fresh.Receive()));
  EXPECT_EQ(L"", fresh.Str()) << "a new manager starts without the old one's file";
}

// The i18n service: readers are the runtime's named instances; once the
// core is down it answers what it knows and nothing that needs the core.
void I18NUp(IOxCore* core, IUnknown* service, const oxtest::TempDir&) {
  ComPtr<II18NReader> reader;
  ASSERT_EQ(S_OK, static_cast<II18N*>(service)->GetReader(Bstr(L"app"), reader.Receive()));
  VARIANT_BOOL has = VARIANT_FALSE;
  EXPECT_EQ(S_OK, core->OxHasInstance(const_cast<CLSID*>(&CLSID_I18NReader), Bstr(L"app"), &has));
  EXPECT_EQ(VARIANT_TRUE, has);
  Bstr text;
  EXPECT_EQ(S_FALSE, reader->get_String(Bstr(L"x"), text.Receive()));
  EXPECT_EQ(L"x", text.Str()) << "an id without text answers itself";
}
void I18NDown(IOxCore*, IUnknown* service) {
  Bstr all;
  EXPECT_EQ(S_OK, static_cast<II18N*>(service)->GetAllLocale(all.Receive()));
  ComPtr<II18NReader> late;
  EXPECT_EQ(CO_E_NOTINITIALIZED, static_cast<II18N*>(service)->GetReader(Bstr(L"app"), late.Receive()));
  EXPECT_FALSE(late);
}
void I18NOrphaned(IUnknown* service) {
  EXPECT_EQ(CO_E_NOTINITIALIZED, static_cast<II18N*>(service)->DropReader(Bstr(L"app")));
}

// The bus: the MsgBus instance of the empty name.
void BusUp(IOxCore* core, IUnknown* service, const oxtest::TempDir&) {
  ComPtr<IMsgBus> instance;
  ASSERT_EQ(S_OK, core->OxGetInstance(const_cast<CLSID*>(&CLSID_MsgBus), nullptr, const_cast<IID*>(&IID_IMsgBus),
                                      instance.ReceiveVoid()));
  EXPECT_EQ(service, static_cast<IUnknown*>(instance.Get()));
}

const ServiceCase kServices[] = {
    {"ConfigueFileManager",
     [](IOxCore* core, IUnknown** s) { return core->OxGetConfigueFileManager(reinterpret_cast<IConfigueFileManager**>(s)); },
     false,
     {ManagerUp, ManagerDown, ManagerKeepsItsFile, ManagerNext}},
    {"I18N", [](IOxCore* core, IUnknown** s) { return core->OxGetI18N(reinterpret_cast<II18N**>(s)); }, false,
     {I18NUp, I18NDown, I18NOrphaned, nullptr}},
    {"MsgBus", [](IOxCore* core, IUnknown** s) { return core->OxGetMsgBus(reinterpret_cast<IMsgBus**>(s)); }, true,
     {BusUp, nullptr, nullptr, nullptr}},
};

// Each service on a core of the test's own and on the process core.
void PrintTo(const ServiceCase& c, std::ostream* out) { *out << c.name; }

class CoreServiceTest : public ::testing::TestWithParam<std::tuple<ServiceCase, bool>> {
 protected:
  static HRESULT ProcessCore(IOxCore** core) {
    HMODULE lib = LoadLibraryW(L"OxCore.dll");
    if (!lib) return E_FAIL;
    auto get = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
        reinterpret_cast<void*>(GetProcAddress(lib, "GetOxCore")));
    return get ? get(core) : E_FAIL;
  }
  oxtest::TempDir dir_;
};

TEST_P(CoreServiceTest, InitMakesItUninitLetsItGoAndTheNextInitMakesANewOne) {
  const ServiceCase& c = std::get<0>(GetParam());
  const bool processCore = std::get<1>(GetParam());
  const Hooks& h = c.hooks;
  ComPtr<IOxCore> core;
  ASSERT_EQ(S_OK, processCore ? ProcessCore(core.Receive()) : oxtest::CreateOwnCore(core.Receive()));
  if (processCore && c.keptByUninit) {
    // The process core may still keep a service from an earlier test's Init.
    ASSERT_EQ(S_OK, core->Init(nullptr));
    ASSERT_EQ(S_OK, core->Uninit());
  }
  ComPtr<IUnknown> none;
  if (!(processCore && c.keptByUninit)) {
    EXPECT_EQ(CO_E_NOTINITIALIZED, c.get(core.Get(), none.Receive())) << "before Init";
    EXPECT_FALSE(none);
  }

  ASSERT_EQ(S_OK, core->Init(nullptr));
  ComPtr<IUnknown> service, again;
  ASSERT_EQ(S_OK, c.get(core.Get(), service.Receive()));
  ASSERT_TRUE(service);
  ASSERT_EQ(S_OK, c.get(core.Get(), again.Receive()));
  EXPECT_EQ(service.Get(), again.Get()) << "one service per Init";
  again.Reset();
  if (h.up) h.up(core.Get(), service.Get(), dir_);

  ASSERT_EQ(S_OK, core->Uninit());
  ComPtr<IUnknown> after;
  if (c.keptByUninit) {
    ASSERT_EQ(S_OK, c.get(core.Get(), after.Receive()));
    EXPECT_EQ(service.Get(), after.Get()) << "kept across Uninit";
    after.Reset();
    EXPECT_EQ(2u, Refs(service.Get())) << "the test's reference and the core's";
  } else {
    EXPECT_EQ(CO_E_NOTINITIALIZED, c.get(core.Get(), after.Receive()));
    EXPECT_FALSE(after);
    EXPECT_EQ(1u, Refs(service.Get())) << "released by the core, alive for its holder";
  }
  if (h.down) h.down(core.Get(), service.Get());

  ASSERT_EQ(S_OK, core->Init(nullptr));
  ComPtr<IUnknown> second;
  ASSERT_EQ(S_OK, c.get(core.Get(), second.Receive()));
  EXPECT_NE(service.Get(), second.Get()) << "each Init makes a new one";
  EXPECT_EQ(1u, Refs(service.Get())) << "the first is let go once the second is there";
  if (h.next) h.next(service.Get(), second.Get());
  second.Reset();
  EXPECT_EQ(S_OK, core->Uninit());

  if (processCore) return;  // it lives on
  core.Reset();
  EXPECT_EQ(1u, Refs(service.Get()));
  if (h.orphaned) h.orphaned(service.Get());
}

INSTANTIATE_TEST_SUITE_P(Services, CoreServiceTest, ::testing::Combine(::testing::ValuesIn(kServices), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<ServiceCase, bool>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_ProcessCore" : "_OwnCore");
                         });

}  // namespace
