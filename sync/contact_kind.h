#pragma once
// The two kinds of ERP record that become contacts.

#include <string_view>

namespace adrelon::sync {

enum class ContactKind { Customer, Supplier };

// "Kunde", "Lieferant".
inline std::string_view ContactKindName(ContactKind kind) {
    return kind == ContactKind::Customer ? "Kunde" : "Lieferant";
}

} // namespace adrelon::sync
