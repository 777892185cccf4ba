#pragma once
// Fills records with non-initial values through their field tables, so that a test can run
// over every API class without knowing any of them.

#include <functional>
#include <vector>

#include "rpc/vyn_rpcitem.h"

namespace apitest {

// Which fields of a record to fill; nested records and lists are always filled whole.
using FieldFilter = std::function<bool(const adrelon::rpc::TVynRpcItem&, const adrelon::rpc::RpcField&)>;

// Every field that passes the filter gets a value that differs from its initial value and
// from the other fields: text with Polish, Czech and emoji characters, JSON specials and a
// control character; bytes 0 to 255; integers at their limits; whole-second dates. Lists
// get two elements each. Empty object fields get a new object of their declared class.
void FillRecord(adrelon::rpc::TVynRpcItem& item, int& seed, const FieldFilter& filter = {});

// Whether field f holds equal values in a and b (nested objects compared by value).
bool SameField(const adrelon::rpc::TVynRpcItem& a, const adrelon::rpc::TVynRpcItem& b, const adrelon::rpc::RpcField& f);

// The call parameter records of the nine server methods the program uses.
std::vector<const adrelon::rpc::RpcClassInfo*> CallClasses();

} // namespace apitest
