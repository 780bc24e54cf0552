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
// In a list of records held by reference the JSON columns are decoded once
// every row is read, on several processors when they hold much text; their
// failures are then reported in row order. A JSONColumnReader set on the
// statement may take such a column's text in place of the field's setter.
//
// Thread-safety: runs on one instance, which belongs to one thread; the
// setters of JSON fields, and a JSONColumnReader, may run for different
// records at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reflect/dynamic.h"
#include "sql/rows.h"
#include "sql/value.h"

namespace norq::velmar {

class DB;

// Offered each non-empty JSON column of a list of records held by
// reference before the field's setter decodes it: the record, the column's
// name and its text. True when it took the text; the field then stays as
// the row left it and no failure is reported for the column. Called on
// several threads at once for different records.
using JSONColumnReader =
    std::function<bool(void* record, std::string_view column, std::string_view text)>;

// The statement setting (DB::Set) that holds a listing's JSONColumnReader.
inline constexpr std::string_view kJSONColumnReaderSetting = "velmar:json_column_reader";

// Reads rows into db's statement destination; initialized says that rows
// is already on its first row. Sets RowsAffected and records failures.
void Scan(sql::Rows& rows, DB& db, bool initialized);

// The map entry of each column of the current row: NULL gives nil, bytes
// give text, every other value its own kind.
void scanIntoMap(reflect::Dynamic::Object& mapValue, const std::vector<sql::Value>& values,
                 const std::vector<std::string>& columns);

}  // namespace norq::velmar
