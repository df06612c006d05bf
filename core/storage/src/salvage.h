// Salvage of a damaged state database that opening has moved aside.
#pragma once

#include <string>

#include "kv/storage/sqlite.h"
#include "kv/storage/state_db.h"

namespace kv::storage {

// Copies every row that still reads from the database file at
// `damaged_path` (opened read-only) into the same tables of `into`, keeping
// row ids, in one transaction. Rows the new database refuses are skipped.
// Never throws; a file that does not open yields an empty report.
SalvageReport salvage_rows(sql::Connection& into, const std::string& damaged_path);

}  // namespace kv::storage
