/*
 * Keeps detached copies of query rows, and rows built by hand, as one value vector per row beside
 * a column list shared by reference; fields are found by name through FindColumn or by position,
 * and every lookup that fails throws a Usage ErpError instead of reading out of range.
 */
#include "sync/erp/erp_row.h"

#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"

namespace adrelon::erp {

ErpRow::ErpRow(std::shared_ptr<const std::vector<ErpColumn>> columns, std::vector<ErpValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {
    // Rejecting a null list here lets Field and At dereference columns_ once a lookup has
    // succeeded.
    if (!columns_ || columns_->size() != values_.size())
        throw ErpError(ErpErrorKind::Usage, "A row needs one value per column.");
}

ErpRow ErpRow::FromQuery(const ErpQuery& query) {
    auto columns = std::make_shared<const std::vector<ErpColumn>>(query.Columns());
    return ErpRow(std::move(columns), query.CurrentValues());
}

std::vector<ErpRow> ErpRow::AllRows(ErpQuery& query) {
    std::vector<ErpRow> rows;
    // The columns are copied before TakeRows empties the query, and every returned row points at
    // this one list.
    auto columns = std::make_shared<const std::vector<ErpColumn>>(query.Columns());
    std::vector<std::vector<ErpValue>> values = query.TakeRows();
    rows.reserve(values.size());
    for (auto& row : values) rows.emplace_back(columns, std::move(row));
    return rows;
}

ErpRow& ErpRow::Add(std::string name, ErpFieldType type, ErpValue value) {
    // Copying the list before appending leaves other rows that share the old list unchanged; a row
    // with no list starts a new one.
    auto columns =
        columns_ ? std::make_shared<std::vector<ErpColumn>>(*columns_) : std::make_shared<std::vector<ErpColumn>>();
    columns->push_back({std::move(name), type});
    columns_ = std::move(columns);
    values_.push_back(std::move(value));
    return *this;
}

ErpField ErpRow::Field(std::string_view name) const {
    const int index = columns_ ? FindColumn(*columns_, name) : -1;
    if (index < 0) throw ErpError(ErpErrorKind::Usage, "The ERP database has no column \"" + std::string(name) + "\".");
    return ErpField((*columns_)[static_cast<size_t>(index)], values_[static_cast<size_t>(index)]);
}

ErpField ErpRow::At(int index) const {
    if (index < 0 || index >= Count())
        throw ErpError(ErpErrorKind::Usage, "The row has no field number " + std::to_string(index) + ".");
    return ErpField((*columns_)[static_cast<size_t>(index)], values_[static_cast<size_t>(index)]);
}

} // namespace adrelon::erp
