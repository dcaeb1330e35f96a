// The App Paths key changed by another process while the store lists it, and between
// listing a command and picking it.
#include <gtest/gtest.h>

#include <set>

#include "robust_support.h"
#include "ui/ansi_commands.h"
#include "tests/scratch_key.h"

using namespace testing_support;

namespace {

std::string Command(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "cmd%05d.exe", i);
  return buf;
}

TEST(Concurrency, ListingWhileAnotherProcessAddsAndDeletesGivesOneEntryPerIndex) {
  ScratchKey scratch;
  constexpr int kCommands = 10000;
  ASSERT_EQ(CreateRaw(scratch.root(), ListPath()), ERROR_SUCCESS);
  HKEY list;
  ASSERT_EQ(RegOpenKeyExA(scratch.root(), ListPath().c_str(), 0, KEY_ALL_ACCESS, &list), ERROR_SUCCESS);
  std::set<std::string> allowed;
  for (int i = 0; i < kCommands; ++i) {
    ASSERT_EQ(CreateRaw(list, Command(i)), ERROR_SUCCESS);
    allowed.insert(Command(i));
  }
  RegCloseKey(list);
  const auto fixed = SubkeysRaw(scratch.root(), ListPath());
  ASSERT_EQ(fixed.size(), std::size_t(kCommands));
  for (int i = 0; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "!churn-%02d", i);
    allowed.insert(name);
  }
  const std::string exportName = "HKEY_CURRENT_USER\\" + scratch.path() + "\\" + ListPath();
  const auto before = robust::Export(exportName);
  ASSERT_TRUE(before.ok);

  robust::Churn churn;
  ASSERT_TRUE(churn.Start(scratch.path() + "\\" + ListPath()));

  // Several listings while the keys shift; each must hold one entry per index it saw. A
  // listing counts only when the other process finished a cycle while it ran. On a loaded
  // host the other process may get no time for a while: list until three overlapped, bounded
  // by time (well inside the helper's own limit), not by a count of tries.
  std::vector<std::vector<std::string>> listings;
  const DWORD started = GetTickCount();
  while (listings.size() < 3 && GetTickCount() - started < 180000) {
    vcl::TStringList items;
    const LONG before = churn.Cycles();
    ansi::ListCommands(items, scratch.root());
    if (churn.Cycles() > before) listings.push_back(items.Items());
  }
  const DWORD cycles = churn.Stop();
  ASSERT_GT(cycles, 0u) << "the helper failed";
  ASSERT_EQ(listings.size(), 3u) << "too few listings overlapped a churn cycle";

  for (const auto& items : listings) {
    EXPECT_GE(items.size(), std::size_t(kCommands));
    EXPECT_LE(items.size(), std::size_t(kCommands + 50));
    for (const auto& name : items)
      EXPECT_TRUE(name.empty() || allowed.count(name)) << "unexpected entry '" << name << "'";
  }
  // Once the other process is done, the listing is whole and nothing was lost.
  vcl::TStringList after;
  ansi::ListCommands(after, scratch.root());
  EXPECT_EQ(after.Items(), fixed);
  const auto snap = robust::Export(exportName);
  ASSERT_TRUE(snap.ok);
  const auto diff = robust::Compare(before, snap);
  EXPECT_EQ(diff, robust::Diff{}) << robust::Describe(diff);
}

TEST(Concurrency, ACommandDeletedBetweenListingAndPickingReadsEmptyAndStaysGone) {
  ScratchKey scratch;
  ASSERT_EQ(SetRaw(scratch.root(), ItemPath("gone.EXE"), "", REG_SZ, "C:\\g.exe", 9), ERROR_SUCCESS);
  ASSERT_EQ(SetRaw(scratch.root(), ItemPath("stays.EXE"), "", REG_SZ, "C:\\s.exe", 9), ERROR_SUCCESS);
  vcl::TStringList items;
  ansi::ListCommands(items, scratch.root());
  ASSERT_EQ(items.Items(), (std::vector<std::string>{"gone.EXE", "stays.EXE"}));
  const std::string exportName = "HKEY_CURRENT_USER\\" + scratch.path() + "\\" + ListPath();
  const auto before = robust::Export(exportName);
  ASSERT_TRUE(before.ok);
  // Another program removes it now.
  ASSERT_EQ(RegDeleteKeyA(scratch.root(), ItemPath("gone.EXE").c_str()), ERROR_SUCCESS);
  EXPECT_EQ(ansi::ReadCommandPath(items.Get(0), scratch.root()), "");
  const auto after = robust::Export(exportName);
  ASSERT_TRUE(after.ok);
  // Reading does not bring it back; the other command is untouched.
  const auto diff = robust::Compare(before, after);
  EXPECT_EQ(diff, (robust::Diff{{}, {robust::Section("gone.EXE"), robust::DefaultLine("gone.EXE", "C:\\g.exe")}}))
      << robust::Describe(diff);
}

}  // namespace
