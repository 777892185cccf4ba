#pragma once
// The JSON-RPC 1.1 encoding of records, and the request and response envelopes.
//
// Saving: a structure is a JSON object of its outgoing members that are not at their
// initial value (an all-initial structure is empty text and is left out of its parent); an
// array is a JSON array (struct elements that are empty are left out); a parameter record
// is the comma-separated list of its outgoing values, nothing omitted ("null" when there is
// none), to be put inside "params":[...] or sent as a result.
//
// Loading: members are matched to fields by name without regard to ASCII letter case;
// members that match no incoming field are skipped whole. A parameter record in call form
// loads the response member "result" into Return; in event form it loads the request's
// "params" positionally into its parameters.

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc/vyn_jsonparser.h"
#include "rpc/vyn_rpcitem.h"

namespace adrelon::rpc {

// The JSON text of a record (TVynRpcItem::SaveTo(TVynRpcFormat::rfJsonRpc)).
std::string JsonSave(const TVynRpcItem& item);

// Fills a record from a whole JSON text (TVynRpcItem::LoadFrom(TVynRpcFormat::rfJsonRpc, ...)). A structure
// or array takes the top-level object or array; a parameter record takes a response or
// request object as described above.
void JsonLoad(TVynRpcItem& item, std::string_view text);

// Nested load: the parser has just reported the ObjectStart (structure) or ArrayStart
// (array) of item's value; reads up to and including its end.
void JsonLoadValue(TVynRpcItem& item, TVynJsonParser& parser);

// The request envelope of a JSON-RPC 1.1 call.
class TVynRpcJsonRequest {
public:
    // {"version":"1.1","method":"<method>","params":[<paramsText>]}
    static std::string Build(std::string_view method, std::string_view paramsText);
};

// The error check of a JSON-RPC 1.1 response.
class TVynRpcJsonResponse {
public:
    // Reads "version" (must be "1.1") and "error" of the response's top-level object.
    // Raises AdrelonError "Failed to parse JSON: Missing JSON-RPC version (version 1.1
    // expected)." or "... Invalid JSON-RPC version ...", and JsonError on malformed text.
    void Parse(std::string_view text);

    // True when the response carries an error: any "error" other than null or false,
    // whatever its code, 0 included.
    bool IsError() const { return isError_; }
    // The error's "code" as sent (0 when absent or not a whole number).
    int64_t ErrorCode() const { return errorCode_; }
    const std::string& ErrorMessage() const { return errorMessage_; }
    // Raises the error of the response, if any: codes up to 700 as EVynRpcError, codes
    // above as EVynRpcUserError with the code less 700.
    void RaiseIfError() const;

private:
    bool isError_ = false;
    int64_t errorCode_ = 0;
    std::string errorMessage_;
};

} // namespace adrelon::rpc
