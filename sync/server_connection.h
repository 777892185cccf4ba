#pragma once
// The client manager's connection settings from the "Connection" settings.

#include <string>

#include "rpc/vyn_rpcclientmanager.h"
#include "sync/settings.h"

namespace adrelon::sync {

// Settings for the client manager: authentication always on, the login as instanceId, "-"
// and the user name (the server keeps locks per login), timeouts in milliseconds, encryption
// for both transport kinds, the extra TLS trust. dataDirectory holds transfer files.
rpc::RpcClientSettings ClientSettingsFor(const ServerSettings& server, const std::string& instanceId,
                                         const std::string& dataDirectory);

// The instance ID in front of a login made by ClientSettingsFor, or "" when it has none.
std::string InstanceIdOfLogin(const std::string& login);

// settings with the login's instance ID replaced by instanceId (same user).
rpc::RpcClientSettings WithInstanceId(rpc::RpcClientSettings settings, const std::string& instanceId);

} // namespace adrelon::sync
