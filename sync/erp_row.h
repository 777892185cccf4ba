#pragma once
// A copy of rows of an ERP query result, readable after the query has moved on to the next
// statement. Fields are found by name as on the query: the first column of that name wins.

#include <string>
#include <string_view>
#include <vector>

#include "sync/erp/erp_field.h"

namespace adrelon::erp {
class ErpQuery;
} // namespace adrelon::erp

namespace adrelon::sync {

class ErpRow {
public:
    ErpRow() = default;
    // The query's current row.
    static ErpRow FromQuery(const erp::ErpQuery& query);
    // Every row of the query's result, from the first.
    static std::vector<ErpRow> AllRows(erp::ErpQuery& query);

    // Appends a column (for rows built by hand).
    ErpRow& Add(std::string name, erp::ErpFieldType type, erp::ErpValue value);
    // Shorthands: text (NULL when null is set), integer and float columns; std::nullopt-like
    // NULLs are added with Add(name, type, {}).
    ErpRow& Text(std::string name, std::string value) {
        return Add(std::move(name), erp::ErpFieldType::Text, std::move(value));
    }
    ErpRow& Int(std::string name, std::int64_t value) {
        return Add(std::move(name), erp::ErpFieldType::Integer, value);
    }
    ErpRow& Float(std::string name, double value) { return Add(std::move(name), erp::ErpFieldType::Float, value); }
    ErpRow& Null(std::string name, erp::ErpFieldType type = erp::ErpFieldType::Text) {
        return Add(std::move(name), type, {});
    }

    // The first field of that name (ASCII case ignored). Raises ErpError (Usage) when the
    // row has no such column.
    erp::ErpField Field(std::string_view name) const;
    // Field(name).AsString(): NULL gives "".
    std::string AsString(std::string_view name) const { return Field(name).AsString(); }
    // Field(name).AsInteger(): NULL gives 0.
    std::int32_t AsInteger(std::string_view name) const { return Field(name).AsInteger(); }
    double AsFloat(std::string_view name) const { return Field(name).AsFloat(); }

    int Count() const { return static_cast<int>(columns_.size()); }

private:
    std::vector<erp::ErpColumn> columns_;
    std::vector<erp::ErpValue> values_;
};

} // namespace adrelon::sync
