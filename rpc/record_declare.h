#pragma once
// Declaring record classes. A record is described once, as a list of fields in wire order,
// one line per field; the macros make the members and the field table from that list,
// and the compiler checks every member against its kind.
//
//   #define TRpcAddressItem_FIELDS(F)  (each line but the last ends with a backslash)
//       F(String, Text)
//       F(Integer, ContactRef)
//   VYN_RPC_RECORD(TRpcAddressItem, TRpcAddressItem_FIELDS)
//
// Field lines: F(Integer, Name), F(Int64, Name), F(Boolean, Name), F(Double, Name),
// F(DateTime, Name), F(String, Name), F(Binary, Name), F(Enum, Name, EnumType),
// F(Set, Name, SetType), F(Record, Name, RecordClass), F(Array, Name, ArrayClass).
//
// Enumerations and sets are declared with VYN_RPC_ENUM and VYN_RPC_SET, which also give the
// largest ordinal for the bounds check; every enumeration starts at ordinal 0.
//   VYN_RPC_ENUM(TRpcItemKind, ikEmail, ikFax, ...)
//   VYN_RPC_SET(TRpcItemFlags, TRpcItemFlag, ifRead, ifDeleted, ...)
//
// Lists of structures: VYN_RPC_LIST(TRpcAddressList, TRpcAddressItem).
// Parameter records: VYN_RPC_PARAMS(TRpcItemsNew, "RpcItems.New", TRpcItemsNew_FIELDS); the
// field named Return receives the result.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "rpc/vyn_rpcitem.h"

namespace adrelon::rpc::rpc_detail {

template <class M> struct MemberTraits;
template <class C, class T> struct MemberTraits<T C::*> {
    using Class = C;
    using Type = T;
};
template <auto M> using MemberClass = typename MemberTraits<decltype(M)>::Class;
template <auto M> using MemberType = typename MemberTraits<decltype(M)>::Type;

template <class T> struct IsRpcSet : std::false_type {};
template <class E> struct IsRpcSet<RpcSet<E>> : std::true_type {};

template <class T> struct IsRpcObject : std::false_type {};
template <class T> struct IsRpcObject<RpcObject<T>> : std::true_type { using Type = T; };

template <auto M> auto& Member(TVynRpcItem& r) { return static_cast<MemberClass<M>&>(r).*M; }
template <auto M> const auto& Member(const TVynRpcItem& r) { return static_cast<const MemberClass<M>&>(r).*M; }

template <auto M> int64_t GetOrdinal(const TVynRpcItem& r) {
    using T = MemberType<M>;
    if constexpr (IsRpcSet<T>::value)
        return Member<M>(r).Mask();
    else
        return static_cast<int64_t>(Member<M>(r));
}

template <auto M> void SetOrdinal(TVynRpcItem& r, int64_t v) {
    using T = MemberType<M>;
    if constexpr (IsRpcSet<T>::value)
        Member<M>(r) = T::FromMask(static_cast<uint32_t>(v));
    else if constexpr (std::is_same_v<T, bool>)
        Member<M>(r) = v != 0;
    else
        Member<M>(r) = static_cast<T>(v);
}

template <auto M> double GetFloat(const TVynRpcItem& r) { return Member<M>(r); }
template <auto M> void SetFloat(TVynRpcItem& r, double v) { Member<M>(r) = v; }
template <auto M> std::string& Text(TVynRpcItem& r) { return Member<M>(r); }
template <auto M> RpcObjectBase& Object(TVynRpcItem& r) { return Member<M>(r); }

template <auto M> constexpr RpcField OrdinalField(const char* name, RpcKind kind, int32_t minValue, int32_t maxValue) {
    RpcField f{name, kind};
    f.minValue = minValue;
    f.maxValue = maxValue;
    f.getOrdinal = &GetOrdinal<M>;
    f.setOrdinal = &SetOrdinal<M>;
    return f;
}

template <auto M> constexpr RpcField IntegerField(const char* name) {
    static_assert(std::is_same_v<MemberType<M>, int32_t>, "an Integer field is an int32_t");
    return OrdinalField<M>(name, RpcKind::Integer, 0, 0);
}
template <auto M> constexpr RpcField Int64Field(const char* name) {
    static_assert(std::is_same_v<MemberType<M>, int64_t>, "an Int64 field is an int64_t");
    return OrdinalField<M>(name, RpcKind::Int64, 0, 0);
}
template <auto M> constexpr RpcField BooleanField(const char* name) {
    static_assert(std::is_same_v<MemberType<M>, bool>, "a Boolean field is a bool");
    return OrdinalField<M>(name, RpcKind::Boolean, 0, 1);
}
template <auto M> constexpr RpcField EnumField(const char* name) {
    using T = MemberType<M>;
    static_assert(std::is_enum_v<T>, "an Enum field holds an enumeration declared with VYN_RPC_ENUM");
    return OrdinalField<M>(name, RpcKind::Enumeration, 0, VynRpcEnumMax(T{}));
}
template <auto M> constexpr RpcField SetField(const char* name) {
    static_assert(IsRpcSet<MemberType<M>>::value, "a Set field holds a RpcSet");
    return OrdinalField<M>(name, RpcKind::Set, 0, 0);
}

template <auto M> constexpr RpcField FloatField(const char* name, RpcKind kind) {
    static_assert(std::is_same_v<MemberType<M>, double>, "a Double or DateTime field is a double");
    RpcField f{name, kind};
    f.getFloat = &GetFloat<M>;
    f.setFloat = &SetFloat<M>;
    return f;
}

template <auto M> constexpr RpcField TextField(const char* name, RpcKind kind) {
    static_assert(std::is_same_v<MemberType<M>, std::string>, "a String or Binary field is a std::string");
    RpcField f{name, kind};
    f.text = &Text<M>;
    return f;
}

template <class T> const RpcClassInfo& ClassOf() { return T::StaticClass(); }

template <auto M, RpcKind kind> constexpr RpcField ObjectField(const char* name) {
    using Slot = MemberType<M>;
    static_assert(IsRpcObject<Slot>::value, "a Record or Array field is a RpcObject");
    using T = typename IsRpcObject<Slot>::Type;
    static_assert(std::is_base_of_v<TVynRpcItem, T>, "a Record or Array field holds a record class");
    static_assert(std::is_base_of_v<TVynRpcArray, T> == (kind == RpcKind::Array),
                  "Array fields hold TVynRpcArray classes, Record fields hold structures");
    static_assert(!std::is_base_of_v<TVynRpcParameters, T>, "a parameter record cannot be a field");
    RpcField f{name, kind};
    f.declaredClass = &ClassOf<T>;
    f.object = &Object<M>;
    return f;
}

template <class C> std::unique_ptr<TVynRpcItem> CreateInstance() { return std::make_unique<C>(); }

template <class C> std::unique_ptr<TVynRpcParameters> CreateParameters(int form) {
    return std::make_unique<C>(static_cast<TVynRpcParamsForm>(form));
}

} // namespace adrelon::rpc::rpc_detail

// Members of a field list.
#define VYN_RPC_MEMBER(kind, ...) VYN_RPC_MEMBER_##kind(__VA_ARGS__)
#define VYN_RPC_MEMBER_Integer(name) int32_t name = 0;
#define VYN_RPC_MEMBER_Int64(name) int64_t name = 0;
#define VYN_RPC_MEMBER_Boolean(name) bool name = false;
#define VYN_RPC_MEMBER_Enum(name, type) type name{};
#define VYN_RPC_MEMBER_Set(name, type) type name{};
#define VYN_RPC_MEMBER_Double(name) double name = 0.0;
#define VYN_RPC_MEMBER_DateTime(name) ::adrelon::common::TDateTime name = 0.0;
#define VYN_RPC_MEMBER_String(name) std::string name;
#define VYN_RPC_MEMBER_Binary(name) ::adrelon::rpc::TVynRpcBinary name;
#define VYN_RPC_MEMBER_Record(name, type) ::adrelon::rpc::RpcObject<type> name;
#define VYN_RPC_MEMBER_Array(name, type) ::adrelon::rpc::RpcObject<type> name;

// Field table entries of a field list (inside the class, where Self names it).
#define VYN_RPC_ENTRY(kind, ...) VYN_RPC_ENTRY_##kind(__VA_ARGS__),
#define VYN_RPC_ENTRY_Integer(name) ::adrelon::rpc::rpc_detail::IntegerField<&Self::name>(#name)
#define VYN_RPC_ENTRY_Int64(name) ::adrelon::rpc::rpc_detail::Int64Field<&Self::name>(#name)
#define VYN_RPC_ENTRY_Boolean(name) ::adrelon::rpc::rpc_detail::BooleanField<&Self::name>(#name)
#define VYN_RPC_ENTRY_Enum(name, type) ::adrelon::rpc::rpc_detail::EnumField<&Self::name>(#name)
#define VYN_RPC_ENTRY_Set(name, type) ::adrelon::rpc::rpc_detail::SetField<&Self::name>(#name)
#define VYN_RPC_ENTRY_Double(name) \
    ::adrelon::rpc::rpc_detail::FloatField<&Self::name>(#name, ::adrelon::rpc::RpcKind::Double)
#define VYN_RPC_ENTRY_DateTime(name) \
    ::adrelon::rpc::rpc_detail::FloatField<&Self::name>(#name, ::adrelon::rpc::RpcKind::DateTime)
#define VYN_RPC_ENTRY_String(name) \
    ::adrelon::rpc::rpc_detail::TextField<&Self::name>(#name, ::adrelon::rpc::RpcKind::String)
#define VYN_RPC_ENTRY_Binary(name) \
    ::adrelon::rpc::rpc_detail::TextField<&Self::name>(#name, ::adrelon::rpc::RpcKind::Binary)
#define VYN_RPC_ENTRY_Record(name, type) \
    ::adrelon::rpc::rpc_detail::ObjectField<&Self::name, ::adrelon::rpc::RpcKind::Record>(#name)
#define VYN_RPC_ENTRY_Array(name, type) \
    ::adrelon::rpc::rpc_detail::ObjectField<&Self::name, ::adrelon::rpc::RpcKind::Array>(#name)

// The class description of a record class with a field list.
#define VYN_RPC_CLASS_INFO(Class, Parent, FIELDS, Method, CreateParameters) \
public: \
    static const ::adrelon::rpc::RpcClassInfo& StaticClass() { \
        using Self = Class; \
        static const ::adrelon::rpc::RpcField fields[] = {FIELDS(VYN_RPC_ENTRY)}; \
        static const ::adrelon::rpc::RpcClassInfo info{#Class, &Parent::StaticClass(), \
                                                       fields, &::adrelon::rpc::rpc_detail::CreateInstance<Class>, \
                                                       Method, CreateParameters}; \
        return info; \
    } \
    const ::adrelon::rpc::RpcClassInfo& RpcClass() const override { return StaticClass(); }

// A structure.
#define VYN_RPC_RECORD(Class, FIELDS) \
    class Class : public ::adrelon::rpc::TVynRpcItem { \
    public: \
        FIELDS(VYN_RPC_MEMBER) \
        Class() { InitFields(); } \
        VYN_RPC_CLASS_INFO(Class, ::adrelon::rpc::TVynRpcItem, FIELDS, nullptr, nullptr) \
    };

// A parameter record of the server method (or event) Method.
#define VYN_RPC_PARAMS(Class, Method, FIELDS) \
    class Class : public ::adrelon::rpc::TVynRpcParameters { \
    public: \
        static constexpr const char* MethodName = Method; \
        FIELDS(VYN_RPC_MEMBER) \
        explicit Class(::adrelon::rpc::TVynRpcParamsForm form = ::adrelon::rpc::pfCall) : TVynRpcParameters(form) { \
            InitFields(); \
        } \
        VYN_RPC_CLASS_INFO(Class, ::adrelon::rpc::TVynRpcParameters, FIELDS, Method, \
                           &::adrelon::rpc::rpc_detail::CreateParameters<Class>) \
    };

// A list of structures of one class.
#define VYN_RPC_LIST(Class, Element) \
    class Class : public ::adrelon::rpc::RpcList<Element> { \
    public: \
        static const ::adrelon::rpc::RpcClassInfo& StaticClass() { \
            static const ::adrelon::rpc::RpcClassInfo info{#Class, \
                                                           &::adrelon::rpc::TVynRpcStructArray::StaticClass(), \
                                                           {}, \
                                                           &::adrelon::rpc::rpc_detail::CreateInstance<Class>}; \
            return info; \
        } \
        const ::adrelon::rpc::RpcClassInfo& RpcClass() const override { return StaticClass(); } \
    };

// An enumeration with ordinals 0, 1, ... in the order given.
#define VYN_RPC_ENUM(Name, ...) \
    enum Name : int32_t { __VA_ARGS__ }; \
    constexpr int32_t VynRpcEnumMax(Name) { \
        constexpr Name values[] = {__VA_ARGS__}; \
        return static_cast<int32_t>(values[sizeof(values) / sizeof(values[0]) - 1]); \
    }

// A set type over a new element enumeration; element n is bit n of the mask.
#define VYN_RPC_SET(SetName, ElementName, ...) \
    VYN_RPC_ENUM(ElementName, __VA_ARGS__) \
    static_assert(VynRpcEnumMax(ElementName{}) < 32, "a set has at most 32 elements"); \
    using SetName = ::adrelon::rpc::RpcSet<ElementName>;
