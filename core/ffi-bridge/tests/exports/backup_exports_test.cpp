// Backup export and import as the front end drives them: through the shared
// library's C functions, with hand-built argument bytes and hand-read results.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../wire_bytes.h"
#include "kelvane_core_ffi.h"
#include "kv/testing/temp_dir.h"

using namespace kelvane_abi;
using wire::Bytes;

namespace {

void free_handle(std::uint64_t) {}
void ignore_delivery(std::uint64_t, FfiBuffer value, void*, FfiCallStatus*) {
  FfiCallStatus st{};
  ffi_kelvane_core_buffer_free(value, &st);
}
const SearchCallbackTable kQuietTable{ignore_delivery, ignore_delivery, ignore_delivery, ignore_delivery,
                                      free_handle};

FfiBuffer buf(std::string_view s) {
  FfiCallStatus st{};
  FfiBuffer b = ffi_kelvane_core_buffer_from_bytes(
      FfiBytes{static_cast<int32_t>(s.size()), reinterpret_cast<const std::uint8_t*>(s.data())}, &st);
  EXPECT_EQ(st.code, 0);
  return b;
}
FfiBuffer buf(const Bytes& b) {
  return buf(std::string_view(reinterpret_cast<const char*>(b.v.data()), b.v.size()));
}

std::string take(FfiBuffer b) {
  std::string out(reinterpret_cast<const char*>(b.data), b.len);
  FfiCallStatus st{};
  ffi_kelvane_core_buffer_free(b, &st);
  return out;
}

// Reads the big-endian byte form of a result.
struct Reader {
  std::string bytes;
  std::size_t at = 0;
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes.at(at++));
    return v;
  }
  std::int64_t i64() {
    const std::uint64_t hi = u32();
    return static_cast<std::int64_t>(hi << 32 | u32());
  }
  std::string str() {
    const std::uint32_t n = u32();
    std::string s = bytes.substr(at, n);
    at += n;
    return s;
  }
  bool done() const { return at == bytes.size(); }
};

struct Status {
  FfiCallStatus raw{0, {0, 0, nullptr}};
  FfiCallStatus* operator&() { return &raw; }
  std::string engine_error() {  // code 1: the FfiEngineError's message
    Reader r{take(raw.error_buf)};
    raw.error_buf = {0, 0, nullptr};
    r.u32();
    return r.str();
  }
};

class BackupExportsTest : public testing::Test {
 protected:
  void SetUp() override {
    kelvane_core_fn_init_callback_vtable_searchcallback(&kQuietTable);
    open_engine();
  }
  void TearDown() override { close_engine(); }

  void open_engine() {
    Status st;
    engine_ = kelvane_core_fn_constructor_searchengine_new(buf(Bytes().str(root_ + "/data").str("en_US")), 7, &st);
    ASSERT_EQ(st.raw.code, 0);
  }
  // Releasing lets the database writer finish what was queued.
  void close_engine() {
    if (engine_ == nullptr) return;
    Status st;
    kelvane_core_fn_free_searchengine(engine_, &st);
    engine_ = nullptr;
  }
  void reopen() {
    close_engine();
    open_engine();
  }
  KelvaneEngineHandle use() {
    Status st;
    return kelvane_core_fn_clone_searchengine(engine_, &st);
  }

  std::vector<std::pair<std::string, std::string>> aliases() {
    Status st;
    Reader r{take(kelvane_core_fn_method_searchengine_list_aliases(use(), &st))};
    EXPECT_EQ(st.raw.code, 0);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::uint32_t n = r.u32(); n > 0; --n) {
      std::string a = r.str();
      out.emplace_back(a, r.str());
    }
    EXPECT_TRUE(r.done());
    return out;
  }
  // id -> content
  std::vector<std::pair<std::string, std::string>> snippets() {
    Status st;
    Reader r{take(kelvane_core_fn_method_searchengine_list_snippets(use(), &st))};
    EXPECT_EQ(st.raw.code, 0);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::uint32_t n = r.u32(); n > 0; --n) {
      std::string id = r.str();
      r.str();  // keyword
      r.str();  // title
      std::string content = r.str();
      r.i64();  // updated_at
      out.emplace_back(id, content);
    }
    EXPECT_TRUE(r.done());
    return out;
  }
  std::string export_backup() {
    Status st;
    std::string json = take(kelvane_core_fn_method_searchengine_export_backup_json(use(), &st));
    EXPECT_EQ(st.raw.code, 0);
    return json;
  }

  kv::test_support::TempDir tmp_{"kv-backup-exports"};
  std::string root_ = tmp_.path();
  kv::test_support::ScopedEnv home_{"HOME", root_.c_str()};
  KelvaneEngineHandle engine_ = nullptr;
};

bool has(const std::vector<std::pair<std::string, std::string>>& list, const std::string& key) {
  for (const auto& [k, v] : list)
    if (k == key) return true;
  return false;
}

TEST_F(BackupExportsTest, ExportThenImportRestoresTheUsersData) {
  Status st;
  kelvane_core_fn_method_searchengine_set_alias(use(), buf("gi"), buf("app:org.gimp"), &st);
  kelvane_core_fn_method_searchengine_upsert_snippet(use(), buf(";Sig"), buf("Sig"), buf("Regards"), &st);
  reopen();
  const std::string backup = export_backup();
  ASSERT_NE(backup.find("Regards"), std::string::npos);

  kelvane_core_fn_method_searchengine_delete_alias(use(), buf("gi"), &st);
  kelvane_core_fn_method_searchengine_set_alias(use(), buf("zz"), buf("app:z"), &st);
  kelvane_core_fn_method_searchengine_delete_snippet(use(), buf("snip:sig"), &st);
  reopen();
  ASSERT_EQ(aliases(), (std::vector<std::pair<std::string, std::string>>{{"zz", "app:z"}}));
  ASSERT_FALSE(has(snippets(), "snip:sig"));

  Status import;
  const std::string prefs = take(kelvane_core_fn_method_searchengine_import_backup_json(use(), buf(backup), &import));
  ASSERT_EQ(import.raw.code, 0);
  EXPECT_FALSE(prefs.empty());
  // The lists answer from the engine's snapshots, refreshed by the import itself.
  EXPECT_EQ(aliases(), (std::vector<std::pair<std::string, std::string>>{{"gi", "app:org.gimp"}}));
  const auto restored = snippets();
  ASSERT_TRUE(has(restored, "snip:sig"));
  for (const auto& [id, content] : restored) {
    if (id == "snip:sig") {
      EXPECT_EQ(content, "Regards");
    }
  }

  // And they are in the database, not only in memory.
  reopen();
  EXPECT_EQ(aliases(), (std::vector<std::pair<std::string, std::string>>{{"gi", "app:org.gimp"}}));
}

TEST_F(BackupExportsTest, ARejectedImportReportsAndChangesNothing) {
  Status st;
  kelvane_core_fn_method_searchengine_set_alias(use(), buf("keep"), buf("app:k"), &st);
  reopen();
  const std::string before = export_backup();

  Status import;
  FfiBuffer result = kelvane_core_fn_method_searchengine_import_backup_json(
      use(), buf(R"({"backup_version": 9, "aliases": []})"), &import);
  take(result);
  ASSERT_EQ(import.raw.code, 1);
  EXPECT_EQ(import.engine_error().rfind("Invalid input: ", 0), 0u);
  EXPECT_EQ(aliases(), (std::vector<std::pair<std::string, std::string>>{{"keep", "app:k"}}));

  // Same document apart from its time stamp.
  auto without_stamp = [](std::string s) {
    const auto at = s.find("\"exported_at\"");
    if (at != std::string::npos) s.erase(at, s.find_first_of(",}", at) - at);
    return s;
  };
  EXPECT_EQ(without_stamp(export_backup()), without_stamp(before));
}

}  // namespace
