#pragma once
// Helpers shared by the transport tests: their Python peers, the facts a peer reports about
// what it received, and catching the transport error an operation throws.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rpc/transport/transport_error.h"
#include "tests/support/hex.h"
#include "tests/support/python_script.h"

namespace transporttest {

using Facts = std::map<std::string, std::string>;

// A peer script of tests/rpc_transport/peers.
inline std::string PeerScript(const std::string& name) {
    return adrelon::testing::SourcePath("tests/rpc_transport/peers/" + name);
}

// "name=hexvalue" lines, as the peers write them.
inline Facts ParseFacts(const std::string& text) {
    Facts facts;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string::npos) lf = text.size();
        const std::string line = text.substr(pos, lf - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) facts[line.substr(0, eq)] = adrelon::testing::Unhex(line.substr(eq + 1));
        pos = lf + 1;
    }
    return facts;
}

// Runs op and returns the transport error it throws; fails the test when it throws none.
template <typename Op> adrelon::transport::TransportError Failure(Op op) {
    try {
        op();
    } catch (const adrelon::transport::TransportError& e) {
        return e;
    }
    ADD_FAILURE() << "no TransportError";
    return adrelon::transport::TransportError(adrelon::transport::TransportErrorKind::Setup, "none");
}

} // namespace transporttest
