#pragma once
// Every record class of the server API, for code that works on all of them (tests,
// encodings, tools).

#include <span>

#include "rpc/vyn_rpcitem.h"

namespace adrelon::api {

// Structures, lists, call and event parameter records of all five libraries.
std::span<const rpc::RpcClassInfo* const> ApiRecordClasses();

} // namespace adrelon::api
