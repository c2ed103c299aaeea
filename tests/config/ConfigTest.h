// Shared pieces of the configuration manager tests: the process core from
// OxCore.dll, initialised for the suite (the manager reads documents through
// it), fresh managers from the class table, and files in a temporary
// directory.
#ifndef OX_TESTS_CONFIG_CONFIGTEST_H
#define OX_TESTS_CONFIG_CONFIGTEST_H

#include <windows.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

#include "OxCoreLib.h"
#include "TempDir.h"
#include "comkit/Bstr.h"
#include "comkit/ComPtr.h"

namespace cfgtest {

using comkit::ComPtr;

using Bstr = comkit::Bstr;

class ConfigSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static IClassFactory* Factory(REFCLSID clsid);
  // A manager of the test's own, made through the class table.
  static ComPtr<IConfigueFileManager> NewManager();

  // Writes a file under the test's directory and answers its full path.
  std::wstring Write(const std::wstring& name, const std::string& utf8);
  std::wstring PathOf(const std::wstring& name) const { return dir_.File(name); }

  // Reads the document through the manager with bSave false (a fresh read).
  static std::wstring ValueOf(IUnknown* document, const wchar_t* name);

  inline static IOxCore* core_ = nullptr;
  inline static HRESULT(STDAPICALLTYPE* getClass_)(REFCLSID, REFIID, void**) = nullptr;
  oxtest::TempDir dir_;
  ComPtr<IConfigueFileManager> manager_;
};

// "<config><value>text</value></config>"
std::string ConfigDocument(const std::string& value);

}  // namespace cfgtest

#endif  // OX_TESTS_CONFIG_CONFIGTEST_H
