#include "rpc/vyn_rpcitem.h"

#include <charconv>
#include <limits>

#include "common/vyn_text.h"
#include "rpc/vyn_rpcbinary.h"
#include "rpc/vyn_rpcjson.h"
#include "rpc/vyn_rpcxml.h"

namespace vyn {

namespace {

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

[[noreturn]] void RaiseBounds(const TVynRpcField& field, const TVynRpcItem& item, int64_t lo, int64_t hi,
                              int64_t value) {
    throw EVynError("Invalid value for property " + Quoted(field.name) + " in object " + Quoted(item.ClassName()) +
                    ": Does not fit bounds " + std::to_string(lo) + " - " + std::to_string(hi) + ", value is " +
                    std::to_string(value) + ".");
}

[[noreturn]] void RaiseWrongKind(const TVynRpcField& field, const TVynRpcItem& item, const char* access) {
    throw EVynError(std::string("Field ") + Quoted(field.name) + " of " + Quoted(item.ClassName()) + " is of kind " +
                    KindName(field.kind) + " and has no " + access + " value.");
}

bool IsOrdinalKind(TVynRpcKind k) {
    return k == TVynRpcKind::Integer || k == TVynRpcKind::Int64 || k == TVynRpcKind::Boolean ||
           k == TVynRpcKind::Enumeration || k == TVynRpcKind::Set;
}

bool IsFloatKind(TVynRpcKind k) {
    return k == TVynRpcKind::Double || k == TVynRpcKind::DateTime;
}

bool IsTextKind(TVynRpcKind k) {
    return k == TVynRpcKind::String || k == TVynRpcKind::Binary;
}

} // namespace

const char* KindName(TVynRpcKind kind) {
    switch (kind) {
    case TVynRpcKind::Integer: return "Integer";
    case TVynRpcKind::Int64: return "Int64";
    case TVynRpcKind::Boolean: return "Boolean";
    case TVynRpcKind::Enumeration: return "Enumeration";
    case TVynRpcKind::Set: return "Set";
    case TVynRpcKind::Double: return "Double";
    case TVynRpcKind::DateTime: return "DateTime";
    case TVynRpcKind::String: return "String";
    case TVynRpcKind::Binary: return "Binary";
    case TVynRpcKind::Record: return "Record";
    case TVynRpcKind::Array: return "Array";
    }
    return "unknown";
}

// ---- TVynRpcClass ----

bool TVynRpcClass::InheritsFrom(const TVynRpcClass& other) const {
    for (const TVynRpcClass* c = this; c; c = c->parent)
        if (c == &other) return true;
    return false;
}

const TVynRpcField* TVynRpcClass::FindField(std::string_view fieldName) const {
    for (const TVynRpcField& f : fields)
        if (SameText(f.name, fieldName)) return &f;
    return nullptr;
}

// ---- TVynRpcObjectBase ----

TVynRpcObjectBase::~TVynRpcObjectBase() {
    Reset();
}

void TVynRpcObjectBase::Reset() {
    if (owned_) delete item_;
    item_ = nullptr;
    owned_ = false;
}

void TVynRpcObjectBase::OwnItem(std::unique_ptr<TVynRpcItem> item) {
    Reset();
    item_ = item.release();
    owned_ = item_ != nullptr;
}

void TVynRpcObjectBase::BorrowItem(TVynRpcItem* item) {
    Reset();
    item_ = item;
    owned_ = false;
}

std::unique_ptr<TVynRpcItem> TVynRpcObjectBase::DetachItem() {
    std::unique_ptr<TVynRpcItem> result;
    if (owned_) result.reset(item_);
    item_ = nullptr;
    owned_ = false;
    return result;
}

// ---- TVynRpcItem ----

const TVynRpcClass& TVynRpcItem::StaticClass() {
    static const TVynRpcClass info{"TVynRpcItem", nullptr, {}, nullptr};
    return info;
}

bool TVynRpcItem::IsIncoming(const TVynRpcField&) const {
    return true;
}

bool TVynRpcItem::IsOutgoing(const TVynRpcField&) const {
    return true;
}

void TVynRpcItem::InitFields() {
    const TVynRpcClass& own = RpcClass();
    for (const TVynRpcField& f : own.fields) {
        if (!f.IsObject() || !IsIncoming(f)) continue;
        const TVynRpcClass& declared = f.declaredClass();
        if (declared.InheritsFrom(own))
            throw EVynError(Quoted(own.name) + " recursivly uses it's own type as published property (not allowed).");
        TVynRpcObjectBase& slot = f.object(*this);
        if (!slot.Get()) slot.OwnItem(declared.create());
    }
}

int64_t TVynRpcItem::GetOrdinal(const TVynRpcField& field) const {
    if (!IsOrdinalKind(field.kind)) RaiseWrongKind(field, *this, "ordinal");
    return field.getOrdinal(*this);
}

void TVynRpcItem::SetOrdinal(const TVynRpcField& field, int64_t value) {
    switch (field.kind) {
    case TVynRpcKind::Integer:
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            RaiseBounds(field, *this, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
        break;
    case TVynRpcKind::Boolean:
    case TVynRpcKind::Enumeration:
        if (value < field.minValue || value > field.maxValue) RaiseBounds(field, *this, field.minValue, field.maxValue, value);
        break;
    case TVynRpcKind::Set:
        // A mask of 32 bits, whether the peer wrote it signed or unsigned.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
            RaiseBounds(field, *this, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), value);
        value = static_cast<int64_t>(static_cast<uint32_t>(value));
        break;
    case TVynRpcKind::Int64: break;
    default: RaiseWrongKind(field, *this, "ordinal");
    }
    field.setOrdinal(*this, value);
}

double TVynRpcItem::GetFloat(const TVynRpcField& field) const {
    if (!IsFloatKind(field.kind)) RaiseWrongKind(field, *this, "floating point");
    return field.getFloat(*this);
}

void TVynRpcItem::SetFloat(const TVynRpcField& field, double value) {
    if (!IsFloatKind(field.kind)) RaiseWrongKind(field, *this, "floating point");
    field.setFloat(*this, value);
}

const std::string& TVynRpcItem::GetText(const TVynRpcField& field) const {
    if (!IsTextKind(field.kind)) RaiseWrongKind(field, *this, "text");
    // The accessor only forms a reference; nothing is written through it here.
    return field.text(const_cast<TVynRpcItem&>(*this));
}

void TVynRpcItem::SetText(const TVynRpcField& field, std::string value) {
    if (!IsTextKind(field.kind)) RaiseWrongKind(field, *this, "text");
    field.text(*this) = std::move(value);
}

TVynRpcItem* TVynRpcItem::GetObject(const TVynRpcField& field) const {
    if (!field.IsObject()) RaiseWrongKind(field, *this, "object");
    return field.object(const_cast<TVynRpcItem&>(*this)).Get();
}

TVynRpcObjectBase& TVynRpcItem::ObjectSlot(const TVynRpcField& field) {
    if (!field.IsObject()) RaiseWrongKind(field, *this, "object");
    return field.object(*this);
}

void TVynRpcItem::SetObject(const TVynRpcField& field, std::unique_ptr<TVynRpcItem> object) {
    TVynRpcObjectBase& slot = ObjectSlot(field);
    if (object && !object->RpcClass().InheritsFrom(field.declaredClass()))
        throw EVynError("An object of class " + Quoted(object->ClassName()) + " cannot be put into property " +
                        Quoted(field.name) + " of " + Quoted(ClassName()) + ".");
    slot.OwnItem(std::move(object));
}

bool TVynRpcItem::IsInitial(const TVynRpcField& field) const {
    if (IsOrdinalKind(field.kind)) return GetOrdinal(field) == 0;
    if (IsFloatKind(field.kind)) return GetFloat(field) == 0.0;
    if (IsTextKind(field.kind)) return GetText(field).empty();
    return false;
}

void TVynRpcItem::Assign(const TVynRpcItem& source) {
    std::span<const TVynRpcField> mine = Fields();
    std::span<const TVynRpcField> theirs = source.Fields();
    if (mine.size() != theirs.size()) throw EVynError("The property count of the source class does not match.");
    for (size_t i = 0; i < mine.size(); ++i) {
        const TVynRpcField& t = mine[i];
        const TVynRpcField& s = theirs[i];
        if (t.kind != s.kind)
            throw EVynError("Type mismatch for property " + Quoted(t.name) + " in " + Quoted(ClassName()) + ".");
        if (IsOrdinalKind(t.kind)) {
            SetOrdinal(t, source.GetOrdinal(s));
        } else if (IsFloatKind(t.kind)) {
            SetFloat(t, source.GetFloat(s));
        } else if (IsTextKind(t.kind)) {
            SetText(t, source.GetText(s));
        } else {
            const TVynRpcItem* from = source.GetObject(s);
            TVynRpcObjectBase& slot = ObjectSlot(t);
            const TVynRpcClass& declared = t.declaredClass();
            if (!from) {
                slot.Reset();
                continue;
            }
            if (TVynRpcItem* to = slot.Get()) {
                if (!to->RpcClass().InheritsFrom(declared))
                    throw EVynError("Type mismatch for property in " + Quoted(ClassName()) + ".");
                to->Assign(*from);
            } else {
                std::unique_ptr<TVynRpcItem> fresh = declared.create();
                fresh->Assign(*from);
                slot.OwnItem(std::move(fresh));
            }
        }
    }
}

void TVynRpcItem::ClearScalar(const TVynRpcField& field) {
    if (IsOrdinalKind(field.kind)) field.setOrdinal(*this, 0);
    else if (IsFloatKind(field.kind)) field.setFloat(*this, 0.0);
    else if (IsTextKind(field.kind)) field.text(*this).clear();
}

const TVynRpcItem* TVynRpcItem::ObjectToSave(const TVynRpcField& field) const {
    const TVynRpcItem* object = GetObject(field);
    if (object && object->Family() == TVynRpcFamily::Array && static_cast<const TVynRpcArray*>(object)->Count() == 0)
        return nullptr;
    return object;
}

void TVynRpcItem::Clear() {
    for (const TVynRpcField& f : Fields()) {
        if (!f.IsObject()) {
            ClearScalar(f);
        } else {
            TVynRpcObjectBase& slot = f.object(*this);
            if (slot.Owned())
                slot.Get()->Clear();
            else
                slot.Reset();  // never clear an object the caller lent us
        }
    }
}

bool TVynRpcItem::Equals(const TVynRpcItem& other) const {
    if (&RpcClass() != &other.RpcClass()) return false;
    for (const TVynRpcField& f : Fields()) {
        if (IsOrdinalKind(f.kind)) {
            if (GetOrdinal(f) != other.GetOrdinal(f)) return false;
        } else if (IsFloatKind(f.kind)) {
            if (GetFloat(f) != other.GetFloat(f)) return false;
        } else if (IsTextKind(f.kind)) {
            if (GetText(f) != other.GetText(f)) return false;
        } else {
            const TVynRpcItem* a = GetObject(f);
            const TVynRpcItem* b = other.GetObject(f);
            if (!a || !b) {
                if (a != b) return false;
            } else if (!a->Equals(*b)) {
                return false;
            }
        }
    }
    return true;
}

std::string TVynRpcItem::SaveTo(TVynRpcFormat format) const {
    switch (format) {
    case TVynRpcFormat::rfJsonRpc: return JsonSave(*this);
    case TVynRpcFormat::rfBinary: return BinarySave(*this);
    case TVynRpcFormat::rfXmlRpc: return XmlSave(*this);
    }
    throw EVynError("Unknown record encoding " + std::to_string(static_cast<int>(format)) + ".");
}

size_t TVynRpcItem::LoadFrom(TVynRpcFormat format, std::string_view data, size_t position) {
    switch (format) {
    case TVynRpcFormat::rfJsonRpc: JsonLoad(*this, data); return 0;
    case TVynRpcFormat::rfBinary: return BinaryLoad(*this, data, position);
    case TVynRpcFormat::rfXmlRpc: XmlLoad(*this, data); return 0;
    }
    throw EVynError("Unknown record encoding " + std::to_string(static_cast<int>(format)) + ".");
}

// ---- arrays ----

const TVynRpcClass& TVynRpcArray::StaticClass() {
    static const TVynRpcClass info{"TVynRpcArray", &TVynRpcItem::StaticClass(), {}, nullptr};
    return info;
}

void TVynRpcArray::RaiseIndexError(int index) const {
    throw EVynError("List index out of bounds (" + std::to_string(index) + ") in " + Quoted(ClassName()) +
                    ", which holds " + std::to_string(Count()) + " elements.");
}

const TVynRpcClass& TVynRpcIntegerArray::StaticClass() {
    static const TVynRpcClass info{"TVynRpcIntegerArray", &TVynRpcArray::StaticClass(), {},
                                   [] { return std::unique_ptr<TVynRpcItem>(new TVynRpcIntegerArray); }};
    return info;
}

void TVynRpcIntegerArray::AddAsString(std::string_view text) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw EConvertError(Quoted(text) + " is not a valid integer value for " + Quoted(ClassName()) + ".");
    items_.push_back(value);
}

std::string TVynRpcIntegerArray::GetAsString(int index) const {
    return std::to_string(Items(index));
}

void TVynRpcIntegerArray::Assign(const TVynRpcItem& source) {
    Clear();
    if (source.Family() != TVynRpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    if (from.ArrayKind() == TVynRpcArrayKind::Integer) {
        items_ = static_cast<const TVynRpcIntegerArray&>(from).items_;
        return;
    }
    for (int i = 0; i < from.Count(); ++i) AddAsString(from.GetAsString(i));
}

bool TVynRpcIntegerArray::Equals(const TVynRpcItem& other) const {
    return &RpcClass() == &other.RpcClass() && items_ == static_cast<const TVynRpcIntegerArray&>(other).items_;
}

int TVynRpcIntegerArray::Add(int32_t value) {
    items_.push_back(value);
    return Count() - 1;
}

int32_t TVynRpcIntegerArray::Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
}

const TVynRpcClass& TVynRpcStringArray::StaticClass() {
    static const TVynRpcClass info{"TVynRpcStringArray", &TVynRpcArray::StaticClass(), {},
                                   [] { return std::unique_ptr<TVynRpcItem>(new TVynRpcStringArray); }};
    return info;
}

void TVynRpcStringArray::Assign(const TVynRpcItem& source) {
    Clear();
    if (source.Family() != TVynRpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    for (int i = 0; i < from.Count(); ++i) AddAsString(from.GetAsString(i));
}

bool TVynRpcStringArray::Equals(const TVynRpcItem& other) const {
    return &RpcClass() == &other.RpcClass() && items_ == static_cast<const TVynRpcStringArray&>(other).items_;
}

int TVynRpcStringArray::Add(std::string text) {
    items_.push_back(std::move(text));
    return Count() - 1;
}

const std::string& TVynRpcStringArray::Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
}

const TVynRpcClass& TVynRpcStructArray::StaticClass() {
    static const TVynRpcClass info{"TVynRpcStructArray", &TVynRpcArray::StaticClass(), {},
                                   [] { return std::unique_ptr<TVynRpcItem>(new TVynRpcStructArray); }};
    return info;
}

void TVynRpcStructArray::Assign(const TVynRpcItem& source) {
    Clear();
    if (source.Family() != TVynRpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    if (from.ArrayKind() != TVynRpcArrayKind::Struct) return;
    const auto& structs = static_cast<const TVynRpcStructArray&>(from);
    for (int i = 0; i < structs.Count(); ++i) AddNew().Assign(structs.Items(i));
}

bool TVynRpcStructArray::Equals(const TVynRpcItem& other) const {
    if (&RpcClass() != &other.RpcClass()) return false;
    const auto& o = static_cast<const TVynRpcStructArray&>(other);
    if (Count() != o.Count()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->Equals(*o.items_[i])) return false;
    return true;
}

int TVynRpcStructArray::Add(std::unique_ptr<TVynRpcItem> item) {
    if (!item) throw EVynError("An empty element cannot be added to " + Quoted(ClassName()) + ".");
    if (!itemClass_ || !item->RpcClass().InheritsFrom(*itemClass_))
        throw EVynError("An element of class " + Quoted(item->ClassName()) + " cannot be added to " +
                        Quoted(ClassName()) + ".");
    items_.push_back(std::move(item));
    return Count() - 1;
}

TVynRpcItem& TVynRpcStructArray::AddNew() {
    if (!itemClass_) throw EVynError("No class type defined in " + Quoted(ClassName()) + ".");
    items_.push_back(itemClass_->create());
    return *items_.back();
}

TVynRpcItem& TVynRpcStructArray::Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return *items_[static_cast<size_t>(index)];
}

// ---- parameters ----

const TVynRpcClass& TVynRpcParameters::StaticClass() {
    static const TVynRpcClass info{
        "TVynRpcParameters", &TVynRpcItem::StaticClass(), {},
        [] { return std::unique_ptr<TVynRpcItem>(new TVynRpcParameters(pfCall)); }, "",
        [](int form) { return std::make_unique<TVynRpcParameters>(static_cast<TVynRpcParamsForm>(form)); }};
    return info;
}

const TVynRpcField* TVynRpcParameters::ReturnField() const {
    return RpcClass().FindField("Return");
}

bool TVynRpcParameters::IsIncoming(const TVynRpcField& field) const {
    bool isReturn = &field == ReturnField();
    return form_ == pfCall ? isReturn : !isReturn;
}

bool TVynRpcParameters::IsOutgoing(const TVynRpcField& field) const {
    bool isReturn = &field == ReturnField();
    return form_ == pfCall ? !isReturn : isReturn;
}

} // namespace vyn
