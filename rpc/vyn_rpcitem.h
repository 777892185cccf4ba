#pragma once
// The record model: every message exchanged with the server is a record whose class
// carries an ordered table of typed, named fields. Creating, clearing, copying, comparing,
// saving and loading are generic and walk that table; no record class has code of its own.
//
// Record classes are declared with the macros of rpc/record_declare.h. An encoding walks a
// record without knowing its class:
//   - by Family(): Structure and Parameters have fields, an Array has elements;
//   - fields: for each f in Fields() (wire order), skip f unless IsOutgoing(f) when saving or
//     IsIncoming(f) when loading; then by f.kind read GetOrdinal / GetFloat / GetText /
//     GetObject, and write SetOrdinal (range-checked) / SetFloat / SetText, or load into the
//     existing object of GetObject(f) (loading never replaces objects);
//   - arrays: by ArrayKind() cast to TVynRpcIntegerArray, TVynRpcStringArray or
//     TVynRpcStructArray and use Count, Items, Add, and AddNew for a new struct element.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/datetime.h"
#include "common/error.h"
#include "rpc/rpc_format.h"

namespace adrelon::rpc {

// Value kinds of a field.
enum class RpcKind : uint8_t {
    Integer,     // int32_t
    Int64,       // int64_t
    Boolean,     // bool; ordinal 0 or 1
    Enumeration, // an enumeration; ordinal within [minValue, maxValue]
    Set,         // RpcSet<E>; 32-bit mask, element n = bit n
    Double,      // double
    DateTime,    // common::TDateTime: days since 1899-12-30
    String,      // std::string holding UTF-8
    Binary,      // TVynRpcBinary: bytes
    Record,      // RpcObject<a structure class>
    Array,       // RpcObject<a TVynRpcArray class>
};

// Name of a kind for messages ("Integer", "Record", ...).
const char* KindName(RpcKind kind);

// A byte string that travels as base64 on the text encodings.
using TVynRpcBinary = std::string;

// Records form three families; an encoding writes each in its own form.
enum class RpcFamily : uint8_t { Structure, Array, Parameters };

class TVynRpcItem;
struct RpcClassInfo;

// One entry of a field table. Only the accessors of the field's kind are set:
// getOrdinal/setOrdinal for Integer, Int64, Boolean, Enumeration and Set; getFloat/setFloat
// for Double and DateTime; text for String and Binary; object and declaredClass for Record
// and Array. Use the checked accessors of TVynRpcItem rather than these directly.
struct RpcField {
    const char* name; // the member name on the wire, exactly
    RpcKind kind;
    int32_t minValue = 0; // Boolean and Enumeration: smallest ordinal
    int32_t maxValue = 0; // Boolean and Enumeration: largest ordinal
    const RpcClassInfo& (*declaredClass)() = nullptr;
    int64_t (*getOrdinal)(const TVynRpcItem&) = nullptr;
    void (*setOrdinal)(TVynRpcItem&, int64_t) = nullptr;
    double (*getFloat)(const TVynRpcItem&) = nullptr;
    void (*setFloat)(TVynRpcItem&, double) = nullptr;
    std::string& (*text)(TVynRpcItem&) = nullptr;
    class RpcObjectBase& (*object)(TVynRpcItem&) = nullptr;

    bool IsObject() const { return kind == RpcKind::Record || kind == RpcKind::Array; }
};

// What a record class tells about itself: its name (quoted by error messages), its parent
// class, its field table in wire order and a factory for new instances.
struct RpcClassInfo {
    const char* name;
    const RpcClassInfo* parent; // none for TVynRpcItem
    std::span<const RpcField> fields;
    // A new instance; parameter records are made in call form.
    std::unique_ptr<TVynRpcItem> (*create)();
    // Parameter records only: the server method or event name, and a factory by form.
    const char* method = nullptr;
    std::unique_ptr<class TVynRpcParameters> (*createParameters)(int form) = nullptr;

    // True when this class is other or derives from it.
    bool InheritsFrom(const RpcClassInfo& other) const;
    // The field of that name, compared without regard to ASCII letter case; none if absent.
    const RpcField* FindField(std::string_view fieldName) const;
};

// A set of an enumeration with at most 32 elements, held as a bit mask.
template <class E> class RpcSet {
public:
    constexpr RpcSet() = default;
    constexpr RpcSet(std::initializer_list<E> elements) {
        for (E e : elements) Include(e);
    }
    static constexpr RpcSet FromMask(uint32_t mask) {
        RpcSet s;
        s.mask_ = mask;
        return s;
    }
    constexpr uint32_t Mask() const { return mask_; }
    constexpr bool Contains(E e) const { return (mask_ >> Bit(e)) & 1u; }
    constexpr void Include(E e) { mask_ |= uint32_t(1) << Bit(e); }
    constexpr void Exclude(E e) { mask_ &= ~(uint32_t(1) << Bit(e)); }
    constexpr bool Empty() const { return mask_ == 0; }
    friend constexpr bool operator==(RpcSet a, RpcSet b) { return a.mask_ == b.mask_; }

private:
    static constexpr unsigned Bit(E e) { return static_cast<unsigned>(e) & 31u; }
    uint32_t mask_ = 0;
};

// A record- or array-typed field: holds an object that it either owns (freed with the
// field) or borrows from the caller (never freed here).
class RpcObjectBase {
public:
    RpcObjectBase() = default;
    RpcObjectBase(const RpcObjectBase&) = delete;
    RpcObjectBase& operator=(const RpcObjectBase&) = delete;
    ~RpcObjectBase();

    TVynRpcItem* Get() const { return item_; }
    bool Owned() const { return owned_; }
    explicit operator bool() const { return item_ != nullptr; }
    // Empties the field, freeing an owned object.
    void Reset();

protected:
    void OwnItem(std::unique_ptr<TVynRpcItem> item);
    void BorrowItem(TVynRpcItem* item);
    // The owned object handed out (the field becomes empty); a borrowed object is only let go.
    std::unique_ptr<TVynRpcItem> DetachItem();

private:
    friend class TVynRpcItem;
    TVynRpcItem* item_ = nullptr;
    bool owned_ = false;
};

// Typed access to a record- or array-typed field.
template <class T> class RpcObject : public RpcObjectBase {
public:
    T* get() const { return static_cast<T*>(Get()); }
    // Raises AdrelonError when the field holds no object.
    T* operator->() const { return &Checked(); }
    T& operator*() const { return Checked(); }
    // The field takes ownership of item.
    void Own(std::unique_ptr<T> item) { OwnItem(std::move(item)); }
    // The field points to an object the caller keeps owning and keeps alive.
    void Borrow(T* item) { BorrowItem(item); }
    // Hands the owned object to the caller; the field becomes empty. Null if it held none
    // or only a borrowed one.
    std::unique_ptr<T> Detach() {
        std::unique_ptr<TVynRpcItem> p = DetachItem();
        return std::unique_ptr<T>(static_cast<T*>(p.release()));
    }

private:
    T& Checked() const {
        if (!Get()) throw common::AdrelonError("A record field that holds no object was used.");
        return *get();
    }
};

// Root of all records. A concrete class is declared with the macros of record_declare.h;
// its constructor leaves the record fully formed (every received record- or array-typed
// field holds a new, empty, owned object).
class TVynRpcItem {
public:
    virtual ~TVynRpcItem() = default;
    TVynRpcItem(const TVynRpcItem&) = delete;
    TVynRpcItem& operator=(const TVynRpcItem&) = delete;

    static const RpcClassInfo& StaticClass();
    virtual const RpcClassInfo& RpcClass() const { return StaticClass(); }
    const char* ClassName() const { return RpcClass().name; }
    std::span<const RpcField> Fields() const { return RpcClass().fields; }
    virtual RpcFamily Family() const { return RpcFamily::Structure; }

    // Whether loading fills the field (and construction creates its object).
    virtual bool IsIncoming(const RpcField& field) const;
    // Whether saving writes the field.
    virtual bool IsOutgoing(const RpcField& field) const;

    // Copies source field by field, by position. Raises when the field counts differ, an
    // ordinal does not fit, or an object field holds an object of another class.
    virtual void Assign(const TVynRpcItem& source);
    // Scalars back to their initial values; owned objects are cleared in turn, borrowed
    // ones are let go.
    virtual void Clear();
    // Same class and equal fields, nested objects compared by value.
    virtual bool Equals(const TVynRpcItem& other) const;

    // The record in one encoding.
    std::string SaveTo(TVynRpcFormat format) const;
    // Fills the record from data; position is 1-based and matters only to the binary
    // encoding, which returns the bytes consumed (the text encodings return 0).
    size_t LoadFrom(TVynRpcFormat format, std::string_view data, size_t position = 1);

    // Typed access by field; field must come from this record's Fields().
    int64_t GetOrdinal(const RpcField& field) const;
    // Checks the value: Integer within 32 bits, Boolean and Enumeration within their
    // bounds, Set within 32 bits. Raises AdrelonError with a message naming field and class.
    void SetOrdinal(const RpcField& field, int64_t value);
    double GetFloat(const RpcField& field) const;
    void SetFloat(const RpcField& field, double value);
    const std::string& GetText(const RpcField& field) const;
    void SetText(const RpcField& field, std::string value);
    TVynRpcItem* GetObject(const RpcField& field) const;
    RpcObjectBase& ObjectSlot(const RpcField& field);
    // Puts an object of the field's declared class (or one derived from it) into the field,
    // owned by it. Raises AdrelonError for an object of another class.
    void SetObject(const RpcField& field, std::unique_ptr<TVynRpcItem> object);
    // True when a scalar field holds its initial value (0, false, 0.0, empty).
    bool IsInitial(const RpcField& field) const;
    // Gives a scalar field its initial value.
    void ClearScalar(const RpcField& field);
    // The object of a record- or array-typed field when the text encodings write it: none
    // for an absent object or an empty array.
    const TVynRpcItem* ObjectToSave(const RpcField& field) const;

protected:
    TVynRpcItem() = default;
    // The generic construction: scalars at their initial values, and a new owned object of
    // its declared class in every incoming record- or array-typed field. Every concrete
    // class calls it from its constructor. Raises when a field's class is the record's own.
    void InitFields();
};

// A list of values instead of fields. Kinds: integers, strings, structures.
enum class RpcArrayKind : uint8_t { Integer, String, Struct };

class TVynRpcArray : public TVynRpcItem {
public:
    static const RpcClassInfo& StaticClass();
    const RpcClassInfo& RpcClass() const override { return StaticClass(); }
    RpcFamily Family() const override { return RpcFamily::Array; }
    virtual RpcArrayKind ArrayKind() const = 0;
    virtual int Count() const = 0;
    // Appends an element given as text (integer arrays raise on text that is no number).
    virtual void AddAsString(std::string_view text) = 0;
    // An element as text; struct arrays give empty text.
    virtual std::string GetAsString(int index) const = 0;

protected:
    TVynRpcArray() = default;
    [[noreturn]] void RaiseIndexError(int index) const;
};

class TVynRpcIntegerArray : public TVynRpcArray {
public:
    TVynRpcIntegerArray() = default;
    static const RpcClassInfo& StaticClass();
    const RpcClassInfo& RpcClass() const override { return StaticClass(); }
    RpcArrayKind ArrayKind() const override { return RpcArrayKind::Integer; }
    int Count() const override { return static_cast<int>(items_.size()); }
    void AddAsString(std::string_view text) override;
    std::string GetAsString(int index) const override;
    void Assign(const TVynRpcItem& source) override;
    void Clear() override { items_.clear(); }
    bool Equals(const TVynRpcItem& other) const override;

    // Appends value and returns its index.
    int Add(int32_t value);
    // Raises an index error outside 0..Count-1.
    int32_t Items(int index) const;

private:
    std::vector<int32_t> items_;
};

class TVynRpcStringArray : public TVynRpcArray {
public:
    TVynRpcStringArray() = default;
    static const RpcClassInfo& StaticClass();
    const RpcClassInfo& RpcClass() const override { return StaticClass(); }
    RpcArrayKind ArrayKind() const override { return RpcArrayKind::String; }
    int Count() const override { return static_cast<int>(items_.size()); }
    void AddAsString(std::string_view text) override { items_.emplace_back(text); }
    std::string GetAsString(int index) const override { return Items(index); }
    void Assign(const TVynRpcItem& source) override;
    void Clear() override { items_.clear(); }
    bool Equals(const TVynRpcItem& other) const override;
    // Whether the elements are bytes (base64 on the text encodings); false for text.
    virtual bool IsBinary() const { return false; }

    int Add(std::string text);
    const std::string& Items(int index) const;

private:
    std::vector<std::string> items_;
};

// Structures of one class (ItemClass), owned by the array.
class TVynRpcStructArray : public TVynRpcArray {
public:
    // itemClass may be none; such an array cannot create elements.
    explicit TVynRpcStructArray(const RpcClassInfo* itemClass = nullptr) : itemClass_(itemClass) {}
    static const RpcClassInfo& StaticClass();
    const RpcClassInfo& RpcClass() const override { return StaticClass(); }
    RpcArrayKind ArrayKind() const override { return RpcArrayKind::Struct; }
    int Count() const override { return static_cast<int>(items_.size()); }
    void AddAsString(std::string_view) override {}
    std::string GetAsString(int) const override { return {}; }
    // New independent elements of this array's ItemClass, assigned from source's elements.
    void Assign(const TVynRpcItem& source) override;
    void Clear() override { items_.clear(); }
    bool Equals(const TVynRpcItem& other) const override;

    const RpcClassInfo* ItemClass() const { return itemClass_; }
    // Takes ownership of item (of ItemClass or derived from it) and returns its index.
    int Add(std::unique_ptr<TVynRpcItem> item);
    // Appends a new, empty element of ItemClass and returns it.
    TVynRpcItem& AddNew();
    TVynRpcItem& Items(int index) const;

private:
    const RpcClassInfo* itemClass_;
    std::vector<std::unique_ptr<TVynRpcItem>> items_;
};

// A struct array typed to its element class; the concrete list classes derive from it.
template <class T> class RpcList : public TVynRpcStructArray {
public:
    RpcList() : TVynRpcStructArray(&T::StaticClass()) {}
    using TVynRpcStructArray::Add;
    int Add(std::unique_ptr<T> item) { return TVynRpcStructArray::Add(std::move(item)); }
    T& AddNew() { return static_cast<T&>(TVynRpcStructArray::AddNew()); }
    T& Items(int index) const { return static_cast<T&>(TVynRpcStructArray::Items(index)); }
};

// The two forms of a parameter record.
enum TVynRpcParamsForm {
    pfCall = 0,  // the caller's side: saves the parameters, receives Return
    pfEvent = 1, // the receiving side of a call or server event: receives the parameters, saves Return
};

// The positional parameters of one server call, and its result in the field "Return".
// In call form only Return is created with the record (and owned until detached); the
// argument fields stay empty for the caller to fill, usually with Borrow. In event form
// every record- or array-typed parameter is created and owned.
class TVynRpcParameters : public TVynRpcItem {
public:
    explicit TVynRpcParameters(TVynRpcParamsForm form) : form_(form) { InitFields(); }
    static const RpcClassInfo& StaticClass();
    const RpcClassInfo& RpcClass() const override { return StaticClass(); }
    RpcFamily Family() const override { return RpcFamily::Parameters; }

    TVynRpcParamsForm Form() const { return form_; }
    // The field named "Return" (ASCII case ignored), or none.
    const RpcField* ReturnField() const;
    bool IsIncoming(const RpcField& field) const override;
    bool IsOutgoing(const RpcField& field) const override;

private:
    TVynRpcParamsForm form_;
};

} // namespace adrelon::rpc
