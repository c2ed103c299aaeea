// XParam object overhead against xparam.dll used directly, measured in the
// same run: typed put/get by name, and XML text in and out of a 1 MB tree.
// Then xparam.dll's reader against RapidXML parsing the same UTF-8 text in
// place (no typed values, no tree of its own nodes): the cost of strictness,
// text conversion and typed values over a bare lenient parse.
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rapidxml.hpp>
#include <xparam/xparam.h>

#include "BenchTiming.h"
#include "WarmRapidXml.h"
#include "OxCoreLib.h"

namespace {

using oxbench::Best;
using oxbench::BestTimed;
using oxbench::Seconds;

std::wstring ChildName(int i) { return L"child" + std::to_wstring(i); }

std::string Utf8Of(const wchar_t* text, int length) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
  return out;
}

// A document of typed elements: records with int, double, bool, string and
// long long children, an attribute-borne value and some nesting.
xparam::NodePtr TypedTree(xparam::ModuleInterface* module, int records) {
  xparam::NodePtr root;
  module->CreateXParam(root.Receive());
  root->SetName(L"records", -1);
  auto add = [](const xparam::NodePtr& parent, const wchar_t* name) {
    xparam::NodePtr c;
    parent->CreateNode(c.Receive());
    c->SetName(name, -1);
    parent->PushBackChild(c.Get());
    return c;
  };
  for (int i = 0; i < records; ++i) {
    xparam::NodePtr r = add(root, L"record");
    r->SetString(L"entry", -1);
    add(r, L"id")->SetInt(i);
    add(r, L"ratio")->SetDouble(i / 7.0);
    add(r, L"enabled")->SetBool(i % 3 == 0);
    std::wstring label = L"Record number " + std::to_wstring(i) + L" & <friends>";
    add(r, L"label")->SetString(label.c_str(), -1);
    add(r, L"stamp")->SetLongLong(1700000000000LL + i);
    xparam::NodePtr pos = add(r, L"position");
    add(pos, L"x")->SetShort(static_cast<short>(i % 1000));
    add(pos, L"y")->SetFloat(static_cast<float>(i) / 3.0f);
  }
  return root;
}

void CompareWithRapidXml(xparam::ModuleInterface* module) {
  xparam::NodePtr tree = TypedTree(module, 3100);
  xparam::DocWriter* w = module->CreateDocWriter();
  xparam::Holder h;
  int len = 0;
  const wchar_t* text = w->WriteString(tree.Get(), &len, L"  ", L"\n", &h);
  w->Destroy();
  if (!text) {
    std::printf("cannot write the typed document\n");
    return;
  }
  const std::wstring wide(text, static_cast<size_t>(len));
  const std::string utf8 = Utf8Of(text, len);
  const double mb = utf8.size() / 1e6;

  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + L"xparam_bench_" + std::to_wstring(GetCurrentProcessId()) + L".xml";
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD wrote = 0;
  bool fileOk =
      f != INVALID_HANDLE_VALUE && WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &wrote, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);

  // RapidXML: the text copied (untimed) into a buffer it parses in place.
  // Twice: as it is commonly used, a new document per parse with its
  // default allocator (its pool blocks fresh memory each time), and one
  // document cleared after each parse whose pool blocks are kept, as the
  // reader keeps the blocks of its dead trees. Where first touches of memory
  // are slow the two differ several times over.
  std::vector<char> buffer(utf8.size() + 1);
  std::unique_ptr<rapidxml::xml_document<char>> xml;
  rapidxml::xml_document<char> warm;
  oxbench::UseWarmMemory(&warm);
  size_t rapidNodes = 0;
  auto copyText = [&] { std::memcpy(buffer.data(), utf8.c_str(), utf8.size() + 1); };
  auto countRecords = [&](rapidxml::xml_document<char>& doc) {
    rapidNodes = 0;
    for (auto* n = doc.first_node()->first_node(); n; n = n->next_sibling()) ++rapidNodes;
  };
  auto rapidCold = [&] {
    return BestTimed(
        [&] {
          copyText();
          xml.reset(new rapidxml::xml_document<char>());
        },
        [&] { xml->parse<rapidxml::parse_default>(buffer.data()); },
        [&] {
          countRecords(*xml);
          xml.reset();
        },
        1);
  };
  auto rapidKept = [&] {
    return BestTimed(
        copyText, [&] { warm.parse<rapidxml::parse_default>(buffer.data()); },
        [&] {
          countRecords(warm);
          warm.clear();
        },
        1);
  };

  xparam::DocReader* reader = nullptr;
  bool ok = true;
  auto drop = [&] {
    xparam::NodePtr doc;
    ok = reader->GetDocument(doc.Receive()) && ok;
    reader->Destroy();
    reader = nullptr;
  };
  auto fresh = [&] { reader = module->CreateDocReader(); };
  auto parseMemory = [&] { ok = reader->ParseMemory(utf8.data(), static_cast<unsigned>(utf8.size())) && ok; };
  auto parseString = [&] { ok = reader->ParseString(wide.data(), static_cast<int>(wide.size())) && ok; };
  auto loadFile = [&] { ok = reader->LoadFile(path.c_str()) && ok; };

  // This machine's speed drifts while it runs (other loads, clock changes):
  // the five are measured in turn, many times, and each keeps its best, so
  // that all see the same conditions.
  const int kRounds = 25;
  double rapid = 1e300, rapidWarm = 1e300, memory = 1e300, string = 1e300, file = 1e300, dropped = 1e300;
  for (int i = 0; i < kRounds; ++i) {
    rapid = std::min(rapid, rapidCold());
    rapidWarm = std::min(rapidWarm, rapidKept());
    memory = std::min(memory, BestTimed(fresh, parseMemory, drop, 1));
    // Dropping the tree is not part of a parse, but every reader of a
    // document pays it: timed beside ParseString, outside its ratio.
    fresh();
    string = std::min(string, Seconds(parseString));
    dropped = std::min(dropped, Seconds(drop));
    if (fileOk) file = std::min(file, BestTimed(fresh, loadFile, drop, 1));
  }
  DeleteFileW(path.c_str());

  std::printf("Reading %.2f MB of typed elements (%zu records), RapidXML in place (parse_default): %.1f MB/s\n", mb,
              rapidNodes, mb / rapid);
  std::printf("  (RapidXML with its pool memory kept between parses: %.1f MB/s)\n", mb / rapidWarm);
  std::printf("  ParseMemory (UTF-8):  %6.1f MB/s, ratio to RapidXML %.2f, with its memory kept %.2f (target <= 2.0)\n",
              mb / memory, memory / rapid, memory / rapidWarm);
  std::printf("  ParseString (UTF-16): %6.1f MB/s, ratio to RapidXML %.2f, with its memory kept %.2f (target <= 2.0)\n",
              mb / string, string / rapid, string / rapidWarm);
  std::printf("  the document so read, dropped:  %.2f ms, %.2f of its parse\n", dropped * 1e3, dropped / string);
  if (fileOk) {
    std::printf("  LoadFile (UTF-8):     %6.1f MB/s, ratio to RapidXML %.2f (file read included)\n", mb / file,
                file / rapid);
  }
  if (!ok) std::printf("  a parse failed!\n");
}

}  // namespace

int main() {
  HMODULE core = LoadLibraryW(L"OxCore.dll");
  HMODULE xp = LoadLibraryW(L"xparam.dll");
  if (!core || !xp) {
    std::printf("OxCore.dll and xparam.dll must lie beside the benchmark\n");
    return 1;
  }
  auto getCore = reinterpret_cast<HRESULT(STDAPICALLTYPE*)(IOxCore**)>(
      reinterpret_cast<void*>(GetProcAddress(core, "GetOxCore")));
  auto getModule = reinterpret_cast<xparam::GetCppModuleInterfaceFn>(
      reinterpret_cast<void*>(GetProcAddress(xp, "GetCppModuleInterface")));
  IOxCore* ox = nullptr;
  xparam::ModuleInterface* module = nullptr;
  if (!getCore || FAILED(getCore(&ox)) || FAILED(ox->Init(nullptr)) || !getModule || !getModule(&module) || !module) {
    std::printf("runtime not available\n");
    return 1;
  }

  // Long put/get by name on a node with 100 children.
  const int kChildren = 100, kRounds = 20000;
  IXParam* x = nullptr;
  ox->OxCreateXParam(&x);
  xparam::NodePtr native;
  module->CreateXParam(native.Receive());
  BSTR names[kChildren];
  for (int i = 0; i < kChildren; ++i) {
    names[i] = SysAllocString(ChildName(i).c_str());
    x->put_Long(names[i], i);
    xparam::NodePtr child;
    native->CreateNode(child.Receive());
    child->SetName(names[i], static_cast<int>(SysStringLen(names[i])));
    child->SetLong(i);
    native->PushBackChild(child.Get());
  }
  long sink = 0;
  double objectTime = Best([&] {
    for (int r = 0; r < kRounds; ++r) {
      BSTR n = names[r % kChildren];
      x->put_Long(n, r);
      LONG v = 0;
      x->get_Long(n, &v);
      sink += v;
    }
  });
  double nativeTime = Best([&] {
    for (int r = 0; r < kRounds; ++r) {
      BSTR n = names[r % kChildren];
      int len = static_cast<int>(SysStringLen(n));
      xparam::NodePtr c;
      if (native->FindFirstChild(n, len, 0, c.Receive())) c->SetLong(r);
      xparam::NodePtr c2;
      long v = 0;
      if (native->FindFirstChild(n, len, 0, c2.Receive())) c2->GetLong(&v);
      sink += v;
    }
  });
  std::printf("Long put+get by name, %d children: object %.1f ns, native %.1f ns, ratio %.2f (target <= 2.0)\n",
              kChildren, objectTime / kRounds * 1e9, nativeTime / kRounds * 1e9, objectTime / nativeTime);

  // A tree of about 1 MB of XML.
  IXParam* big = nullptr;
  ox->OxCreateXParam(&big);
  BSTR rootName = SysAllocString(L"doc");
  big->SetName(rootName);
  BSTR text = SysAllocString(L"some text value of moderate length, with <markup> & entities");
  for (int i = 0; i < 9000; ++i) {
    IXParam* item = nullptr;
    big->Clone(VARIANT_FALSE, &item);
    BSTR n = SysAllocString(L"item");
    item->SetName(n);
    item->put_Bstr(nullptr, text);
    item->put_Long(names[i % kChildren], i);
    big->PushBackChild(item);
    item->Release();
    SysFreeString(n);
  }
  BSTR xml = nullptr;
  big->ToXmlString(nullptr, nullptr, &xml);
  double mb = SysStringLen(xml) / 1e6;  // MB of the document as UTF-8 text (ASCII here)
  // Parsed once first: both sides then write the same tree, laid out in
  // memory as the reader builds it.
  big->FromXmlString(xml);
  double toObject = Best([&] {
    BSTR s = nullptr;
    big->ToXmlString(nullptr, nullptr, &s);
    SysFreeString(s);
  });
  double fromObject = Best([&] { big->FromXmlString(xml); });
  void* cpp = nullptr;
  big->GetCppXParam(&cpp);
  xparam::NodePtr bigNative;
  bigNative.Attach(static_cast<xparam::XParamNode*>(cpp));
  double toNative = Best([&] {
    xparam::DocWriter* w = module->CreateDocWriter();
    int len = 0;
    xparam::Holder h;
    w->WriteString(bigNative.Get(), &len, nullptr, nullptr, &h);
    w->Destroy();
  });
  double fromNative = Best([&] {
    xparam::DocReader* r = module->CreateDocReader();
    r->ParseString(xml, static_cast<int>(SysStringLen(xml)));
    r->Destroy();
  });
  std::printf("ToXmlString %.2f MB: object %.1f MB/s, native %.1f MB/s, ratio %.2f (target <= 1.3)\n", mb,
              mb / toObject, mb / toNative, toObject / toNative);
  // Both sides end by copying the text once into fresh memory (a BSTR, a
  // string): where page faults are slow, that first touch is a large share.
  double copyOnly = Best([&] { SysFreeString(SysAllocStringLen(xml, SysStringLen(xml))); });
  std::printf("  a new BSTR of the text: %.2f ms of %.2f ms\n", copyOnly * 1e3, toObject * 1e3);
  std::printf("FromXmlString %.2f MB: object %.1f MB/s, native %.1f MB/s, ratio %.2f (target <= 1.3)\n", mb,
              mb / fromObject, mb / fromNative, fromObject / fromNative);

  CompareWithRapidXml(module);

  SysFreeString(xml);
  SysFreeString(text);
  SysFreeString(rootName);
  for (BSTR n : names) SysFreeString(n);
  bigNative.Reset();
  native.Reset();
  big->Release();
  x->Release();
  ox->Uninit();
  ox->Release();
  return sink == 42 ? 2 : 0;  // keeps the loops from being optimised away
}
