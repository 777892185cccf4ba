#pragma once
// The XML-RPC encoding of records, and the request and response envelopes.
//
// Saving (one line, no white space between elements): a structure is a <struct> of its
// outgoing members that are not at their initial value (an all-initial structure is empty
// text and is left out of its parent; strings travel without a type element); an array is
// <array><data>...</data></array> (an all-initial struct element keeps its place as
// <value></value>); a parameter record is its list of <param> elements, nothing omitted, to
// be put inside <params> of a call or a response.
//
// Loading: members are matched to fields by name without regard to ASCII letter case;
// members and elements that match no incoming field are skipped whole. A parameter record in
// call form loads a <methodResponse>'s parameters into Return (a fault in it is raised); in
// event form it loads a <methodCall>'s parameters positionally into its parameters.
//
// A client writes a call and reads the answer like this:
//   std::string request = TVynRpcXmlRequest::Build(params.RpcClass().method, params.SaveTo(TVynRpcFormat::rfXmlRpc));
//   std::string answer = <send request, receive body>;
//   TVynRpcXmlResponse response;
//   response.Parse(answer);      // raises on a document that is no method response
//   response.RaiseIfFault();     // the server's fault as EVynRpcError / EVynRpcUserError
//   params.LoadFrom(TVynRpcFormat::rfXmlRpc, answer);
// or, in one pass, response.ParseInto(answer, params) before RaiseIfFault.

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc/vyn_rpcitem.h"
#include "rpc/xml_reader.h"

namespace adrelon::rpc {

// The XML-RPC markup of a record (TVynRpcItem::SaveTo(TVynRpcFormat::rfXmlRpc)).
std::string XmlSave(const TVynRpcItem& item);

// Fills a record from a whole XML text (TVynRpcItem::LoadFrom(TVynRpcFormat::rfXmlRpc, ...)). A structure
// takes a <struct> document, an array an <array> document (blank text changes nothing); a
// parameter record takes a method response or call as described above.
void XmlLoad(TVynRpcItem& item, std::string_view text);

// Nested load: the reader stands on the <struct> (structure) or <array> (array) start tag
// of item's value; reads up to and including its end tag.
void XmlLoadValue(TVynRpcItem& item, XmlReader& reader);

// The request envelope of an XML-RPC call.
class TVynRpcXmlRequest {
public:
    // <?xml version="1.0" encoding="UTF-8"?><methodCall><methodName>method</methodName>
    // <params>paramsText</params></methodCall>, as one line.
    static std::string Build(std::string_view method, std::string_view paramsText);
};

// The fault check of an XML-RPC response.
class TVynRpcXmlResponse {
public:
    // Reads the whole document. It must be a <methodResponse> holding either <params> or a
    // <fault> whose faultCode is an <int> or <i4>; otherwise raises AdrelonError "Failed to parse
    // XML: Invalid method response." (XmlError when the XML itself is malformed).
    void Parse(std::string_view text);
    // Parse and, unless the response is a fault, the parameters loaded into params (call form)
    // in the same pass. Raises as Parse, or what loading raises; the document may then be
    // malformed further on, which Parse alone would have said first.
    void ParseInto(std::string_view text, TVynRpcParameters& params);

    // True when the response is a fault, whatever its code, 0 included.
    bool IsFault() const { return isFault_; }
    int64_t FaultCode() const { return faultCode_; }
    const std::string& FaultString() const { return faultString_; }
    // Raises the fault, if any: codes up to 700 as EVynRpcError, codes above as
    // EVynRpcUserError with the code less 700.
    void RaiseIfFault() const;

private:
    // The envelope read to its end; with params, their values loaded on the way.
    void Walk(std::string_view text, TVynRpcParameters* params);

    bool isFault_ = false;
    int64_t faultCode_ = 0;
    std::string faultString_;
};

} // namespace adrelon::rpc
