#pragma once
// The program's own user field definitions on the server ("JTLSpacer", "JTLContactKey",
// "JTLContactGroup"): created when missing, with the next free order numbers.

#include <functional>
#include <string>

#include "sync/contact_server.h"

namespace adrelon::sync {

// Called for a definition that could not be created; the next run tries again.
using UserFieldErrorHandler = std::function<void(const std::string& name, const std::string& message)>;

// Lists the definitions and creates each missing one (names compared exactly). A failing
// listing raises; a failing creation is reported to onError and skipped. Returns how many
// were created.
int CreateUserFields(ContactServer& server, const UserFieldErrorHandler& onError = {});

} // namespace adrelon::sync
