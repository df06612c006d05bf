#include "kv/providers/workspaces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list_providers_support.h"

namespace kv::providers {
namespace {

using namespace testing;

const std::string kHome = "/home/ann";

WorkspaceRecord project(std::string id, std::string name, std::int64_t last_opened,
                        std::string path = "/home/ann/code/x", std::string ide = "Code",
                        std::string ide_path = "/usr/share/code") {
  return WorkspaceRecord{std::move(id), std::move(name), std::move(path), std::move(ide), "org.example.code",
                         std::move(ide_path), last_opened};
}

std::vector<std::string> snapshot_ids(const WorkspaceProvider& p) {
  std::vector<std::string> v;
  for (const auto& e : *p.snapshot()) v.push_back(e.record.id);
  return v;
}

TEST(WorkspaceProvider, SortsNewestFirstThenByNameBytesStably) {
  WorkspaceProvider p(kHome);
  p.replace_workspaces({project("b", "b", 300), project("c", "c", 100), project("a", "a", 300)});
  EXPECT_EQ(snapshot_ids(p), (std::vector<std::string>{"a", "b", "c"}));

  p.replace_workspaces({project("long", "abc", 5), project("Z", "Z", 5), project("dup2", "ab", 5),
                        project("short", "ab", 5)});
  // "Z" sorts before "a" by bytes; "ab" before "abc"; equal keys keep their order.
  EXPECT_EQ(snapshot_ids(p), (std::vector<std::string>{"Z", "dup2", "short", "long"}));
}

TEST(WorkspaceProvider, EmptyQueryListsFortyOnlyInWorkspaceScope) {
  std::vector<WorkspaceRecord> records;
  for (int i = 0; i < 50; ++i) records.push_back(project("p" + std::to_string(i), "n", 1000 - i));
  WorkspaceProvider p(kHome);
  p.replace_workspaces(records);
  const auto hits = run(p, make_ctx(" ", SearchScope::Workspace));
  ASSERT_EQ(hits.size(), 40u);
  std::vector<double> expected;
  for (int i = 0; i < 40; ++i) expected.push_back(500.0 - 4.0 * i);
  EXPECT_EQ(raws(hits), expected);
  EXPECT_EQ(expected.back(), 344.0);
  EXPECT_EQ(hits[0].hit.id, "p0");
  EXPECT_TRUE(run(p, make_ctx("", SearchScope::Default)).empty());
}

TEST(WorkspaceProvider, BonusByIndexAndScope) {
  std::vector<WorkspaceRecord> records;
  for (int i = 0; i < 61; ++i) records.push_back(project("p" + std::to_string(i), "misc " + std::to_string(i), 1000 - i));
  records[0].name = "orchid";
  records[60].name = "orchid";
  WorkspaceProvider p(kHome);
  p.replace_workspaces(records);

  struct Case {
    SearchScope scope;
    double first, last;
  };
  for (const Case& c : {Case{SearchScope::Default, 9.0, -15.0}, Case{SearchScope::Workspace, 24.0, 0.0}}) {
    const auto hits = run(p, make_ctx("orchid", c.scope));
    ASSERT_EQ(ids(hits), (std::vector<std::string>{"p0", "p60"}));
    EXPECT_DOUBLE_EQ(hits[0].hit.debug_score->file_meta, c.first);
    EXPECT_DOUBLE_EQ(hits[1].hit.debug_score->file_meta, c.last);
  }
  EXPECT_TRUE(run(p, make_ctx("o", SearchScope::Default)).empty());
  EXPECT_FALSE(run(p, make_ctx("o", SearchScope::Workspace)).empty());
}

TEST(WorkspaceProvider, EditorNameMatchesThroughSecondTextInScopeAndSearchTextOtherwise) {
  WorkspaceProvider p(kHome);
  p.replace_workspaces({project("a", "alpha", 2, "/srv/alpha", "Zed", "")});
  const auto scoped = run(p, make_ctx("zed", SearchScope::Workspace));
  ASSERT_EQ(ids(scoped), std::vector<std::string>{"a"});
  const auto deflt = run(p, make_ctx("zed", SearchScope::Default));
  ASSERT_EQ(ids(deflt), std::vector<std::string>{"a"});
  // The second text is worth more than the third.
  EXPECT_GT(scoped[0].hit.debug_score->match_raw * scoped[0].hit.debug_score->field_weight,
            deflt[0].hit.debug_score->match_raw * deflt[0].hit.debug_score->field_weight);
}

TEST(WorkspaceProvider, CapsAtSixByDefaultAndFiftyInScope) {
  std::vector<WorkspaceRecord> records;
  for (int i = 0; i < 60; ++i) records.push_back(project("p" + std::to_string(i), "lantern", 100));
  records[30].name = "lantern!";  // weaker match, still a match
  WorkspaceProvider p(kHome);
  p.replace_workspaces(records);
  EXPECT_EQ(run(p, make_ctx("lantern", SearchScope::Default)).size(), 6u);
  const auto hits = run(p, make_ctx("lantern", SearchScope::Workspace));
  ASSERT_EQ(hits.size(), 50u);
  for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
}

TEST(WorkspaceProvider, HitSubtitleIconAndTarget) {
  WorkspaceProvider p(kHome);
  p.replace_workspaces({project("a", "app", 2, "/home/ann/code/app", "VS Code", "/usr/share/code"),
                        project("b", "blog", 1, "/home/annabel/blog", "Zed", "")});
  for (bool en : {true, false}) {
    const auto hits = run(p, make_ctx("", SearchScope::Workspace, en));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].hit.kind, HitKind::IdeProject);
    EXPECT_EQ(hits[0].hit.title, "app");
    EXPECT_EQ(hits[0].hit.subtitle, "VS Code · ~/code/app");
    EXPECT_EQ(hits[0].hit.icon_key, IconKey::app_bundle("/usr/share/code"));
    EXPECT_EQ(hits[0].hit.primary_target, "/usr/share/code|/home/ann/code/app");
    EXPECT_EQ(hits[1].hit.subtitle, "Zed · /home/annabel/blog");
    EXPECT_EQ(hits[1].hit.icon_key, IconKey::sf_symbol("folder.badge.gearshape"));
    EXPECT_EQ(hits[1].hit.primary_target, "|/home/annabel/blog");
    EXPECT_FALSE(hits[0].hit.is_running);
  }
}

}  // namespace
}  // namespace kv::providers
