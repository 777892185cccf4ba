/*
 * Creates the program's contact user field definitions on the server where they are missing. The
 * existing fields are listed once; the highest Order among them is the starting point, and each
 * definition that is created takes the next number. When a creation fails, its number is given
 * back so that the next definition takes it, and the failure goes to onError. Returns how many
 * definitions were created.
 */
#include "sync/userfield_provisioning.h"

#include <algorithm>
#include <exception>

namespace adrelon::sync {

using namespace api::userfieldslib;

namespace {

struct Definition {
    const char* name;
    const char* description;
    api::TRpcUserFieldDataType type;
};

// Definitions are created in this order, and a definition that already exists takes no number.
// Example: highest existing Order 5 with JTLSpacer present gives JTLContactKey 6 and
// JTLContactGroup 7.
constexpr Definition kDefinitions[] = {
    {"JTLSpacer", "", api::ufdtString},
    {"JTLContactKey", "JTL Fremdschl\xC3\xBCssel", api::ufdtInt64},
    {"JTLContactGroup", "JTL Gruppe", api::ufdtString},
};

} // namespace

int CreateUserFields(ContactServer& server, const UserFieldErrorHandler& onError) {
    const std::unique_ptr<api::userfieldslib::TRpcUserFieldList> list = server.GetUserFields();
    int32_t counter = 0;
    // Checks only the list fetched above; fields created in this call are not added to it.
    const auto exists = [&](const char* name) {
        for (int i = 0; i < list->Count(); ++i)
            if (list->Items(i).Name == name) return true;
        return false;
    };
    // With no existing fields the counter stays 0, so the first definition created gets Order 1.
    for (int i = 0; i < list->Count(); ++i) counter = std::max(counter, list->Items(i).Order);

    int created = 0;
    for (const Definition& d : kDefinitions) {
        if (exists(d.name)) continue;
        ++counter;
        try {
            TRpcUserField field;
            field.Name = d.name;
            field.Description = d.description;
            field.DataType = d.type;
            field.Visible = api::ufvYes;
            field.ReadOnly = true;
            field.Kinds = TRpcUserFieldKinds{ufkContact};
            field.Order = counter;
            server.NewUserField(field);
            ++created;
        } catch (const std::exception& e) {
            // Gives the number back: if JTLContactKey fails at 6, JTLContactGroup takes 6.
            --counter;
            if (onError) onError(d.name, e.what());
        }
    }
    return created;
}

} // namespace adrelon::sync
