/*
 * Fills API records with varied, non-initial values by walking their field tables, and compares
 * single fields, so tests can round-trip any call class without knowing it. A single seed counter,
 * passed by reference through every nested call, advances once per filled field and feeds the
 * per-kind value generators. Array items are dispatched to FillArray, and struct arrays recurse
 * back into FillRecord, so a whole object tree gets distinct values. SameField is the matching
 * check after a round trip, and CallClasses lists the call parameter classes to run over.
 */
#include "tests/api/record_fill.h"

#include <cstdint>
#include <limits>
#include <string>

#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"

namespace apitest {

namespace {

using adrelon::rpc::RpcKind;

// The text is picked by seed modulo 4 and followed by the seed itself, so two different seeds
// never give the same string; for example, Text(6) is the third text plus " #6".
std::string Text(int seed) {
    static const char* const kTexts[] = {
        "Zażółć gęślą jaźń",
        "Příliš žluťoučký kůň úpěl ďábelské ódy",
        "emoji 😀🎉, € and ß",
        "specials \"quoted\" back\\slash /slash \t tab \n line \x01 control",
    };
    return std::string(kTexts[seed % 4]) + " #" + std::to_string(seed);
}

// Gives all 256 byte values once, rotated by the seed; Bytes(3) starts with 0x03 and ends with
// 0x02.
std::string Bytes(int seed) {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>((i + seed) & 0xFF);
    return b;
}

// Two seeds in five give the int32 limits; the others give seed-dependent values of alternating
// sign. For example, seed 7 takes case 2 and gives -(8)*7919 = -63352.
int32_t Integer(int seed) {
    switch (seed % 5) {
    case 0: return std::numeric_limits<int32_t>::max();
    case 1: return std::numeric_limits<int32_t>::min();
    case 2: return -(seed + 1) * 7919;
    default: return (seed + 1) * 104729;
    }
}

// Integer arrays get three elements with a literal 0 between two generated values. String and
// struct arrays get two elements each. Each generated element takes its own seed.
void FillArray(adrelon::rpc::TVynRpcArray& array, int& seed) {
    switch (array.ArrayKind()) {
    case adrelon::rpc::RpcArrayKind::Integer: {
        auto& a = static_cast<adrelon::rpc::TVynRpcIntegerArray&>(array);
        a.Add(Integer(seed++));
        a.Add(0);
        a.Add(Integer(seed++));
        break;
    }
    case adrelon::rpc::RpcArrayKind::String: {
        auto& a = static_cast<adrelon::rpc::TVynRpcStringArray&>(array);
        a.Add(Text(seed++));
        a.Add(Text(seed++));
        break;
    }
    case adrelon::rpc::RpcArrayKind::Struct: {
        auto& a = static_cast<adrelon::rpc::TVynRpcStructArray&>(array);
        for (int i = 0; i < 2; ++i) FillRecord(a.AddNew(), seed);
        break;
    }
    }
}

} // namespace

void FillRecord(adrelon::rpc::TVynRpcItem& item, int& seed, const FieldFilter& filter) {
    if (item.Family() == adrelon::rpc::RpcFamily::Array) {
        FillArray(static_cast<adrelon::rpc::TVynRpcArray&>(item), seed);
        return;
    }
    for (const adrelon::rpc::RpcField& f : item.Fields()) {
        // A skipped field takes no seed, so the filter changes the values of the fields that
        // follow it.
        if (filter && !filter(item, f)) continue;
        const int s = seed++;
        switch (f.kind) {
        case RpcKind::Integer: item.SetOrdinal(f, Integer(s)); break;
        // Shifting happens before the OR, so s = 1 gives -((2 << 40) | 12345) = -2199023267897.
        case RpcKind::Int64: item.SetOrdinal(f, (s % 2 ? -1 : 1) * ((int64_t(s) + 1) << 40 | 12345)); break;
        case RpcKind::Boolean: item.SetOrdinal(f, 1); break;
        // This keeps the value between 1 and maxValue. With maxValue 3 and s = 4, the value is 2.
        case RpcKind::Enumeration: item.SetOrdinal(f, 1 + s % f.maxValue); break;
        // Bit 0 is always set, plus one of bits 1 to 6; s = 3 gives 1 | 16 = 17.
        case RpcKind::Set: item.SetOrdinal(f, 1 | 1 << (1 + s % 6)); break;
        case RpcKind::Double: item.SetFloat(f, (s % 2 ? -1 : 1) * (1234.5 + s * 0.25)); break;
        // The fraction is 0, 0.25, 0.5 or 0.75 of a day; s = 5 gives 45005.25.
        case RpcKind::DateTime: item.SetFloat(f, 45000.0 + s + (s % 4) * 0.25); break;
        case RpcKind::String: item.SetText(f, Text(s)); break;
        case RpcKind::Binary: item.SetText(f, Bytes(s)); break;
        case RpcKind::Record:
        case RpcKind::Array: {
            adrelon::rpc::RpcObjectBase& slot = item.ObjectSlot(f);
            if (!slot.Get()) item.SetObject(f, f.declaredClass().create()); // an empty call argument
            // Recurses with no filter, so a nested record or list is filled completely.
            FillRecord(*slot.Get(), seed);
            break;
        }
        }
    }
}

// Ordinal, float and text kinds are compared with ==. Object kinds are equal when both objects
// Equals each other, or when both are null. A kind not handled by the switch falls through to
// false.
bool SameField(const adrelon::rpc::TVynRpcItem& a, const adrelon::rpc::TVynRpcItem& b,
               const adrelon::rpc::RpcField& f) {
    switch (f.kind) {
    case RpcKind::Integer:
    case RpcKind::Int64:
    case RpcKind::Boolean:
    case RpcKind::Enumeration:
    case RpcKind::Set: return a.GetOrdinal(f) == b.GetOrdinal(f);
    case RpcKind::Double:
    case RpcKind::DateTime: return a.GetFloat(f) == b.GetFloat(f);
    case RpcKind::String:
    case RpcKind::Binary: return a.GetText(f) == b.GetText(f);
    case RpcKind::Record:
    case RpcKind::Array: {
        const adrelon::rpc::TVynRpcItem* x = a.GetObject(f);
        const adrelon::rpc::TVynRpcItem* y = b.GetObject(f);
        return x && y ? x->Equals(*y) : x == y;
    }
    }
    return false;
}

// The nine call parameter classes, in a fixed order.
std::vector<const adrelon::rpc::RpcClassInfo*> CallClasses() {
    using namespace adrelon::api;
    return {&itemslib::TRpcItemsNew::StaticClass(),
            &itemslib::TRpcItemsPut::StaticClass(),
            &itemslib::TRpcItemsLock::StaticClass(),
            &itemslib::TRpcItemsUnlock::StaticClass(),
            &userslib::TRpcUsersGetUserInfo::StaticClass(),
            &groupslib::TRpcGroupsGetList::StaticClass(),
            &userfieldslib::TRpcUserFieldsGetList::StaticClass(),
            &userfieldslib::TRpcUserFieldsNew::StaticClass(),
            &infolib::TRpcInfoGetServerInfo::StaticClass()};
}

} // namespace apitest
