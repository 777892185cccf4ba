/*
 * Implements the generic record machinery: class metadata lookups, object slots that own or borrow
 * their object, and the checked field accessors that every copy, clear, compare and encoding walk
 * goes through. Each typed access first checks the field's kind and only then calls the accessor
 * pointer stored in the field table, so asking for the wrong kind raises AdrelonError. Assign,
 * Clear and Equals recurse into record- and array-typed fields, and the three array classes
 * override them to work on their element vectors. Saving and loading hand the record to the
 * binary, JSON or XML encoder, and parameter records decide by their form which fields are loaded
 * and which are saved.
 */
#include "rpc/vyn_rpcitem.h"

#include <charconv>
#include <limits>

#include "common/text.h"
#include "rpc/binary_encoding.h"
#include "rpc/json_encoding.h"
#include "rpc/xml_encoding.h"

namespace adrelon::rpc {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Names both bounds and the rejected value; an Enumeration bounded 0..3 given 5 reads "Does not
// fit bounds 0 - 3, value is 5.".
[[noreturn]] void RaiseBounds(const RpcField& field, const TVynRpcItem& item, int64_t lo, int64_t hi, int64_t value) {
    throw common::AdrelonError("Invalid value for property " + Quoted(field.name) + " in object " +
                               Quoted(item.ClassName()) + ": Does not fit bounds " + std::to_string(lo) + " - " +
                               std::to_string(hi) + ", value is " + std::to_string(value) + ".");
}

// Raised before an accessor pointer is used, since a field of another kind leaves that pointer
// null; access names the requested family of value.
[[noreturn]] void RaiseWrongKind(const RpcField& field, const TVynRpcItem& item, const char* access) {
    throw common::AdrelonError(std::string("Field ") + Quoted(field.name) + " of " + Quoted(item.ClassName()) +
                               " is of kind " + KindName(field.kind) + " and has no " + access + " value.");
}

// These kinds share getOrdinal and setOrdinal; Set belongs here because its mask is handled as an
// integer.
bool IsOrdinalKind(RpcKind k) {
    return k == RpcKind::Integer || k == RpcKind::Int64 || k == RpcKind::Boolean || k == RpcKind::Enumeration ||
           k == RpcKind::Set;
}

// DateTime is a day count held as a double, so it shares the floating-point accessors.
bool IsFloatKind(RpcKind k) { return k == RpcKind::Double || k == RpcKind::DateTime; }

// Binary shares the text accessor because TVynRpcBinary is a std::string.
bool IsTextKind(RpcKind k) { return k == RpcKind::String || k == RpcKind::Binary; }

} // namespace

const char* KindName(RpcKind kind) {
    switch (kind) {
    case RpcKind::Integer: return "Integer";
    case RpcKind::Int64: return "Int64";
    case RpcKind::Boolean: return "Boolean";
    case RpcKind::Enumeration: return "Enumeration";
    case RpcKind::Set: return "Set";
    case RpcKind::Double: return "Double";
    case RpcKind::DateTime: return "DateTime";
    case RpcKind::String: return "String";
    case RpcKind::Binary: return "Binary";
    case RpcKind::Record: return "Record";
    case RpcKind::Array: return "Array";
    }
    // Reached only for a value outside the enumerators, since the switch returns for each one.
    return "unknown";
}

// ---- RpcClassInfo ----

bool RpcClassInfo::InheritsFrom(const RpcClassInfo& other) const {
    // Walks the parent chain by address, starting with this class itself, so a class always
    // inherits from itself; this relies on each class having one static RpcClassInfo.
    for (const RpcClassInfo* c = this; c; c = c->parent)
        if (c == &other) return true;
    return false;
}

const RpcField* RpcClassInfo::FindField(std::string_view fieldName) const {
    // Linear scan in table order where the first case-insensitive match wins, so "return" finds a
    // field named "Return".
    for (const RpcField& f : fields)
        if (common::SameText(f.name, fieldName)) return &f;
    return nullptr;
}

// ---- RpcObjectBase ----

RpcObjectBase::~RpcObjectBase() { Reset(); }

void RpcObjectBase::Reset() {
    // Only an owned object is deleted; a borrowed one is just forgotten and stays the caller's to
    // free.
    if (owned_) delete item_;
    item_ = nullptr;
    owned_ = false;
}

void RpcObjectBase::OwnItem(std::unique_ptr<TVynRpcItem> item) {
    // Reset runs first so any previously owned object is freed; a null item leaves the slot empty
    // and not owned.
    Reset();
    item_ = item.release();
    owned_ = item_ != nullptr;
}

void RpcObjectBase::BorrowItem(TVynRpcItem* item) {
    Reset();
    item_ = item;
    owned_ = false;
}

std::unique_ptr<TVynRpcItem> RpcObjectBase::DetachItem() {
    std::unique_ptr<TVynRpcItem> result;
    // A borrowed object is not handed out, so the result stays null and the caller's object is
    // untouched.
    if (owned_) result.reset(item_);
    item_ = nullptr;
    owned_ = false;
    return result;
}

// ---- TVynRpcItem ----

const RpcClassInfo& TVynRpcItem::StaticClass() {
    // The root has no parent, no fields and no factory, so it cannot be created through its class
    // info.
    static const RpcClassInfo info{"TVynRpcItem", nullptr, {}, nullptr};
    return info;
}

// By default every field is both loaded and saved; TVynRpcParameters narrows this by its form.
bool TVynRpcItem::IsIncoming(const RpcField&) const { return true; }

bool TVynRpcItem::IsOutgoing(const RpcField&) const { return true; }

void TVynRpcItem::InitFields() {
    const RpcClassInfo& own = RpcClass();
    for (const RpcField& f : own.fields) {
        // Scalars need no work here; objects are made only for fields this record receives, so
        // loading always finds an object to fill.
        if (!f.IsObject() || !IsIncoming(f)) continue;
        const RpcClassInfo& declared = f.declaredClass();
        // A field whose declared class is this class or one derived from it would create objects
        // without end, each new object creating the next, so construction raises at the first
        // level instead.
        if (declared.InheritsFrom(own))
            throw common::AdrelonError(Quoted(own.name) +
                                       " recursively uses its own type as published property (not allowed).");
        RpcObjectBase& slot = f.object(*this);
        // An object already in the slot is kept rather than replaced.
        if (!slot.Get()) slot.OwnItem(declared.create());
    }
}

int64_t TVynRpcItem::GetOrdinal(const RpcField& field) const {
    if (!IsOrdinalKind(field.kind)) RaiseWrongKind(field, *this, "ordinal");
    return field.getOrdinal(*this);
}

void TVynRpcItem::SetOrdinal(const RpcField& field, int64_t value) {
    // Every check runs before the setter is called, so a rejected value leaves the field
    // unchanged.
    switch (field.kind) {
    case RpcKind::Integer:
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
            RaiseBounds(field, *this, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
        break;
    // Boolean is checked against the bounds in its table entry, just as Enumeration is.
    case RpcKind::Boolean:
    case RpcKind::Enumeration:
        if (value < field.minValue || value > field.maxValue)
            RaiseBounds(field, *this, field.minValue, field.maxValue, value);
        break;
    case RpcKind::Set:
        // A mask of 32 bits, whether the peer wrote it signed or unsigned.
        if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<uint32_t>::max())
            RaiseBounds(field, *this, std::numeric_limits<int32_t>::min(), std::numeric_limits<uint32_t>::max(), value);
        // Stores the unsigned form: -1 becomes 4294967295, so both spellings of a full mask end up
        // as the same value.
        value = static_cast<int64_t>(static_cast<uint32_t>(value));
        break;
    // Int64 takes any value without a check.
    case RpcKind::Int64: break;
    // Float, text and object kinds have no ordinal setter.
    default: RaiseWrongKind(field, *this, "ordinal");
    }
    field.setOrdinal(*this, value);
}

double TVynRpcItem::GetFloat(const RpcField& field) const {
    if (!IsFloatKind(field.kind)) RaiseWrongKind(field, *this, "floating point");
    return field.getFloat(*this);
}

void TVynRpcItem::SetFloat(const RpcField& field, double value) {
    if (!IsFloatKind(field.kind)) RaiseWrongKind(field, *this, "floating point");
    field.setFloat(*this, value);
}

const std::string& TVynRpcItem::GetText(const RpcField& field) const {
    if (!IsTextKind(field.kind)) RaiseWrongKind(field, *this, "text");
    // The accessor only forms a reference; nothing is written through it here.
    return field.text(const_cast<TVynRpcItem&>(*this));
}

void TVynRpcItem::SetText(const RpcField& field, std::string value) {
    if (!IsTextKind(field.kind)) RaiseWrongKind(field, *this, "text");
    field.text(*this) = std::move(value);
}

TVynRpcItem* TVynRpcItem::GetObject(const RpcField& field) const {
    if (!field.IsObject()) RaiseWrongKind(field, *this, "object");
    // Gives null for an empty slot; the const_cast only reaches the slot accessor, which takes a
    // mutable record.
    return field.object(const_cast<TVynRpcItem&>(*this)).Get();
}

// Mutable access to the slot itself, for callers that need to own, borrow or reset rather than
// read the object.
RpcObjectBase& TVynRpcItem::ObjectSlot(const RpcField& field) {
    if (!field.IsObject()) RaiseWrongKind(field, *this, "object");
    return field.object(*this);
}

void TVynRpcItem::SetObject(const RpcField& field, std::unique_ptr<TVynRpcItem> object) {
    RpcObjectBase& slot = ObjectSlot(field);
    // A null object skips the class check and simply empties the slot, freeing any owned object.
    if (object && !object->RpcClass().InheritsFrom(field.declaredClass()))
        throw common::AdrelonError("An object of class " + Quoted(object->ClassName()) +
                                   " cannot be put into property " + Quoted(field.name) + " of " + Quoted(ClassName()) +
                                   ".");
    slot.OwnItem(std::move(object));
}

bool TVynRpcItem::IsInitial(const RpcField& field) const {
    // Object fields match none of these kinds, so they are never reported as initial, even when
    // empty.
    if (IsOrdinalKind(field.kind)) return GetOrdinal(field) == 0;
    if (IsFloatKind(field.kind)) return GetFloat(field) == 0.0;
    if (IsTextKind(field.kind)) return GetText(field).empty();
    return false;
}

void TVynRpcItem::Assign(const TVynRpcItem& source) {
    std::span<const RpcField> mine = Fields();
    std::span<const RpcField> theirs = source.Fields();
    // Fields are paired by position, not by name: two classes with (Integer, String) tables copy
    // into each other whatever their field names are.
    if (mine.size() != theirs.size())
        throw common::AdrelonError("The property count of the source class does not match.");
    for (size_t i = 0; i < mine.size(); ++i) {
        const RpcField& t = mine[i];
        const RpcField& s = theirs[i];
        if (t.kind != s.kind)
            throw common::AdrelonError("Type mismatch for property " + Quoted(t.name) + " in " + Quoted(ClassName()) +
                                       ".");
        if (IsOrdinalKind(t.kind)) {
            // SetOrdinal checks against the target's bounds, so a source Enumeration with a wider
            // range can raise partway, after earlier fields were already copied.
            SetOrdinal(t, source.GetOrdinal(s));
        } else if (IsFloatKind(t.kind)) {
            SetFloat(t, source.GetFloat(s));
        } else if (IsTextKind(t.kind)) {
            SetText(t, source.GetText(s));
        } else {
            const TVynRpcItem* from = source.GetObject(s);
            RpcObjectBase& slot = ObjectSlot(t);
            const RpcClassInfo& declared = t.declaredClass();
            // An empty source slot empties the target slot too, freeing an owned object.
            if (!from) {
                slot.Reset();
                continue;
            }
            // An existing target object, owned or borrowed, is assigned into in place, so a
            // borrowed object receives the copy the caller sees.
            if (TVynRpcItem* to = slot.Get()) {
                if (!to->RpcClass().InheritsFrom(declared))
                    throw common::AdrelonError("Type mismatch for property in " + Quoted(ClassName()) + ".");
                to->Assign(*from);
            } else {
                // An empty target gets a new object of the field's declared class, not of the
                // source object's class.
                std::unique_ptr<TVynRpcItem> fresh = declared.create();
                fresh->Assign(*from);
                slot.OwnItem(std::move(fresh));
            }
        }
    }
}

void TVynRpcItem::ClearScalar(const RpcField& field) {
    // Object kinds match no branch and are left as they are.
    if (IsOrdinalKind(field.kind))
        field.setOrdinal(*this, 0);
    else if (IsFloatKind(field.kind))
        field.setFloat(*this, 0.0);
    else if (IsTextKind(field.kind))
        field.text(*this).clear();
}

const TVynRpcItem* TVynRpcItem::ObjectToSave(const RpcField& field) const {
    const TVynRpcItem* object = GetObject(field);
    // An empty array counts as absent, so the text encodings leave it out just like a missing
    // object.
    if (object && object->Family() == RpcFamily::Array && static_cast<const TVynRpcArray*>(object)->Count() == 0)
        return nullptr;
    return object;
}

void TVynRpcItem::Clear() {
    for (const RpcField& f : Fields()) {
        if (!f.IsObject()) {
            ClearScalar(f);
        } else {
            RpcObjectBase& slot = f.object(*this);
            // Owned objects stay in place and are cleared in turn, so a later load still finds an
            // object to fill.
            if (slot.Owned())
                slot.Get()->Clear();
            else
                slot.Reset(); // never clear an object the caller lent us
        }
    }
}

bool TVynRpcItem::Equals(const TVynRpcItem& other) const {
    // Requires exactly the same class, compared by class-info address; a derived or parent class
    // never counts as equal.
    if (&RpcClass() != &other.RpcClass()) return false;
    for (const RpcField& f : Fields()) {
        if (IsOrdinalKind(f.kind)) {
            if (GetOrdinal(f) != other.GetOrdinal(f)) return false;
        } else if (IsFloatKind(f.kind)) {
            // Plain double comparison, so NaN never equals itself and 0.0 equals -0.0.
            if (GetFloat(f) != other.GetFloat(f)) return false;
        } else if (IsTextKind(f.kind)) {
            if (GetText(f) != other.GetText(f)) return false;
        } else {
            const TVynRpcItem* a = GetObject(f);
            const TVynRpcItem* b = other.GetObject(f);
            // Two empty slots are equal; one empty and one filled are not.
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
    // Reached only for a format outside the three enumerators.
    throw common::AdrelonError("Unknown record encoding " + std::to_string(static_cast<int>(format)) + ".");
}

size_t TVynRpcItem::LoadFrom(TVynRpcFormat format, std::string_view data, size_t position) {
    switch (format) {
    // Text encodings parse the whole data, ignore position and return 0; only the binary loader
    // starts at the 1-based position and reports the bytes it consumed.
    case TVynRpcFormat::rfJsonRpc: JsonLoad(*this, data); return 0;
    case TVynRpcFormat::rfBinary: return BinaryLoad(*this, data, position);
    case TVynRpcFormat::rfXmlRpc: XmlLoad(*this, data); return 0;
    }
    throw common::AdrelonError("Unknown record encoding " + std::to_string(static_cast<int>(format)) + ".");
}

// ---- arrays ----

const RpcClassInfo& TVynRpcArray::StaticClass() {
    // The abstract base of all arrays has no factory; its parent link makes every array inherit
    // from TVynRpcItem.
    static const RpcClassInfo info{"TVynRpcArray", &TVynRpcItem::StaticClass(), {}, nullptr};
    return info;
}

void TVynRpcArray::RaiseIndexError(int index) const {
    throw common::AdrelonError("List index out of bounds (" + std::to_string(index) + ") in " + Quoted(ClassName()) +
                               ", which holds " + std::to_string(Count()) + " elements.");
}

const RpcClassInfo& TVynRpcIntegerArray::StaticClass() {
    static const RpcClassInfo info{"TVynRpcIntegerArray", &TVynRpcArray::StaticClass(), {}, [] {
                                       return std::unique_ptr<TVynRpcItem>(new TVynRpcIntegerArray);
                                   }};
    return info;
}

void TVynRpcIntegerArray::AddAsString(std::string_view text) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The entire text must parse as a 32-bit decimal: "12" is accepted, while "12a", "" and
    // "3000000000" raise ConvertError.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw common::ConvertError(Quoted(text) + " is not a valid integer value for " + Quoted(ClassName()) + ".");
    items_.push_back(value);
}

std::string TVynRpcIntegerArray::GetAsString(int index) const { return std::to_string(Items(index)); }

void TVynRpcIntegerArray::Assign(const TVynRpcItem& source) {
    // Clearing first means a source that is not an array leaves this array empty.
    Clear();
    if (source.Family() != RpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    if (from.ArrayKind() == RpcArrayKind::Integer) {
        items_ = static_cast<const TVynRpcIntegerArray&>(from).items_;
        return;
    }
    // Other arrays are converted through text: a string array of "1" and "x" adds 1, then raises
    // on "x"; a non-empty struct array raises because its elements read as empty text.
    for (int i = 0; i < from.Count(); ++i) AddAsString(from.GetAsString(i));
}

bool TVynRpcIntegerArray::Equals(const TVynRpcItem& other) const {
    // The class check comes first, so by the time of the cast other is known to be an integer
    // array.
    return &RpcClass() == &other.RpcClass() && items_ == static_cast<const TVynRpcIntegerArray&>(other).items_;
}

int TVynRpcIntegerArray::Add(int32_t value) {
    items_.push_back(value);
    return Count() - 1;
}

int32_t TVynRpcIntegerArray::Items(int index) const {
    // Index -1 or Count raises with a message giving the index and the element count.
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    return items_[static_cast<size_t>(index)];
}

const RpcClassInfo& TVynRpcStringArray::StaticClass() {
    static const RpcClassInfo info{"TVynRpcStringArray", &TVynRpcArray::StaticClass(), {}, [] {
                                       return std::unique_ptr<TVynRpcItem>(new TVynRpcStringArray);
                                   }};
    return info;
}

void TVynRpcStringArray::Assign(const TVynRpcItem& source) {
    Clear();
    if (source.Family() != RpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    // Any array source is copied through text, so integers become decimal strings and struct
    // elements become empty strings.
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

const RpcClassInfo& TVynRpcStructArray::StaticClass() {
    static const RpcClassInfo info{"TVynRpcStructArray", &TVynRpcArray::StaticClass(), {}, [] {
                                       return std::unique_ptr<TVynRpcItem>(new TVynRpcStructArray);
                                   }};
    return info;
}

void TVynRpcStructArray::Assign(const TVynRpcItem& source) {
    Clear();
    if (source.Family() != RpcFamily::Array) return;
    const auto& from = static_cast<const TVynRpcArray&>(source);
    // Only a struct array is copied; any other array leaves this one empty.
    if (from.ArrayKind() != RpcArrayKind::Struct) return;
    const auto& structs = static_cast<const TVynRpcStructArray&>(from);
    // Each element is made from this array's ItemClass and assigned by position, so the source's
    // element class only needs the same field count and kinds.
    for (int i = 0; i < structs.Count(); ++i) AddNew().Assign(structs.Items(i));
}

bool TVynRpcStructArray::Equals(const TVynRpcItem& other) const {
    if (&RpcClass() != &other.RpcClass()) return false;
    const auto& o = static_cast<const TVynRpcStructArray&>(other);
    // Equal only with the same count and each pair of elements equal by value, in order.
    if (Count() != o.Count()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i]->Equals(*o.items_[i])) return false;
    return true;
}

int TVynRpcStructArray::Add(std::unique_ptr<TVynRpcItem> item) {
    // A null item, or any item when ItemClass is absent, raises before anything is stored.
    if (!item) throw common::AdrelonError("An empty element cannot be added to " + Quoted(ClassName()) + ".");
    if (!itemClass_ || !item->RpcClass().InheritsFrom(*itemClass_))
        throw common::AdrelonError("An element of class " + Quoted(item->ClassName()) + " cannot be added to " +
                                   Quoted(ClassName()) + ".");
    items_.push_back(std::move(item));
    return Count() - 1;
}

TVynRpcItem& TVynRpcStructArray::AddNew() {
    if (!itemClass_) throw common::AdrelonError("No class type defined in " + Quoted(ClassName()) + ".");
    items_.push_back(itemClass_->create());
    // The element lives on the heap behind its owning pointer, so the returned reference stays
    // valid as later adds grow the vector.
    return *items_.back();
}

TVynRpcItem& TVynRpcStructArray::Items(int index) const {
    if (index < 0 || index >= Count()) RaiseIndexError(index);
    // A const array still yields a mutable element, since only the owning pointers are held const.
    return *items_[static_cast<size_t>(index)];
}

// ---- parameters ----

const RpcClassInfo& TVynRpcParameters::StaticClass() {
    // Parameter classes carry two factories: create makes the call form, and createParameters
    // takes the form as a number (0 call, 1 event); this base has no fields and an empty method
    // name.
    static const RpcClassInfo info{
        "TVynRpcParameters",
        &TVynRpcItem::StaticClass(),
        {},
        [] { return std::unique_ptr<TVynRpcItem>(new TVynRpcParameters(pfCall)); },
        "",
        [](int form) { return std::make_unique<TVynRpcParameters>(static_cast<TVynRpcParamsForm>(form)); }};
    return info;
}

// Looked up by name on every call, ignoring ASCII case; the callers compare addresses, so it must
// return the same table entry.
const RpcField* TVynRpcParameters::ReturnField() const { return RpcClass().FindField("Return"); }

bool TVynRpcParameters::IsIncoming(const RpcField& field) const {
    bool isReturn = &field == ReturnField();
    // In call form only Return is loaded, while in event form everything except Return is; with no
    // Return field, isReturn is always false and a call record loads nothing.
    return form_ == pfCall ? isReturn : !isReturn;
}

bool TVynRpcParameters::IsOutgoing(const RpcField& field) const {
    bool isReturn = &field == ReturnField();
    // The mirror of IsIncoming, so each field of a parameter record is either saved or loaded,
    // never both.
    return form_ == pfCall ? !isReturn : isReturn;
}

} // namespace adrelon::rpc
