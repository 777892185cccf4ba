#pragma once
// Record classes for the binary encoding tests, beside those of test_records.h: a structure
// of one Integer, a list of them, a string array of bytes, and a node whose children are
// nodes again, so that data can nest as deep as it likes.

#include "rpc/record_declare.h"

namespace rpctest {

#define TOneInteger_FIELDS(F) F(Integer, Value)
VYN_RPC_RECORD(TOneInteger, TOneInteger_FIELDS)

VYN_RPC_LIST(TOneIntegerList, TOneInteger)

// Elements are bytes, not text.
class TBytesArray : public adrelon::rpc::TVynRpcStringArray {
public:
    static const adrelon::rpc::RpcClassInfo& StaticClass() {
        static const adrelon::rpc::RpcClassInfo info{"TBytesArray",
                                                     &adrelon::rpc::TVynRpcStringArray::StaticClass(),
                                                     {},
                                                     &adrelon::rpc::rpc_detail::CreateInstance<TBytesArray>};
        return info;
    }
    const adrelon::rpc::RpcClassInfo& RpcClass() const override { return StaticClass(); }
    bool IsBinary() const override { return true; }
};

#define TWithBytes_FIELDS(F) \
    F(String, Text) \
    F(Array, Chunks, TBytesArray)
VYN_RPC_RECORD(TWithBytes, TWithBytes_FIELDS)

// TNode holds a TNodeList, whose elements are TNode again.
class TNodeList : public adrelon::rpc::TVynRpcStructArray {
public:
    TNodeList();
    static const adrelon::rpc::RpcClassInfo& StaticClass() {
        static const adrelon::rpc::RpcClassInfo info{"TNodeList",
                                                     &adrelon::rpc::TVynRpcStructArray::StaticClass(),
                                                     {},
                                                     &adrelon::rpc::rpc_detail::CreateInstance<TNodeList>};
        return info;
    }
    const adrelon::rpc::RpcClassInfo& RpcClass() const override { return StaticClass(); }
};

#define TNode_FIELDS(F) \
    F(Integer, Level) \
    F(Array, Children, TNodeList)
VYN_RPC_RECORD(TNode, TNode_FIELDS)

inline TNodeList::TNodeList() : adrelon::rpc::TVynRpcStructArray(&TNode::StaticClass()) {}

// A struct array without an element class.
class TClasslessList : public adrelon::rpc::TVynRpcStructArray {
public:
    static const adrelon::rpc::RpcClassInfo& StaticClass() {
        static const adrelon::rpc::RpcClassInfo info{"TClasslessList",
                                                     &adrelon::rpc::TVynRpcStructArray::StaticClass(),
                                                     {},
                                                     &adrelon::rpc::rpc_detail::CreateInstance<TClasslessList>};
        return info;
    }
    const adrelon::rpc::RpcClassInfo& RpcClass() const override { return StaticClass(); }
};

} // namespace rpctest
