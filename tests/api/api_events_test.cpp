// Server events: the registry of dispatchers, and a facade's handlers fed from event payloads.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/rpc_events.h"
#include "api/rpc_infolib_intf.h"
#include "api/rpc_itemslib_intf.h"
#include "api/rpc_userslib_intf.h"
#include "rpc/vyn_rpcclient.h"

using namespace adrelon::common;
using namespace adrelon::transport;
using namespace adrelon::rpc;
using namespace adrelon::api;

namespace {

// Facades need a client; these tests never call through it.
class NoClient : public TVynRpcClient {
public:
    // Returns a member, so callers get a reference that stays valid.
    TransportSettings& Settings() override { return settings_; }
    TVynRpcFormat Format() const override { return TVynRpcFormat::rfJsonRpc; }
    // Any call through the client throws, so a passing test shows that no facade call went through
    // it.
    std::string Call(const std::string&, std::string_view) override { throw AdrelonError("no calls here"); }
    void Upload(const std::string&, const std::string&, bool, TDateTime, bool) override {}
    DownloadedFile Download(const std::string&) override { return {}; }
    bool Connected() override { return false; }
    void Cancel() override {}
    void Disconnect() override {}

private:
    TransportSettings settings_;
};

// Builds a JSON-RPC 1.1 event with params inserted raw. Example: Event("X", "[]") gives
// {"version":"1.1","method":"X","params":[]}.
std::string Event(const std::string& method, const std::string& params) {
    return R"({"version":"1.1","method":")" + method + R"(","params":)" + params + "}";
}

} // namespace

TEST(RpcEventSource, RemovesOneRegistrationAtATime) {
    TRpcEventSource source(TVynRpcFormat::rfJsonRpc);
    int a = 0, b = 0;
    // Two separate objects with separate addresses; only the addresses identify owners, and the
    // values are never read.
    const int ownerA = 0, ownerB = 0;
    source.Add("RpcItems.LockStateChanged", &ownerA, [&](std::string_view) { ++a; });
    source.Add("RpcItems.LockStateChanged", &ownerA, [&](std::string_view) { ++a; });
    source.Add("RpcItems.LockStateChanged", &ownerB, [&](std::string_view) { ++b; });
    // Each registration is called once per delivery: ownerA's two add 2 to a, and ownerB's one
    // adds 1 to b.
    source.Deliver("RpcItems.LockStateChanged", "");
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);

    // One Remove takes out only one of ownerA's two registrations: 3 become 2.
    source.Remove("RpcItems.LockStateChanged", &ownerA);
    EXPECT_EQ(source.Count("RpcItems.LockStateChanged"), 2u) << "a pair registered twice stays once";
    source.Remove("RpcItems.Unknown", &ownerA);          // ignored
    source.Remove("RpcItems.LockStateChanged", &a);      // not registered: ignored
    source.Remove("rpcitems.lockstatechanged", &ownerA); // names are compared with case
    EXPECT_EQ(source.Count("RpcItems.LockStateChanged"), 2u);
    // The second Remove takes out ownerA's other registration.
    source.Remove("RpcItems.LockStateChanged", &ownerA);
    source.Remove("RpcItems.LockStateChanged", &ownerB);
    EXPECT_EQ(source.Count("RpcItems.LockStateChanged"), 0u);
    // With every registration removed, the delivery reaches no handler, and a stays 2.
    source.Deliver("RpcItems.LockStateChanged", "");
    EXPECT_EQ(a, 2);
}

TEST(RpcEventSource, FacadeHandlersReceiveTheEventValues) {
    NoClient client;
    TRpcEventSource source(TVynRpcFormat::rfJsonRpc);
    {
        itemslib::TRpcItems items(client);
        // Before it is attached, a facade reports no event source.
        EXPECT_EQ(items.EventSource(), nullptr);
        items.AttachEventSource(source);
        EXPECT_EQ(source.Count("RpcItems.ViewOptionChanged"), 1u);

        // Without a handler the payload is not even read.
        EXPECT_NO_THROW(source.Deliver("RpcItems.LockStateChanged", "not json"));

        std::vector<int32_t> ids;
        std::string lockedBy;
        // The handler receives the decoded list of item IDs and the lock record.
        items.OnLockStateChanged = [&](const TVynRpcIntegerArray& list, const TRpcLockData& lock) {
            for (int i = 0; i < list.Count(); ++i) ids.push_back(list.Items(i));
            lockedBy = lock.UserName;
        };
        // params is a two-element array: the list of IDs first, then the lock object; only
        // UserName is checked.
        source.Deliver(
            "RpcItems.LockStateChanged",
            Event("RpcItems.LockStateChanged", R"([[4,7],{"LockState":2,"UserRef":3,"UserName":"Jürgen"}])"));
        EXPECT_EQ(ids, (std::vector<int32_t>{4, 7}));
        EXPECT_EQ(lockedBy, "Jürgen");

        int viewChanges = 0;
        items.OnViewOptionChanged = [&] { ++viewChanges; };
        source.Deliver("RpcItems.ViewOptionChanged", Event("RpcItems.ViewOptionChanged", "[]"));
        EXPECT_EQ(viewChanges, 1);

        // A malformed payload reaches whoever delivers it as an error.
        EXPECT_ANY_THROW(source.Deliver("RpcItems.LockStateChanged", "not json"));
    }
    EXPECT_EQ(source.Count("RpcItems.LockStateChanged"), 0u) << "a destroyed facade removes its dispatchers";
    EXPECT_EQ(source.Count("RpcItems.ViewOptionChanged"), 0u);

    // The users facade is attached after the items facade is gone, so the registry holds only its
    // dispatchers and those of the facade below.
    userslib::TRpcUsers users(client);
    users.AttachEventSource(source);
    int32_t kickedId = 0;
    std::string clientName;
    users.OnUserKicked = [&](int32_t id, const std::string& name) {
        kickedId = id;
        clientName = name;
    };
    // params is [id, client name]; the non-ASCII name must arrive unchanged.
    source.Deliver("RpcUsers.UserKicked", Event("RpcUsers.UserKicked", R"([12,"Adrelon Büro"])"));
    EXPECT_EQ(kickedId, 12);
    EXPECT_EQ(clientName, "Adrelon Büro");

    infolib::TRpcInfo info(client);
    info.AttachEventSource(source);
    int64_t free = 0, size = 0, biggest = 0;
    info.OnServerStatusUpdated = [&](int64_t f, int64_t s, int64_t b) {
        free = f;
        size = s;
        biggest = b;
    };
    source.Deliver("RpcInfo.ServerStatusUpdated",
                   Event("RpcInfo.ServerStatusUpdated", "[53687091200,107374182400,9007199254740993]"));
    EXPECT_EQ(free, 53687091200);
    EXPECT_EQ(size, 107374182400);
    EXPECT_EQ(biggest, 9007199254740993) << "64-bit values keep every digit";
}

TEST(RpcEventSource, AFacadeWithoutSourceTouchesNoRegistry) {
    NoClient client;
    TRpcEventSource source(TVynRpcFormat::rfJsonRpc);
    const int other = 0;
    source.Add("RpcUsers.UserKicked", &other, [](std::string_view) {});
    { userslib::TRpcUsers users(client); }
    EXPECT_EQ(source.Count("RpcUsers.UserKicked"), 1u);
}
