// The row scanner: reads the rows of a result set into the statement's
// destination (a map, a list of maps, a plain value, a record, a list of
// records or of plain values), and the holders of map destinations.
//
// Columns are matched to readable fields by column name, then field name,
// and through relationship names ("rel__column"); "raw_json" columns are
// read as bytes and decoded by the field's setter. A setter that fails is
// not passed over in silence: the scanner logs a warning naming the table,
// the column and the row's primary key, and records the error on the
// handle, so a corrupt JSON column is never served as an empty value.
// In a list of records held by reference the JSON columns of each row are
// decoded once the row is read, on other processors when the rows hold
// much text; their failures are reported in row order once every row is. A JSONColumnReader set on
// the statement may take such a column's text in place of the field's setter.
//
// Thread-safety: runs on one instance, which belongs to one thread; the
// setters of JSON fields, and a JSONColumnReader, may run for different
// records at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "reflect/dynamic.h"
#include "sql/rows.h"
#include "sql/value.h"

namespace norq::velmar {

class DB;

// Offered each non-empty JSON column of a list of records held by
// reference before the field's setter decodes it: the record, the column's
// name and its text. True when it took the text; the field then stays as
// the row left it and no failure is reported for the column. Called on
// several threads at once for different records; for one record, once
// every other column of its row is in it, the JSON columns one after the
// other in column order.
using JSONColumnReader =
    std::function<bool(void* record, std::string_view column, std::string_view text)>;

// The statement setting (DB::Set) that holds a listing's JSONColumnReader.
inline constexpr std::string_view kJSONColumnReaderSetting = "velmar:json_column_reader";

// Reads rows into db's statement destination; initialized says that rows
// is already on its first row. Sets RowsAffected and records failures.
void Scan(sql::Rows& rows, DB& db, bool initialized);

// Runs a query of the statement's rows with the context given, its rows
// into *rows.
using RowsQuery = std::function<base::Error(const base::Context& ctx, sql::Rows* rows)>;

// Runs query and reads its rows as Scan does, recording its failure on db.
// A list of records held by reference takes the rows as the driver reads
// them (see sql::driver::RowSink), so that their JSON columns are decoded
// while later rows still arrive; a query that fails after some rows then
// leaves those rows in the list, beside its error.
void QueryAndScan(DB& db, const RowsQuery& query);

// The map entry of each column of the current row: NULL gives nil, bytes
// give text, every other value its own kind.
void scanIntoMap(reflect::Dynamic::Object& mapValue, const std::vector<sql::Value>& values,
                 const std::vector<std::string>& columns);

}  // namespace norq::velmar
