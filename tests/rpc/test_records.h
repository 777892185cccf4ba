#pragma once
// Small record classes for the record model and encoding tests.

#include "rpc/record_declare.h"

namespace rpctest {

VYN_RPC_ENUM(TColour, clRed, clGreen, clBlue)
VYN_RPC_SET(TDays, TDay, dMon, dTue, dWed)

#define TLeaf_FIELDS(F) \
    F(Integer, Number) \
    F(String, Text)
VYN_RPC_RECORD(TLeaf, TLeaf_FIELDS)

// Same kinds as TLeaf, other names.
#define TOtherLeaf_FIELDS(F) \
    F(Integer, Count) \
    F(String, Label)
VYN_RPC_RECORD(TOtherLeaf, TOtherLeaf_FIELDS)

VYN_RPC_LIST(TLeafList, TLeaf)

// One field of every kind.
#define TAllKinds_FIELDS(F) \
    F(Integer, Int) \
    F(Int64, Big) \
    F(Boolean, Flag) \
    F(Enum, Colour, TColour) \
    F(Set, Days, TDays) \
    F(Double, Real) \
    F(DateTime, When) \
    F(String, Subject) \
    F(Binary, Data) \
    F(Record, Leaf, TLeaf) \
    F(Array, Numbers, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Array, Names, ::adrelon::rpc::TVynRpcStringArray) \
    F(Array, Leaves, TLeafList)
VYN_RPC_RECORD(TAllKinds, TAllKinds_FIELDS)

// A record with a field of its own class cannot be created.
class TSelfish;
#define TSelfish_FIELDS(F) \
    F(Integer, Number) \
    F(Record, Next, TSelfish)
VYN_RPC_RECORD(TSelfish, TSelfish_FIELDS)

#define TCallWithRecord_FIELDS(F) \
    F(Record, Leaf, TLeaf) \
    F(Boolean, Flag) \
    F(Array, Return, TLeafList)
VYN_RPC_PARAMS(TCallWithRecord, "Test.WithRecord", TCallWithRecord_FIELDS)

#define TCallWithInteger_FIELDS(F) \
    F(Integer, ID) \
    F(Integer, Return)
VYN_RPC_PARAMS(TCallWithInteger, "Test.WithInteger", TCallWithInteger_FIELDS)

#define TEventAllScalars_FIELDS(F) \
    F(Integer, ID) \
    F(String, Name) \
    F(Enum, Colour, TColour) \
    F(Double, Real) \
    F(Array, Numbers, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Record, Leaf, TLeaf)
VYN_RPC_PARAMS(TEventAllScalars, "Test.Event", TEventAllScalars_FIELDS)

} // namespace rpctest
