// The counted xparam.dll bindings on their own: holds share one binding, the
// last release unbinds, and holders never see the binding vanish while
// others come and go.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/XParamModule.h"

namespace {

using oxcore::BindXParam;
using oxcore::ReleaseXParam;
using oxcore::XParamBindingKind;
using oxcore::XParamModule;

// Runs its tests once per binding kind. The kinds are process-wide, so a test has to give back the
// holds it takes or the next one starts with a bound module.
class XParamModuleTest : public ::testing::TestWithParam<XParamBindingKind> {};

TEST_P(XParamModuleTest, TheLastReleaseUnbinds) {
  const XParamBindingKind kind = GetParam();
  ASSERT_EQ(nullptr, XParamModule(kind));
  ASSERT_TRUE(BindXParam(kind));
  xparam::ModuleInterface* module = XParamModule(kind);
  ASSERT_NE(nullptr, module);
  // The second hold brings the count to two: the first release below leaves one and the module in
  // place, and the second reaches zero and unbinds.
  ASSERT_TRUE(BindXParam(kind));
  EXPECT_EQ(module, XParamModule(kind));  // shared, not remade
  ReleaseXParam(kind);
  EXPECT_EQ(module, XParamModule(kind));
  ReleaseXParam(kind);
  EXPECT_EQ(nullptr, XParamModule(kind));
  // A release without a hold changes nothing, and takes no later hold away.
  ReleaseXParam(kind);
  // If the surplus release had taken the count to minus one, this hold would only bring it back to
  // zero and no module would be there.
  ASSERT_TRUE(BindXParam(kind));
  EXPECT_NE(nullptr, XParamModule(kind));
  ReleaseXParam(kind);
  EXPECT_EQ(nullptr, XParamModule(kind));
}

TEST_P(XParamModuleTest, HoldersNeverSeeTheBindingGoWhileOthersComeAndGo) {
  const XParamBindingKind kind = GetParam();
  // The test's own hold spans the whole run, so the loop below moves the count between one and two
  // and never to zero.
  ASSERT_TRUE(BindXParam(kind));
  std::atomic<bool> stop{false};
  std::atomic<long> missing{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        xparam::ModuleInterface* module = XParamModule(kind);
        xparam::XParamNode* node = nullptr;
        // Creating a node shows that the binding still works, where a pointer check alone would
        // accept a stale module.
        if (!module || !module->CreateXParam(&node) || !node) {
          ++missing;
          continue;
        }
        node->Release();
      }
    });
  }
  for (int cycle = 0; cycle < 2000; ++cycle) {
    EXPECT_TRUE(BindXParam(kind));
    ReleaseXParam(kind);
  }
  stop = true;
  // Readers take no hold of their own and use locals by reference, so they must end before the
  // last release.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, missing.load());
  ReleaseXParam(kind);
  EXPECT_EQ(nullptr, XParamModule(kind));
}

TEST(XParamHoldsTest, TakesBothAndGivesThemBackWhenItGoes) {
  {
    oxcore::XParamHolds holds;
    ASSERT_TRUE(holds.Take());
    EXPECT_TRUE(holds.Take());  // taking twice holds once
    EXPECT_NE(nullptr, oxcore::PrimaryXParam());
    EXPECT_NE(nullptr, oxcore::DocumentXParam());
    holds.Release();
    EXPECT_EQ(nullptr, oxcore::PrimaryXParam());
    EXPECT_EQ(nullptr, oxcore::DocumentXParam());
    // Leaves the holds taken, so the checks after the block test the destructor and not Release.
    ASSERT_TRUE(holds.Take());
  }
  EXPECT_EQ(nullptr, oxcore::PrimaryXParam());
  EXPECT_EQ(nullptr, oxcore::DocumentXParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, XParamModuleTest,
                         ::testing::Values(XParamBindingKind::kPrimary, XParamBindingKind::kDocuments),
                         [](const ::testing::TestParamInfo<XParamBindingKind>& info) {
                           return info.param == XParamBindingKind::kPrimary ? "Primary" : "Documents";
                         });

}  // namespace
