#include "tests/api/record_fill.h"

#include <cstdint>
#include <limits>
#include <string>

namespace apitest {

namespace {

using vyn::TVynRpcKind;

std::string Text(int seed) {
    static const char* const kTexts[] = {
        "Zażółć gęślą jaźń",
        "Příliš žluťoučký kůň úpěl ďábelské ódy",
        "emoji 😀🎉, € and ß",
        "specials \"quoted\" back\\slash /slash \t tab \n line \x01 control",
    };
    return std::string(kTexts[seed % 4]) + " #" + std::to_string(seed);
}

std::string Bytes(int seed) {
    std::string b;
    for (int i = 0; i < 256; ++i) b += static_cast<char>((i + seed) & 0xFF);
    return b;
}

int32_t Integer(int seed) {
    switch (seed % 5) {
    case 0: return std::numeric_limits<int32_t>::max();
    case 1: return std::numeric_limits<int32_t>::min();
    case 2: return -(seed + 1) * 7919;
    default: return (seed + 1) * 104729;
    }
}

void FillArray(vyn::TVynRpcArray& array, int& seed) {
    switch (array.ArrayKind()) {
    case vyn::TVynRpcArrayKind::Integer: {
        auto& a = static_cast<vyn::TVynRpcIntegerArray&>(array);
        a.Add(Integer(seed++));
        a.Add(0);
        a.Add(Integer(seed++));
        break;
    }
    case vyn::TVynRpcArrayKind::String: {
        auto& a = static_cast<vyn::TVynRpcStringArray&>(array);
        a.Add(Text(seed++));
        a.Add(Text(seed++));
        break;
    }
    case vyn::TVynRpcArrayKind::Struct: {
        auto& a = static_cast<vyn::TVynRpcStructArray&>(array);
        for (int i = 0; i < 2; ++i) FillRecord(a.AddNew(), seed);
        break;
    }
    }
}

} // namespace

void FillRecord(vyn::TVynRpcItem& item, int& seed, const FieldFilter& filter) {
    if (item.Family() == vyn::TVynRpcFamily::Array) {
        FillArray(static_cast<vyn::TVynRpcArray&>(item), seed);
        return;
    }
    for (const vyn::TVynRpcField& f : item.Fields()) {
        if (filter && !filter(item, f)) continue;
        const int s = seed++;
        switch (f.kind) {
        case TVynRpcKind::Integer: item.SetOrdinal(f, Integer(s)); break;
        case TVynRpcKind::Int64:
            item.SetOrdinal(f, (s % 2 ? -1 : 1) * ((int64_t(s) + 1) << 40 | 12345));
            break;
        case TVynRpcKind::Boolean: item.SetOrdinal(f, 1); break;
        case TVynRpcKind::Enumeration: item.SetOrdinal(f, 1 + s % f.maxValue); break;
        case TVynRpcKind::Set: item.SetOrdinal(f, 1 | 1 << (1 + s % 6)); break;
        case TVynRpcKind::Double: item.SetFloat(f, (s % 2 ? -1 : 1) * (1234.5 + s * 0.25)); break;
        case TVynRpcKind::DateTime: item.SetFloat(f, 45000.0 + s + (s % 4) * 0.25); break;
        case TVynRpcKind::String: item.SetText(f, Text(s)); break;
        case TVynRpcKind::Binary: item.SetText(f, Bytes(s)); break;
        case TVynRpcKind::Record:
        case TVynRpcKind::Array: {
            vyn::TVynRpcObjectBase& slot = item.ObjectSlot(f);
            if (!slot.Get()) item.SetObject(f, f.declaredClass().create());  // an empty call argument
            FillRecord(*slot.Get(), seed);
            break;
        }
        }
    }
}

bool SameField(const vyn::TVynRpcItem& a, const vyn::TVynRpcItem& b, const vyn::TVynRpcField& f) {
    switch (f.kind) {
    case TVynRpcKind::Integer:
    case TVynRpcKind::Int64:
    case TVynRpcKind::Boolean:
    case TVynRpcKind::Enumeration:
    case TVynRpcKind::Set: return a.GetOrdinal(f) == b.GetOrdinal(f);
    case TVynRpcKind::Double:
    case TVynRpcKind::DateTime: return a.GetFloat(f) == b.GetFloat(f);
    case TVynRpcKind::String:
    case TVynRpcKind::Binary: return a.GetText(f) == b.GetText(f);
    case TVynRpcKind::Record:
    case TVynRpcKind::Array: {
        const vyn::TVynRpcItem* x = a.GetObject(f);
        const vyn::TVynRpcItem* y = b.GetObject(f);
        return x && y ? x->Equals(*y) : x == y;
    }
    }
    return false;
}

} // namespace apitest
