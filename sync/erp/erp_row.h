#pragma once
// A copy of rows of an ERP query result, readable after the query has moved on to the next
// statement. Fields are found by name as on the query: the first column of that name wins.
// The rows of one result share one column list.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/erp/erp_field.h"

namespace adrelon::erp {

class ErpQuery;

class ErpRow {
public:
    ErpRow() = default;
    // A row of values for the columns (shared with the other rows of its result).
    ErpRow(std::shared_ptr<const std::vector<ErpColumn>> columns, std::vector<ErpValue> values);
    // The query's current row.
    static ErpRow FromQuery(const ErpQuery& query);
    // Every row of the query's result, from the first; the query's result is left empty.
    static std::vector<ErpRow> AllRows(ErpQuery& query);

    // Appends a column (for rows built by hand).
    ErpRow& Add(std::string name, ErpFieldType type, ErpValue value);
    // Shorthands: text, integer and float columns; NULLs with Null.
    ErpRow& Text(std::string name, std::string value) {
        return Add(std::move(name), ErpFieldType::Text, std::move(value));
    }
    ErpRow& Int(std::string name, std::int64_t value) { return Add(std::move(name), ErpFieldType::Integer, value); }
    ErpRow& Float(std::string name, double value) { return Add(std::move(name), ErpFieldType::Float, value); }
    ErpRow& Null(std::string name, ErpFieldType type = ErpFieldType::Text) { return Add(std::move(name), type, {}); }

    // The first field of that name (ASCII case ignored). Raises ErpError (Usage) when the
    // row has no such column.
    ErpField Field(std::string_view name) const;
    // Field(name).AsString(): NULL gives "".
    std::string AsString(std::string_view name) const { return Field(name).AsString(); }
    // Field(name).AsInteger(): NULL gives 0.
    std::int32_t AsInteger(std::string_view name) const { return Field(name).AsInteger(); }
    double AsFloat(std::string_view name) const { return Field(name).AsFloat(); }

    // The field at a 0-based position; raises ErpError (Usage) past the last.
    ErpField At(int index) const;

    int Count() const { return static_cast<int>(values_.size()); }

private:
    std::shared_ptr<const std::vector<ErpColumn>> columns_;
    std::vector<ErpValue> values_;
};

} // namespace adrelon::erp
