// The SSE code of the runtime and of xparam.dll entered with the stack off
// 16-byte alignment, as 32-bit Windows code may enter it (the Windows x86
// convention keeps 4 bytes; a host or a thread's start need not do more).
// A function that spills SSE values to slots it assumes aligned faults
// here. On x86-64 the convention keeps 16 bytes, and the cases are skipped.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/GuidParse.h"
#include "base/XParamModule.h"

namespace oxcore {
namespace {

#if defined(__i386__)
// Calls fn(arg) with the stack pointer `shift` bytes off 16-byte alignment
// at the call, where the convention GCC assumes would have it aligned.
__attribute__((noinline)) void CallWithStackOff(void (*fn)(void*), void* arg, unsigned shift) {
  __asm__ volatile(
      "movl %%esp, %%ebx\n\t"
      "andl $-16, %%esp\n\t"
      "subl %2, %%esp\n\t"
      "subl $12, %%esp\n\t"
      "pushl %1\n\t"
      "call *%0\n\t"
      "movl %%ebx, %%esp\n\t"
      :
      : "r"(fn), "r"(arg), "r"(shift)
      : "ebx", "eax", "ecx", "edx", "memory", "cc");
}

struct GuidCase {
  GUID parsed = GUID_NULL;
  bool ok = false;
};

void ParseGuidHere(void* arg) {
  auto* c = static_cast<GuidCase*>(arg);
  const wchar_t text[] = L"{0067DBA8-5898-9008-6A17-B9AF5B569643}";
  c->ok = ParseBracedGuid(text, 38, &c->parsed);
}

struct ReaderCase {
  xparam::ModuleInterface* module = nullptr;
  std::string utf8;
  std::wstring utf16;
  bool bytesOk = false;
  bool unitsOk = false;
};

void ReadDocumentsHere(void* arg) {
  auto* c = static_cast<ReaderCase*>(arg);
  xparam::DocReader* reader = c->module->CreateDocReader();
  c->bytesOk = reader->ParseMemory(c->utf8.data(), static_cast<unsigned>(c->utf8.size()));
  c->unitsOk = reader->ParseString(c->utf16.c_str(), static_cast<int>(c->utf16.size()));
  reader->Destroy();
}
#endif

TEST(StackAlignmentTest, GuidsAndDocumentsAreReadWithTheStackOffAlignment) {
#if !defined(__i386__)
  GTEST_SKIP() << "x86-64 code is always entered with the stack aligned";
#else
  ASSERT_TRUE(BindXParam(XParamBindingKind::kDocuments));
  ReaderCase reader;
  reader.module = DocumentXParam();
  ASSERT_NE(reader.module, nullptr);
  // Long enough for every block scanner: names, layout, text, attribute
  // values, marks, numbers and references.
  std::string doc = "<?xml version=\"1.0\"?>\r\n<records>\r\n";
  for (int i = 0; i < 20; ++i) {
    doc += "  <record xp.value=\"entry number " + std::to_string(i) + "\">\r\n    <identifier xp.type=\"int\">" +
           std::to_string(i) + "</identifier>\r\n    <ratio xp.type=\"double\">0.142857142857</ratio>\r\n"
           "    <label>Record &amp; &lt;friends&gt; of a long enough text</label>\r\n  </record>\r\n";
  }
  doc += "</records>\r\n";
  reader.utf8 = doc;
  reader.utf16.assign(doc.begin(), doc.end());
  const GUID expected = {0x0067DBA8, 0x5898, 0x9008, {0x6A, 0x17, 0xB9, 0xAF, 0x5B, 0x56, 0x96, 0x43}};
  for (unsigned shift : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(shift);
    GuidCase guid;
    CallWithStackOff(&ParseGuidHere, &guid, shift);
    EXPECT_TRUE(guid.ok);
    EXPECT_EQ(std::memcmp(&guid.parsed, &expected, sizeof expected), 0);
    reader.bytesOk = reader.unitsOk = false;
    CallWithStackOff(&ReadDocumentsHere, &reader, shift);
    EXPECT_TRUE(reader.bytesOk);
    EXPECT_TRUE(reader.unitsOk);
  }
  ReleaseXParam(XParamBindingKind::kDocuments);
#endif
}

}  // namespace
}  // namespace oxcore
