// The document cache: loading by path, the keep flag, reloads, removal, and
// what the cache answers once the file on disk changed or went away.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "ConfigTest.h"

namespace cfgtest {
namespace {

using FileCacheTest = ConfigSuite;

// Each file method on a path without a file, and what it answers.
struct MissingCase {
  const char* method;
  HRESULT expected;
  // A plain function pointer is enough because the table's lambdas capture nothing; manager and
  // path come in as arguments.
  HRESULT (*call)(IConfigueFileManager* m, BSTR path);
};

// GoogleTest finds this overload by argument lookup and prints the method name instead of the raw
// bytes of the struct.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.method; }

const MissingCase kMissing[] = {
    {"InitFileInfoByFileName", E_FAIL, [](IConfigueFileManager* m, BSTR p) { return m->InitFileInfoByFileName(p); }},
    {"ReLoadFileInfoByFileName", E_FAIL,
     [](IConfigueFileManager* m, BSTR p) { return m->ReLoadFileInfoByFileName(p); }},
    {"GetFileInfoByFileName keep", E_FAIL,
     [](IConfigueFileManager* m, BSTR p) {
       ComPtr<IUnknown> d;
       HRESULT hr = m->GetFileInfoByFileName(p, VARIANT_TRUE, d.Receive());
       // E_UNEXPECTED matches no expected value in the table, so a document handed out despite the
       // failure fails the test.
       return d ? E_UNEXPECTED : hr;  // a failure hands out nothing
     }},
    {"GetFileInfoByFileName no keep", E_FAIL,
     [](IConfigueFileManager* m, BSTR p) {
       ComPtr<IUnknown> d;
       HRESULT hr = m->GetFileInfoByFileName(p, VARIANT_FALSE, d.Receive());
       return d ? E_UNEXPECTED : hr;
     }},
    {"DestroyFileInfoByFileName", S_OK,
     [](IConfigueFileManager* m, BSTR p) { return m->DestroyFileInfoByFileName(p); }},
};

// Takes the manager and directory from ConfigSuite and adds the parameter, so each table row runs
// with a new manager.
class MissingPath : public ConfigSuite, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingPath, AnswersWithoutCachingAnything) {
  const std::wstring path = PathOf(L"later.xml");
  Bstr p(path);
  EXPECT_EQ(GetParam().expected, GetParam().call(manager_.Get(), p));
  EXPECT_EQ(GetParam().expected, GetParam().call(manager_.Get(), nullptr)) << "a null path names no file";

  // Nothing was cached for the path: once the file exists it is read.
  Write(L"later.xml", ConfigDocument("fresh"));
  ComPtr<IUnknown> doc;
  // A remembered failure or an empty entry left by the calls above would show up here instead of
  // the new content.
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  EXPECT_EQ(L"fresh", ValueOf(doc.Get(), L"value"));
}

INSTANTIATE_TEST_SUITE_P(Table, MissingPath, ::testing::ValuesIn(kMissing));

TEST_F(FileCacheTest, ALoadedPathIsNotRereadAfterTheFileChanged) {
  Bstr p(Write(L"a.xml", ConfigDocument("one")));
  ASSERT_EQ(S_OK, manager_->InitFileInfoByFileName(p));
  Write(L"a.xml", ConfigDocument("two"));
  // Succeeds from the cache without looking at the new content, as the read below shows by still
  // answering "one".
  EXPECT_EQ(S_OK, manager_->InitFileInfoByFileName(p));
  ComPtr<IUnknown> doc;
  // VARIANT_FALSE still answers from the cache but would not add an entry, so the request observes
  // the state without changing it.
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_FALSE, doc.Receive()));
  EXPECT_EQ(L"one", ValueOf(doc.Get(), L"value"));

  // A reload reads the file again, into a new object.
  ASSERT_EQ(S_OK, manager_->ReLoadFileInfoByFileName(p));
  ComPtr<IUnknown> reloaded;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_FALSE, reloaded.Receive()));
  EXPECT_EQ(L"two", ValueOf(reloaded.Get(), L"value"));
  // The first object is still held by doc, so its address cannot be reused and different pointers
  // really mean different objects.
  EXPECT_NE(doc.Get(), reloaded.Get());
  EXPECT_EQ(L"one", ValueOf(doc.Get(), L"value")) << "holders keep the object they were given";
}

// The keep flag: only the exact VARIANT_TRUE caches.
struct KeepCase {
  const char* label;
  // Passed on unchanged, since the test is about the exact 16-bit value and not about true or
  // false.
  VARIANT_BOOL keep;
  bool cached;
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.label; }

// VARIANT_TRUE is -1, or 0xFFFF. The last three rows are non-zero but differ from it (0x0001,
// 0x00FF, 0xFFFE), so a plain non-zero test or a look at the low byte alone would cache where it
// must not.
const KeepCase kKeep[] = {
    {"VARIANT_TRUE", VARIANT_TRUE, true},
    {"VARIANT_FALSE", VARIANT_FALSE, false},
    {"1", static_cast<VARIANT_BOOL>(1), false},
    {"low byte only", static_cast<VARIANT_BOOL>(0x00FF), false},
    {"all but the low bit", static_cast<VARIANT_BOOL>(-2), false},
};

class KeepFlag : public ConfigSuite, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepFlag, CachesOnlyForVariantTrue) {
  Bstr p(Write(L"k.xml", ConfigDocument("first")));
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, GetParam().keep, a.Receive()));
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, GetParam().keep, b.Receive()));
  // A cached document is the same object on both requests; otherwise each request reads its own,
  // and both are alive here, so their addresses differ.
  EXPECT_EQ(GetParam().cached, a.Get() == b.Get());
  EXPECT_EQ(L"first", ValueOf(a.Get(), L"value"));

  // What a later caller sees after the file changed tells whether it was cached.
  Write(L"k.xml", ConfigDocument("second"));
  ComPtr<IUnknown> c;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_FALSE, c.Receive()));
  // A cached row still answers "first" because the file is not read again; an uncached row reads
  // the file and gets "second".
  EXPECT_EQ(GetParam().cached ? L"first" : L"second", ValueOf(c.Get(), L"value"));
  EXPECT_EQ(GetParam().cached, a.Get() == c.Get());
}

INSTANTIATE_TEST_SUITE_P(Table, KeepFlag, ::testing::ValuesIn(kKeep));

// Once the file is deleted, every method keeps the cached object.
struct DeletedCase {
  const char* method;
  HRESULT expected;
  // Returns only the result, since the test checks the cache itself with a separate request
  // afterwards.
  HRESULT (*call)(IConfigueFileManager* m, BSTR path);
};

void PrintTo(const DeletedCase& c, std::ostream* os) { *os << c.method; }

// Initialising and reloading need the file and fail without it, even though the path is cached.
// The plain request is served from the cache. Destroying reports success but, with the file gone,
// does not remove the entry.
const DeletedCase kDeleted[] = {
    {"GetFileInfoByFileName", S_OK,
     [](IConfigueFileManager* m, BSTR p) {
       ComPtr<IUnknown> d;
       return m->GetFileInfoByFileName(p, VARIANT_FALSE, d.Receive());
     }},
    {"InitFileInfoByFileName", E_FAIL, [](IConfigueFileManager* m, BSTR p) { return m->InitFileInfoByFileName(p); }},
    {"ReLoadFileInfoByFileName", E_FAIL,
     [](IConfigueFileManager* m, BSTR p) { return m->ReLoadFileInfoByFileName(p); }},
    {"DestroyFileInfoByFileName", S_OK,
     [](IConfigueFileManager* m, BSTR p) { return m->DestroyFileInfoByFileName(p); }},
};

class DeletedFile : public ConfigSuite, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(DeletedFile, LeavesTheCachedObjectInPlace) {
  const std::wstring path = Write(L"gone.xml", ConfigDocument("kept"));
  Bstr p(path);
  ComPtr<IUnknown> cached;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, cached.Receive()));
  // The entry must exist before the file goes; the other way round, this would repeat the missing
  // path case.
  ASSERT_TRUE(DeleteFileW(path.c_str()));

  EXPECT_EQ(GetParam().expected, GetParam().call(manager_.Get(), p));
  ComPtr<IUnknown> after;
  // The file no longer exists, so success here can only come from the cache.
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, after.Receive()));
  EXPECT_EQ(cached.Get(), after.Get());
  EXPECT_EQ(L"kept", ValueOf(after.Get(), L"value"));
}

INSTANTIATE_TEST_SUITE_P(Table, DeletedFile, ::testing::ValuesIn(kDeleted));

TEST_F(FileCacheTest, DestroyDropsTheEntryWhileTheFileExists) {
  Bstr p(Write(L"d.xml", ConfigDocument("old")));
  ComPtr<IUnknown> before;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, before.Receive()));
  Write(L"d.xml", ConfigDocument("new"));
  // The same call leaves the entry alone once the file is deleted; it drops the entry here because
  // the file is still there.
  EXPECT_EQ(S_OK, manager_->DestroyFileInfoByFileName(p));
  ComPtr<IUnknown> after;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, after.Receive()));
  EXPECT_NE(before.Get(), after.Get());
  EXPECT_EQ(L"new", ValueOf(after.Get(), L"value"));
  // Dropping the entry releases only the cache's reference, so the caller's object lives on with
  // its old content.
  EXPECT_EQ(L"old", ValueOf(before.Get(), L"value"));
}

TEST_F(FileCacheTest, MalformedXmlOnReloadLeavesThePathUncached) {
  Bstr p(Write(L"m.xml", ConfigDocument("good")));
  ASSERT_EQ(S_OK, manager_->InitFileInfoByFileName(p));
  Write(L"m.xml", "<config><value>broken</config>");
  // A file that exists but cannot be parsed costs the path its old entry, unlike a deleted file,
  // which leaves the entry in place.
  EXPECT_EQ(E_FAIL, manager_->ReLoadFileInfoByFileName(p));

  // Uncached: the next request reads the (still broken) file and fails.
  ComPtr<IUnknown> doc;
  EXPECT_EQ(E_FAIL, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  EXPECT_FALSE(doc);
  EXPECT_EQ(E_FAIL, manager_->InitFileInfoByFileName(p));

  Write(L"m.xml", ConfigDocument("mended"));
  // The earlier failures were not remembered, so the path loads again as soon as the file is well
  // formed.
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  EXPECT_EQ(L"mended", ValueOf(doc.Get(), L"value"));
}

TEST_F(FileCacheTest, MalformedXmlIsNeverCached) {
  // The closing tag does not match the open element, so the parse fails on the very first load and
  // there is no older entry to fall back on.
  Bstr p(Write(L"bad.xml", "<config><a></b></config>"));
  ComPtr<IUnknown> doc;
  EXPECT_EQ(E_FAIL, manager_->InitFileInfoByFileName(p));
  EXPECT_EQ(E_FAIL, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  EXPECT_FALSE(doc);
  // Namesake top-level elements are for the global file only.
  Bstr list(Write(L"list.xml", "<e>1</e><e>2</e>"));
  // Two top-level elements do not form a well-formed XML document, so the file cache refuses the
  // text.
  EXPECT_EQ(E_FAIL, manager_->GetFileInfoByFileName(list, VARIANT_TRUE, doc.Receive()));
}

TEST_F(FileCacheTest, PathsDifferingInLetterCaseAreCachedSeparately) {
  Bstr lower(Write(L"case.xml", ConfigDocument("x")));
  // Windows normally ignores case in file names, so this path opens the same file, but the cache
  // compares the text exactly and keeps a second entry.
  Bstr upper(PathOf(L"CASE.XML"));
  ComPtr<IUnknown> a, b, a2, b2;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(lower, VARIANT_TRUE, a.Receive()));
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(upper, VARIANT_TRUE, b.Receive()));
  EXPECT_NE(a.Get(), b.Get());
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(lower, VARIANT_TRUE, a2.Receive()));
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(upper, VARIANT_TRUE, b2.Receive()));
  // The second round shows that each spelling finds its own entry again and that neither replaced
  // the other.
  EXPECT_EQ(a.Get(), a2.Get());
  EXPECT_EQ(b.Get(), b2.Get());
}

TEST_F(FileCacheTest, APathIsTakenUpToItsFirstNul) {
  const std::wstring path = Write(L"zero.xml", ConfigDocument("x"));
  // The length of 5 covers the null and the four letters after it; without it the literal would
  // end at once and both paths would be equal.
  Bstr plain(path), tailed(path + std::wstring(L"\0junk", 5));
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(plain, VARIANT_TRUE, a.Receive()));
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(tailed, VARIANT_TRUE, b.Receive()));
  // The same object means that both strings led to one cache entry, the tail playing no part in
  // the key.
  EXPECT_EQ(a.Get(), b.Get());
}

TEST_F(FileCacheTest, CachedObjectsAreSharedXParamObjects) {
  Bstr p(Write(L"s.xml", ConfigDocument("v")));
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, a.Receive()));
  ComPtr<IXParam> x;
  ASSERT_EQ(S_OK, a->QueryInterface(IID_IXParam, x.ReceiveVoid()));
  Bstr field(L"value"), changed(L"changed in memory");
  // Changes the cached object itself and not a copy, so the next caller sees the new value
  // although the file still holds "v".
  ASSERT_EQ(S_OK, x->put_Bstr(field, changed));
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, b.Receive()));
  EXPECT_EQ(L"changed in memory", ValueOf(b.Get(), L"value"));
  std::string onDisk;
  ASSERT_TRUE(oxtest::ReadTextFile(PathOf(L"s.xml"), &onDisk));
  EXPECT_EQ(ConfigDocument("v"), onDisk) << "the manager never writes a file back";
}

TEST_F(FileCacheTest, NullOutPointerIsRefusedAndChangesNothing) {
  Bstr p(Write(L"n.xml", ConfigDocument("before")));
  // The call asks for the document to be kept, so the refusal has to come before anything is
  // stored.
  EXPECT_EQ(E_POINTER, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, nullptr));
  Write(L"n.xml", ConfigDocument("after"));
  ComPtr<IUnknown> doc;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  EXPECT_EQ(L"after", ValueOf(doc.Get(), L"value")) << "the refused call cached nothing";
}

TEST_F(FileCacheTest, TheManagerHoldsOneReferencePerCachedObject) {
  Bstr p(Write(L"r.xml", ConfigDocument("v")));
  ComPtr<IUnknown> doc;
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  doc->AddRef();
  // AddRef followed by Release reads the count without changing it: 2 goes to 3 and back, and
  // Release answers 2.
  EXPECT_EQ(2u, doc->Release()) << "the caller's and the cache's";
  ASSERT_EQ(S_OK, manager_->DestroyFileInfoByFileName(p));
  doc->AddRef();
  // Destroying the entry gave up the cache's reference, which leaves the caller's alone.
  EXPECT_EQ(1u, doc->Release());

  // The entry is gone, so this loads the document again and the cache holds a reference once more.
  ASSERT_EQ(S_OK, manager_->GetFileInfoByFileName(p, VARIANT_TRUE, doc.Receive()));
  manager_.Reset();  // the final release lets go of every cached object
  doc->AddRef();
  EXPECT_EQ(1u, doc->Release());
}

TEST_F(FileCacheTest, ConcurrentRequestsLoadAPathOnce) {
  Bstr p(Write(L"c.xml", ConfigDocument("shared")));
  constexpr int kThreads = 8;
  IUnknown* docs[kThreads] = {};
  HRESULT results[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread writes only its own slot of docs and results, so the arrays need no lock; i is
    // copied because the loop goes on changing it.
    threads.emplace_back([&, i] { results[i] = manager_->GetFileInfoByFileName(p, VARIANT_TRUE, &docs[i]); });
  }
  // The slots may be read only after every thread has finished writing.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(S_OK, results[i]);
    // Had two threads each loaded the file, at least one pointer would differ from the first.
    EXPECT_EQ(docs[0], docs[i]);
  }
  // Each successful call handed out a reference of its own, even though the pointers are equal, so
  // each one is released; a failed call may have left its slot null.
  for (IUnknown* d : docs)
    if (d) d->Release();
}

}  // namespace
}  // namespace cfgtest
