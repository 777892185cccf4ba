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
    s.Username = instanceId.empty() ? server.Username : instanceId + "-" + server.Username;
    s.Password = server.Password;
    s.UseCompression = server.UseCompression;
    s.ConnectTimeout = server.ConnectTimeout * 1000;
    s.ReadTimeout = server.ReadTimeout * 1000;
    s.ClientVersion = common::GetFileVersionText(false);
    s.DataDirectory = dataDirectory;
    s.Tls.CaFile = server.CaFile;
    s.Tls.PinnedSha256 = server.PinnedSha256;
    s.PoolSize = server.PoolSize;
    return s;
}

} // namespace adrelon::sync
