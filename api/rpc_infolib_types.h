/*
 * Declares the Info library's server-state record, the GetServerInfo call that carries it back in
 * Return, and the status event whose three Int64 fields the facade passes to its handler.
 */
#pragma once
// Records of the server's Info library.

#include "api/rpc_shared_types.h"

namespace adrelon::api::infolib {

// State and configuration of the server.
#define TRpcServerInfo_FIELDS(F) \
    F(DateTime, OnlineSince) \
    F(DateTime, ServerTime) \
    F(String, Version) \
    F(Integer, Connections) \
    F(Integer, MaxConnections) \
    F(Integer, HttpPort) \
    F(Integer, RpcpPort) \
    F(Boolean, KeepAlive) \
    F(Boolean, Compress) \
    F(Boolean, UseRpcps) \
    F(Boolean, UseSSL) \
    F(Integer, MethodCount) \
    F(String, Win32ClientVersion) \
    F(String, CPU) \
    F(Integer, CPUUsage) \
    F(String, OS) \
    F(Int64, TotalPhysicalMemory) \
    F(Int64, AvailablePhysicalMemory) \
    F(Int64, TotalVirtualMemory) \
    F(Int64, AvailableVirtualMemory) \
    F(Int64, ProcessUsedMemory) \
    F(Int64, ProcessReservedMemory) \
    F(Int64, DatabaseSize) \
    F(String, Hostname) \
    F(String, IPAddress) \
    F(Int64, DiskSize) \
    F(Int64, DiskFree) \
    F(String, ServerTimeZone) \
    F(Int64, BiggestDatabaseTableSize) \
    F(Integer, Edition) \
    F(Integer, GatewayPop3Port) \
    F(Integer, GatewaySmtpPort) \
    F(Integer, AccessPop3Port) \
    F(Integer, AccessSmtpPort) \
    F(Integer, UsedCuls) \
    F(Integer, MaxCuls) \
    F(String, PublicHost) \
    F(String, PublicUrl)
// Memory, disk and table sizes are Int64 while ports and counts are Integer. The status event
// calls its table figure BiggestTableSize, whereas this record calls it BiggestDatabaseTableSize,
// so a mapping between the two must pair them by hand.
VYN_RPC_RECORD(TRpcServerInfo, TRpcServerInfo_FIELDS)

#define TRpcInfoGetServerInfo_FIELDS(F) \
    F(Boolean, AdvancedFields) \
    F(Record, Return, TRpcServerInfo)
VYN_RPC_PARAMS(TRpcInfoGetServerInfo, "RpcInfo.GetServerInfo", TRpcInfoGetServerInfo_FIELDS)

// Server events. "RpcInfo.ItemCountChanged" has no fields.
#define TRpcInfoServerStatusUpdated_FIELDS(F) \
    F(Int64, DiskFree) \
    F(Int64, DiskSize) \
    F(Int64, BiggestTableSize)
VYN_RPC_PARAMS(TRpcInfoServerStatusUpdated, "RpcInfo.ServerStatusUpdated", TRpcInfoServerStatusUpdated_FIELDS)

} // namespace adrelon::api::infolib
