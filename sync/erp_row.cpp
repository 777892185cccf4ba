/*
 * Copies query rows into ErpRow objects, which keep column descriptions and values in two parallel
 * vectors, and reads fields back by name. FromQuery copies the query's current row. AllRows walks
 * the whole result from First. Field finds a name with FindColumn and builds an ErpField over the
 * stored column and value.
 */
#include "sync/erp_row.h"

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"

namespace adrelon::sync {

namespace {

erp::ErpValue ValueOf(const erp::ErpField& field) {
    // NULL becomes an empty ErpValue, while the column still records the type.
    if (field.IsNull()) return {};
    switch (field.Type()) {
    case erp::ErpFieldType::Text: return field.AsString();
    case erp::ErpFieldType::Integer: return field.AsLargeInt();
    case erp::ErpFieldType::Float: return field.AsFloat();
    case erp::ErpFieldType::Binary: return field.AsBytes();
    }
    // Reached only for a type value outside the enum's cases.
    return {};
}

} // namespace

ErpRow ErpRow::FromQuery(const erp::ErpQuery& query) {
    ErpRow row;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const erp::ErpField field = query.Fields(i);
        row.Add(field.Name(), field.Type(), ValueOf(field));
    }
    return row;
}

std::vector<ErpRow> ErpRow::AllRows(erp::ErpQuery& query) {
    std::vector<ErpRow> rows;
    // The loop runs RecordCount times rather than testing for an end, so it relies on that count
    // matching the result.
    const int count = query.RecordCount();
    rows.reserve(static_cast<size_t>(count));
    if (count == 0) return rows;
    query.First();
    for (int i = 0; i < count; ++i) {
        rows.push_back(FromQuery(query));
        query.Next();
    }
    return rows;
}

ErpRow& ErpRow::Add(std::string name, erp::ErpFieldType type, erp::ErpValue value) {
    // Both vectors grow together, so the same index finds a column and its value.
    columns_.push_back({std::move(name), type});
    values_.push_back(std::move(value));
    return *this;
}

erp::ErpField ErpRow::Field(std::string_view name) const {
    // A negative index means no column matched. The first match wins.
    const int index = erp::FindColumn(columns_, name);
    if (index < 0)
        throw erp::ErpError(erp::ErpErrorKind::Usage, "The ERP database has no column \"" + std::string(name) + "\".");
    return erp::ErpField(columns_[static_cast<size_t>(index)], values_[static_cast<size_t>(index)]);
}

} // namespace adrelon::sync
