#include "sync/erp_row.h"

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"

namespace adrelon {

namespace {

ErpValue ValueOf(const ErpField& field) {
    if (field.IsNull()) return {};
    switch (field.Type()) {
    case ErpFieldType::ftText: return field.AsString();
    case ErpFieldType::ftInteger: return field.AsLargeInt();
    case ErpFieldType::ftFloat: return field.AsFloat();
    case ErpFieldType::ftBinary: return field.AsBytes();
    }
    return {};
}

} // namespace

ErpRow ErpRow::FromQuery(const ErpQuery& query) {
    ErpRow row;
    for (int i = 0; i < query.FieldCount(); ++i) {
        const ErpField field = query.Fields(i);
        row.Add(field.Name(), field.Type(), ValueOf(field));
    }
    return row;
}

std::vector<ErpRow> ErpRow::AllRows(ErpQuery& query) {
    std::vector<ErpRow> rows;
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

ErpRow& ErpRow::Add(std::string name, ErpFieldType type, ErpValue value) {
    columns_.push_back({std::move(name), type});
    values_.push_back(std::move(value));
    return *this;
}

ErpField ErpRow::Field(std::string_view name) const {
    const int index = FindColumn(columns_, name);
    if (index < 0) throw ErpError(ErpErrorKind::ekUsage, "The ERP database has no column \"" + std::string(name) + "\".");
    return ErpField(columns_[static_cast<size_t>(index)], values_[static_cast<size_t>(index)]);
}

} // namespace adrelon
