/*
 * Turns a TVynRpcItem tree into the flat binary encoding and back, and lists the text that
 * encoding would degrade. Saving enters SaveObject, which hands arrays to SaveArray and other
 * records to SaveFields. Both recurse into nested objects with depth plus one, through a TWriter
 * that appends little-endian values to one output string. Loading mirrors that path with a TReader
 * over a string_view, where LoadFields gives each nested record its own reader over just its
 * announced bytes. Both directions start at depth 1 and raise AdrelonError once depth passes
 * kBinaryMaxDepth. CollectTextLost walks the same outgoing fields but records paths instead of
 * writing.
 */
#include "rpc/binary_encoding.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

#include "common/charset.h"
#include "common/error.h"

namespace adrelon::rpc {

namespace {

// Lengths and counts travel as signed 32-bit numbers; nothing larger is written.
constexpr size_t kMaxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Names the field and the class of the object being filled; when what is given it says which part
// ran out, so "string" ends the message with "(string not found).".
[[noreturn]] void RaiseMissing(const RpcField& field, const TVynRpcItem& item, const char* what = nullptr) {
    std::string message = "Missing value for property " + Quoted(field.name) + " in object " + Quoted(item.ClassName());
    if (what) message += std::string(" (") + what + " not found)";
    throw common::AdrelonError(message + ".");
}

// what names the part of the array that ran short ("count" or "value"); detail, when given, is
// appended in parentheses.
[[noreturn]] void RaiseArray(const char* what, const TVynRpcItem& array, const char* detail = nullptr) {
    std::string message = std::string("Missing array ") + what + " in object " + Quoted(array.ClassName());
    if (detail) message += std::string(" (") + detail + ")";
    throw common::AdrelonError(message + ".");
}

[[noreturn]] void RaiseTooDeep(const TVynRpcItem& item) {
    throw common::AdrelonError("The binary data of object " + Quoted(item.ClassName()) + " nests deeper than " +
                               std::to_string(kBinaryMaxDepth) + " levels.");
}

// ---- saving ----

class TWriter {
public:
    explicit TWriter(std::string& out) : out_(out) {}

    // Least significant byte first: 0x01020304 appends the bytes 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    // A 4-byte length and the bytes; false when they are too long for the length.
    bool Bytes(std::string_view bytes) {
        // The check comes before anything is appended, so a false return leaves the output
        // unchanged and the caller can raise with the field's name.
        if (bytes.size() > kMaxLength) return false;
        U32(static_cast<uint32_t>(bytes.size()));
        out_.append(bytes);
        return true;
    }
    size_t Size() const { return out_.size(); }
    // Overwrites four bytes already written at offset at, in the same byte order as U32. The
    // caller must have reserved them first, as SaveFields does with U32(0).
    void PatchU32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFFu);
    }

private:
    std::string& out_;
};

// Any byte of 0x80 or above means a multi-byte UTF-8 sequence, which needs conversion.
bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Text goes out in Windows-1252; ASCII is the same in both and is written as it is.
bool WriteText(TWriter& w, std::string_view utf8) {
    // Only non-ASCII text is converted, and the length written is that of the converted bytes
    // rather than the UTF-8 input.
    return IsAscii(utf8) ? w.Bytes(utf8) : w.Bytes(common::Utf8ToAnsi(utf8, true));
}

// The loading counterpart of WriteText: pure ASCII is copied, anything else is converted to UTF-8.
std::string TextOf(std::string_view win1252) {
    return IsAscii(win1252) ? std::string(win1252) : common::AnsiToUtf8(win1252);
}

[[noreturn]] void RaiseTooLarge(const RpcField& field, const TVynRpcItem& item) {
    throw common::AdrelonError("The value of property " + Quoted(field.name) + " in object " +
                               Quoted(item.ClassName()) + " is too large for the binary encoding.");
}

void SaveObject(TWriter& w, const TVynRpcItem& item, int depth);

// Values go out in Fields() order with no names or separators, so the loader must walk the same
// table with the same incoming/outgoing split to stay aligned.
void SaveFields(TWriter& w, const TVynRpcItem& item, int depth) {
    for (const RpcField& f : item.Fields()) {
        if (!item.IsOutgoing(f)) continue;
        switch (f.kind) {
        case RpcKind::Integer:
        case RpcKind::Enumeration:
        case RpcKind::Boolean:
        // Booleans, enumerations and sets share the ordinal path with integers; the cast keeps the
        // low 32 bits of the ordinal.
        case RpcKind::Set: w.U32(static_cast<uint32_t>(item.GetOrdinal(f))); break;
        case RpcKind::Int64: w.U64(static_cast<uint64_t>(item.GetOrdinal(f))); break;
        case RpcKind::Double:
        // The double's bit pattern is sent unchanged: 1.0 becomes 0x3FF0000000000000, written low
        // byte first.
        case RpcKind::DateTime: w.U64(std::bit_cast<uint64_t>(item.GetFloat(f))); break;
        case RpcKind::String:
            if (!WriteText(w, item.GetText(f))) RaiseTooLarge(f, item);
            break;
        case RpcKind::Binary:
            if (!w.Bytes(item.GetText(f))) RaiseTooLarge(f, item);
            break;
        case RpcKind::Record:
        case RpcKind::Array: {
            // The length goes in front once the object's own encoding is written.
            const size_t at = w.Size();
            // Reserves the length slot; its offset is remembered so the real length can be patched
            // in once the object's size is known.
            w.U32(0);
            // A field without an object leaves the slot at 0, which LoadFields reads as an empty
            // field.
            if (const TVynRpcItem* object = item.GetObject(f)) {
                SaveObject(w, *object, depth + 1);
                // The length leaves out the slot itself: with the slot at 10 and the output ending
                // at 30, it is 30 - 10 - 4 = 16.
                const size_t length = w.Size() - at - 4;
                if (length > kMaxLength) RaiseTooLarge(f, item);
                w.PatchU32(at, static_cast<uint32_t>(length));
            }
            break;
        }
        }
    }
}

// Writes the count, then the elements by kind. The casts to the concrete array classes rely on
// ArrayKind matching the object's real type.
void SaveArray(TWriter& w, const TVynRpcArray& array, int depth) {
    if (static_cast<size_t>(array.Count()) > kMaxLength)
        throw common::AdrelonError("Object " + Quoted(array.ClassName()) +
                                   " has too many elements for the binary encoding.");
    w.U32(static_cast<uint32_t>(array.Count()));
    switch (array.ArrayKind()) {
    case RpcArrayKind::Integer: {
        const auto& a = static_cast<const TVynRpcIntegerArray&>(array);
        for (int i = 0; i < a.Count(); ++i) w.U32(static_cast<uint32_t>(a.Items(i)));
        break;
    }
    case RpcArrayKind::String: {
        const auto& a = static_cast<const TVynRpcStringArray&>(array);
        for (int i = 0; i < a.Count(); ++i) {
            // Binary string arrays are written byte for byte; text arrays go through the
            // Windows-1252 conversion.
            const bool fits = a.IsBinary() ? w.Bytes(a.Items(i)) : WriteText(w, a.Items(i));
            if (!fits)
                throw common::AdrelonError("An element of object " + Quoted(a.ClassName()) +
                                           " is too large for the binary encoding.");
        }
        break;
    }
    case RpcArrayKind::Struct: {
        const auto& a = static_cast<const TVynRpcStructArray&>(array);
        // Structure elements are written back to back with no length of their own, so loading must
        // consume each one exactly.
        for (int i = 0; i < a.Count(); ++i) SaveObject(w, a.Items(i), depth + 1);
        break;
    }
    }
}

void SaveObject(TWriter& w, const TVynRpcItem& item, int depth) {
    // The depth is checked before any byte of this object is written.
    if (depth > kBinaryMaxDepth) RaiseTooDeep(item);
    if (item.Family() == RpcFamily::Array)
        SaveArray(w, static_cast<const TVynRpcArray&>(item), depth);
    else
        SaveFields(w, item, depth);
}

// The paths of the text SaveObject would write with "?" in it.
void CollectTextLost(const TVynRpcItem& item, const std::string& prefix, int depth, std::vector<std::string>& out) {
    if (depth > kBinaryMaxDepth) return; // saving refuses it anyway
    if (item.Family() == RpcFamily::Array) {
        const auto& array = static_cast<const TVynRpcArray&>(item);
        if (array.ArrayKind() == RpcArrayKind::String) {
            const auto& a = static_cast<const TVynRpcStringArray&>(array);
            if (a.IsBinary()) return;
            // Each element that does not fit is reported with its index, e.g. prefix "Tags" and i
            // = 3 give "Tags[3]".
            for (int i = 0; i < a.Count(); ++i)
                if (!common::FitsWin1252(a.Items(i))) out.push_back(prefix + "[" + std::to_string(i) + "]");
        } else if (array.ArrayKind() == RpcArrayKind::Struct) {
            const auto& a = static_cast<const TVynRpcStructArray&>(array);
            for (int i = 0; i < a.Count(); ++i)
                CollectTextLost(a.Items(i), prefix + "[" + std::to_string(i) + "].", depth + 1, out);
        }
        return;
    }
    for (const RpcField& f : item.Fields()) {
        if (!item.IsOutgoing(f)) continue;
        if (f.kind == RpcKind::String) {
            if (!common::FitsWin1252(item.GetText(f))) out.push_back(prefix + f.name);
        } else if (f.IsObject()) {
            // Record fields add a dot so their members read "Properties.Contact"; array fields add
            // none because the array appends "[i]" itself.
            if (const TVynRpcItem* object = item.GetObject(f))
                CollectTextLost(*object, prefix + f.name + (f.kind == RpcKind::Record ? "." : ""), depth + 1, out);
        }
    }
}

// ---- loading ----

// Reads from a window of the data; every read is checked by the caller with Has().
class TReader {
public:
    // pos_ is an offset into data. Reads do no bounds checks of their own and rely on the caller's
    // Has().
    TReader(std::string_view data, size_t pos) : data_(data), pos_(pos) {}

    // This assumes pos_ never passes data_.size(); BinaryLoad clamps its start, and every Take is
    // preceded by Has.
    size_t Left() const { return data_.size() - pos_; }
    bool Has(size_t n) const { return Left() >= n; }
    size_t Pos() const { return pos_; }

    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte(i)) << (8 * i);
        pos_ += 4;
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte(i)) << (8 * i);
        pos_ += 8;
        return v;
    }
    std::string_view Take(size_t n) {
        std::string_view s = data_.substr(pos_, n);
        pos_ += n;
        return s;
    }

private:
    unsigned char Byte(int i) const { return static_cast<unsigned char>(data_[pos_ + static_cast<size_t>(i)]); }

    std::string_view data_;
    size_t pos_;
};

void LoadObject(TVynRpcItem& item, TReader& r, int depth);

// Reads incoming fields in the same table order SaveFields writes them, and stops at the first
// field whose bytes are missing.
void LoadFields(TVynRpcItem& item, TReader& r, int depth) {
    for (const RpcField& f : item.Fields()) {
        if (!item.IsIncoming(f)) continue;
        switch (f.kind) {
        case RpcKind::Integer:
        case RpcKind::Enumeration:
        case RpcKind::Boolean:
            if (!r.Has(4)) RaiseMissing(f, item);
            // The unsigned value is reinterpreted as signed, so the bytes FF FF FF FF become -1.
            item.SetOrdinal(f, static_cast<int32_t>(r.U32())); // bounds-checked there
            break;
        case RpcKind::Set:
            if (!r.Has(4)) RaiseMissing(f, item);
            // A set is widened without sign extension, so FF FF FF FF stays the mask 4294967295
            // instead of -1.
            item.SetOrdinal(f, static_cast<int64_t>(r.U32()));
            break;
        case RpcKind::Int64:
            if (!r.Has(8)) RaiseMissing(f, item);
            item.SetOrdinal(f, static_cast<int64_t>(r.U64()));
            break;
        case RpcKind::Double:
        case RpcKind::DateTime:
            if (!r.Has(8)) RaiseMissing(f, item);
            item.SetFloat(f, std::bit_cast<double>(r.U64()));
            break;
        case RpcKind::String:
        case RpcKind::Binary: {
            if (!r.Has(4)) RaiseMissing(f, item);
            const uint32_t length = r.U32();
            // The announced length is checked against the bytes left before any copy, so a huge
            // length fails here without allocating.
            if (!r.Has(length)) RaiseMissing(f, item, "string");
            std::string_view bytes = r.Take(length);
            item.SetText(f, f.kind == RpcKind::String ? TextOf(bytes) : std::string(bytes));
            break;
        }
        case RpcKind::Record:
        case RpcKind::Array: {
            if (!r.Has(4)) RaiseMissing(f, item);
            const uint32_t length = r.U32();
            if (!r.Has(length)) RaiseMissing(f, item, "object");
            // The object reads only the bytes its length announces; whatever it leaves of
            // them is passed over.
            TReader inner(r.Take(length), 0);
            // The announced bytes are taken even when the field has no object, so the following
            // fields stay aligned.
            TVynRpcItem* object = item.GetObject(f);
            // A length of 0 means nothing was saved, and the existing object is left as it is.
            if (length > 0 && object) LoadObject(*object, inner, depth + 1);
            break;
        }
        }
    }
}

void LoadArray(TVynRpcArray& array, TReader& r, int depth) {
    // A structure array must know its element class before anything is read, because each element
    // is created from it.
    if (array.ArrayKind() == RpcArrayKind::Struct && !static_cast<TVynRpcStructArray&>(array).ItemClass())
        throw common::AdrelonError("No class type defined in " + Quoted(array.ClassName()) + ".");
    if (!r.Has(4)) RaiseArray("count", array);
    // The count is only an upper bound: the elements end with the data, and no room is
    // set aside for them in advance.
    const uint32_t count = r.U32();
    switch (array.ArrayKind()) {
    case RpcArrayKind::Integer: {
        auto& a = static_cast<TVynRpcIntegerArray&>(array);
        // The loop stops at the count or when the data runs out: a count of 1000 with 8 bytes left
        // adds two integers and ends without error.
        for (uint32_t i = 0; i < count && r.Left() > 0; ++i) {
            if (!r.Has(4)) RaiseArray("value", a);
            a.Add(static_cast<int32_t>(r.U32()));
        }
        break;
    }
    case RpcArrayKind::String: {
        auto& a = static_cast<TVynRpcStringArray&>(array);
        for (uint32_t i = 0; i < count && r.Left() > 0; ++i) {
            if (!r.Has(4)) RaiseArray("value", a);
            const uint32_t length = r.U32();
            if (!r.Has(length)) RaiseArray("value", a, "string not found");
            std::string_view bytes = r.Take(length);
            a.Add(a.IsBinary() ? std::string(bytes) : TextOf(bytes));
        }
        break;
    }
    case RpcArrayKind::Struct: {
        auto& a = static_cast<TVynRpcStructArray&>(array);
        for (uint32_t i = 0; i < count && r.Left() > 0; ++i) {
            // Each element is created fresh and added only after it loads; if loading throws, the
            // unique_ptr discards it.
            std::unique_ptr<TVynRpcItem> element = a.ItemClass()->create();
            const size_t before = r.Pos();
            LoadObject(*element, r, depth + 1);
            a.Add(std::move(element));
            // An element that reads no bytes would let a hostile count add elements forever.
            if (r.Pos() == before) break;
        }
        break;
    }
    }
}

void LoadObject(TVynRpcItem& item, TReader& r, int depth) {
    // The same depth limit as saving, so anything BinarySave accepts nests shallowly enough to
    // load.
    if (depth > kBinaryMaxDepth) RaiseTooDeep(item);
    if (item.Family() == RpcFamily::Array)
        LoadArray(static_cast<TVynRpcArray&>(item), r, depth);
    else
        LoadFields(item, r, depth);
}

} // namespace

std::vector<std::string> TextLostInBinary(const TVynRpcItem& item) {
    std::vector<std::string> paths;
    // Starts at depth 1 with an empty prefix, so top-level fields appear under their bare names.
    CollectTextLost(item, "", 1, paths);
    return paths;
}

std::string BinarySave(const TVynRpcItem& item) {
    std::string out;
    TWriter w(out);
    // Depth starts at 1, matching BinaryLoad, so both directions draw the same nesting limit.
    SaveObject(w, item, 1);
    return out;
}

size_t BinaryLoad(TVynRpcItem& item, std::string_view data, size_t position) {
    if (position == 0) throw common::AdrelonError("Binary data is read from position 1 on; position 0 is not valid.");
    // Converts the 1-based position to an offset: position 1 reads from the first byte. A position
    // past the end clamps to data.size(), so the first read fails unless the record has no
    // incoming fields.
    const size_t start = position - 1 < data.size() ? position - 1 : data.size();
    TReader r(data, start);
    LoadObject(item, r, 1);
    // Bytes consumed rather than the end offset: position 5 with the reader stopping at offset 20
    // returns 20 - 4 = 16.
    return r.Pos() - start;
}

} // namespace adrelon::rpc
