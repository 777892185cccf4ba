#pragma once
// Helpers of the binary encoding tests: hexadecimal dumps and the text a record holds after
// a trip through Windows-1252.

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/charset.h"
#include "rpc/vyn_rpcitem.h"

namespace rpctest {

// "01 0a ff" for the bytes 0x01 0x0A 0xFF (separator " "), or "010aff" (separator "").
inline std::string ToHex(std::string_view bytes, std::string_view separator = " ") {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += separator;
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The bytes of a hexadecimal text; spaces, line breaks and "|" between bytes are ignored.
inline std::string FromHex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n' || c == '|') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not hexadecimal");
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hexadecimal digits");
    return out;
}

// Replaces every text of the record (String fields and text string arrays, nested ones
// included) by what survives Windows-1252: characters it lacks become "?".
inline void ToWireText(adrelon::rpc::TVynRpcItem& item) {
    auto wire = [](const std::string& s) { return adrelon::common::AnsiToUtf8(adrelon::common::Utf8ToAnsi(s, true)); };
    if (item.Family() == adrelon::rpc::RpcFamily::Array) {
        auto& array = static_cast<adrelon::rpc::TVynRpcArray&>(item);
        if (array.ArrayKind() == adrelon::rpc::RpcArrayKind::String) {
            auto& strings = static_cast<adrelon::rpc::TVynRpcStringArray&>(array);
            if (strings.IsBinary()) return;
            std::vector<std::string> texts;
            for (int i = 0; i < strings.Count(); ++i) texts.push_back(wire(strings.Items(i)));
            strings.Clear();
            for (std::string& t : texts) strings.Add(std::move(t));
        } else if (array.ArrayKind() == adrelon::rpc::RpcArrayKind::Struct) {
            auto& structs = static_cast<adrelon::rpc::TVynRpcStructArray&>(array);
            for (int i = 0; i < structs.Count(); ++i) ToWireText(structs.Items(i));
        }
        return;
    }
    for (const adrelon::rpc::RpcField& f : item.Fields()) {
        if (f.kind == adrelon::rpc::RpcKind::String) item.SetText(f, wire(item.GetText(f)));
        if (f.IsObject() && item.GetObject(f)) ToWireText(*item.GetObject(f));
    }
}

} // namespace rpctest
