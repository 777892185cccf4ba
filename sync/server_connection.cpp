/*
 * Builds the RPC client manager's settings from the stored connection settings, and reads or swaps
 * the instance ID that ClientSettingsFor puts in front of the login. A login with an ID has 32
 * uppercase hexadecimal characters, then '-', then the user name. InstanceIdOfLogin recognises
 * that form, and WithInstanceId uses it to strip the old prefix before adding the new one.
 */
#include "sync/server_connection.h"

#include "common/version.h"

namespace adrelon::sync {

rpc::RpcClientSettings ClientSettingsFor(const ServerSettings& server, const std::string& instanceId,
                                         const std::string& dataDirectory) {
    rpc::RpcClientSettings s;
    s.ProtocolKind = server.Protocol;
    s.Host = server.Host;
    s.Port = static_cast<uint16_t>(server.Port);
    s.RpcpUseEncryption = server.UseEncryption;
    s.HttpUseEncryption = server.UseEncryption;
    s.UseAuthentication = true;
    // With an empty instanceId the login is the bare user name, so InstanceIdOfLogin later finds
    // no ID in it.
    s.Username = instanceId.empty() ? server.Username : instanceId + "-" + server.Username;
    s.Password = server.Password;
    s.UseCompression = server.UseCompression;
    // Stored in seconds, passed in milliseconds: 30 becomes 30000.
    s.ConnectTimeout = server.ConnectTimeout * 1000;
    s.ReadTimeout = server.ReadTimeout * 1000;
    s.ClientVersion = common::GetFileVersionText(false);
    s.DataDirectory = dataDirectory;
    s.Tls.CaFile = server.CaFile;
    s.Tls.PinnedSha256 = server.PinnedSha256;
    s.PoolSize = server.PoolSize;
    return s;
}

namespace {
constexpr size_t kInstanceIdLength = 32;
}

std::string InstanceIdOfLogin(const std::string& login) {
    // Example: 32 hex digits, '-', "bob" yields the digits; "bob", or 32 characters with no '-'
    // after them, yields "".
    if (login.size() <= kInstanceIdLength || login[kInstanceIdLength] != '-') return {};
    const std::string id = login.substr(0, kInstanceIdLength);
    // Lowercase hex digits do not qualify, so such a prefix stays part of the user name.
    return id.find_first_not_of("0123456789ABCDEF") == std::string::npos ? id : std::string();
}

rpc::RpcClientSettings WithInstanceId(rpc::RpcClientSettings settings, const std::string& instanceId) {
    const std::string user = InstanceIdOfLogin(settings.Username).empty()
                                 ? settings.Username
                                 : settings.Username.substr(kInstanceIdLength + 1);
    settings.Username = instanceId + "-" + user;
    // The returned copy always has a pool of one, whatever PoolSize it had.
    settings.PoolSize = 1;
    return settings;
}

} // namespace adrelon::sync
