// The client pool: lending, returning, the idle pool, settings, cancel and reset.

#include <gtest/gtest.h>

#include "common/error.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "tests/rpc/fake_rpc_client.h"

using namespace adrelon::common;
using namespace adrelon::transport;
using namespace adrelon::rpc;
using rpctest::FakeFactory;

namespace {

// Default settings with only the pool size changed, so a test can reach the pool limit with one or
// two Acquire calls.
RpcClientSettings PoolOf(int size) {
    RpcClientSettings s;
    s.PoolSize = size;
    return s;
}

} // namespace

// Acquire returns nullptr instead of blocking once PoolSize clients are lent; Release empties the
// caller's pointer and parks a connected client in the idle pool, which hands clients out newest
// first.
TEST(RpcClientManager, LendsUpToPoolSizeAndReusesTheLastReturnedClient) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    manager.ApplySettings(PoolOf(2));

    auto a = manager.Acquire();
    auto b = manager.Acquire();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(manager.Acquire(), nullptr) << "the pool is exhausted";
    EXPECT_EQ(manager.ActiveCount(), 2);

    TVynRpcClient* first = a.get();
    TVynRpcClient* second = b.get();
    manager.Release(a);
    manager.Release(b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(manager.IdleCount(), 2);
    EXPECT_EQ(manager.ActiveCount(), 0);

    auto again = manager.Acquire();
    EXPECT_EQ(again.get(), second) << "last in, first out";
    auto again2 = manager.Acquire();
    EXPECT_EQ(again2.get(), first);
    EXPECT_EQ(factory.Count(), 2u) << "no new client while idle ones were connected";
    manager.Release(again);
    manager.Release(again2);
}

TEST(RpcClientManager, ClosedConnectionsAreFreedNotPooled) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    manager.ApplySettings(PoolOf(1));

    // Returned after the server closed the connection: freed.
    auto c = manager.Acquire();
    // State(i) follows the i-th client the factory made; clearing connected imitates a server
    // close, and alive turns false once the client object is destroyed.
    factory.State(0)->connected = false;
    manager.Release(c);
    EXPECT_FALSE(factory.State(0)->alive);
    EXPECT_EQ(manager.IdleCount(), 0);

    // Closed while idle: Acquire skips it and makes a new one.
    c = manager.Acquire();
    manager.Release(c);
    factory.State(1)->connected = false;
    c = manager.Acquire();
    EXPECT_FALSE(factory.State(1)->alive);
    EXPECT_EQ(factory.Count(), 3u);
    manager.Release(c);

    // The sweep on the 41st tick drops idle clients whose connection closed.
    factory.State(2)->connected = false;
    int changes = 0;
    manager.SetOnChange([&](TVynRpcClientManager&) { ++changes; });
    // kRpcClientSweepTicks ticks fall one short of the sweep, so client 2 outlives them and only
    // the extra Tick below frees it and notifies again.
    for (int i = 0; i < kRpcClientSweepTicks; ++i) manager.Tick();
    EXPECT_TRUE(factory.State(2)->alive);
    EXPECT_EQ(changes, 1) << "one notice for the earlier changes, none while nothing changes";
    manager.Tick();
    EXPECT_FALSE(factory.State(2)->alive);
    EXPECT_EQ(changes, 2);
}

// A client made by the factory directly and never lent is still accepted by Release: the pointer
// is emptied and the client destroyed, not pooled.
TEST(RpcClientManager, ReleasingAForeignClientFreesIt) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    std::unique_ptr<TVynRpcClient> foreign = factory.Function()(TVynRpcFormat::rfBinary);
    manager.Release(foreign);
    EXPECT_EQ(foreign, nullptr);
    EXPECT_FALSE(factory.State(0)->alive);
    EXPECT_EQ(manager.IdleCount(), 0);
}

// ApplySettings drops idle clients, every later client is built from the new settings, and a
// client lent under earlier settings is freed when it returns.
TEST(RpcClientManager, NewSettingsReachClientsMadeAfterThem) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    auto old = manager.Acquire();
    auto oldIdle = manager.Acquire();
    manager.Release(oldIdle);
    ASSERT_EQ(manager.IdleCount(), 1);

    struct Case {
        TVynRpcFormat kind;
        bool rpcpTls, httpTls, expectTls;
    };
    // The kind picks the flag behind UseEncryption: binary reads RpcpUseEncryption, XML-RPC and
    // JSON-RPC read HttpUseEncryption, so the XML-RPC case with only the RPCP flag ends
    // unencrypted.
    for (const Case& k :
         {Case{TVynRpcFormat::rfBinary, true, false, true}, Case{TVynRpcFormat::rfXmlRpc, true, false, false},
          Case{TVynRpcFormat::rfJsonRpc, false, true, true}}) {
        RpcClientSettings s;
        s.ProtocolKind = k.kind;
        s.Host = "Mail.München.example";
        s.Port = 8443;
        s.RpcpUseEncryption = k.rpcpTls;
        s.HttpUseEncryption = k.httpTls;
        s.UseAuthentication = true;
        s.Username = "0123456789ABCDEF0123456789ABCDEF-anna";
        s.Password = "gehe;im}";
        s.UseCompression = true;
        s.ConnectTimeout = 0;
        s.ReadTimeout = 15000;
        s.ClientVersion = "2.3.4 build 5";
        s.DataDirectory = "/tmp/adrelon-x/";
        s.Tls.CaFile = "/etc/adrelon/ca.pem";
        s.Tls.PinnedSha256 = "AB:CD";
        s.PoolSize = 3;
        manager.ApplySettings(s);
        EXPECT_EQ(manager.IdleCount(), 0) << "idle clients of the old settings are dropped";

        auto c = manager.Acquire();
        // The idle pool was just emptied, so Acquire made a new client, the factory's last.
        const size_t index = factory.Count() - 1;
        EXPECT_EQ(factory.State(index)->kind, k.kind);
        const TransportSettings& t = c->Settings();
        // The host is lowercased and its non-ASCII label converted to the IDNA xn-- form;
        // KeepAlive is not set by the test yet must be on.
        EXPECT_EQ(t.Host, "mail.xn--mnchen-3ya.example");
        EXPECT_EQ(t.Port, 8443);
        EXPECT_EQ(t.UseEncryption, k.expectTls);
        EXPECT_TRUE(t.KeepAlive);
        EXPECT_TRUE(t.UseAuthentication);
        EXPECT_EQ(t.Username, s.Username);
        EXPECT_EQ(t.Password, s.Password);
        EXPECT_TRUE(t.UseCompression);
        EXPECT_EQ(t.EffectiveConnectTimeout(), kDefaultConnectTimeoutMs) << "0 means the default";
        EXPECT_EQ(t.EffectiveReadTimeout(), 15000);
        EXPECT_EQ(t.UserAgent(), "KALMIRODE RPC Client 2.3.4 build 5");
        EXPECT_EQ(t.DataDirectory, s.DataDirectory);
        EXPECT_EQ(t.Tls.CaFile, s.Tls.CaFile);
        EXPECT_EQ(t.Tls.PinnedSha256, s.Tls.PinnedSha256);
        manager.Release(c);
        EXPECT_EQ(manager.IdleCount(), 1);
    }

    // A client lent under the first settings is not pooled when it comes back.
    TVynRpcClient* stale = old.get();
    manager.Release(old);
    EXPECT_FALSE(factory.State(0)->alive) << stale;
    EXPECT_EQ(manager.IdleCount(), 1);
}

// A different kind resets every setting but PoolSize to its default and drops idle clients, and is
// refused with AdrelonError while a client is lent; the same kind changes nothing.
TEST(RpcClientManager, SetProtocolKindResetsOnlyOnAChange) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    RpcClientSettings s;
    s.Host = "gw.example";
    s.Username = "anna";
    s.PoolSize = 2;
    manager.ApplySettings(s);
    auto c = manager.Acquire();
    manager.Release(c);

    manager.SetProtocolKind(TVynRpcFormat::rfBinary);
    EXPECT_EQ(manager.IdleCount(), 1);
    EXPECT_EQ(manager.Settings().Host, "gw.example");

    // With a client lent a change of kind is refused and nothing changes.
    auto lent = manager.Acquire();
    auto other = manager.Acquire();
    manager.Release(other);
    EXPECT_THROW(manager.SetProtocolKind(TVynRpcFormat::rfJsonRpc), AdrelonError);
    EXPECT_EQ(manager.Settings().ProtocolKind, TVynRpcFormat::rfBinary);
    EXPECT_EQ(manager.IdleCount(), 1);
    manager.Release(lent);

    manager.SetProtocolKind(TVynRpcFormat::rfJsonRpc);
    const RpcClientSettings after = manager.Settings();
    EXPECT_EQ(after.ProtocolKind, TVynRpcFormat::rfJsonRpc);
    EXPECT_EQ(after.Host, "localhost");
    EXPECT_EQ(after.Port, 9000);
    EXPECT_EQ(after.Username, "");
    EXPECT_EQ(after.PoolSize, 2) << "kept";
    EXPECT_EQ(manager.IdleCount(), 0);
}

// CancelClients cancels lent clients only and stops the manager, so both Acquire forms return
// nullptr until ResetConnections, which is refused while anything is lent.
TEST(RpcClientManager, CancelClientsStopsLendingUntilReset) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    auto a = manager.Acquire();
    auto b = manager.Acquire();
    manager.Release(b);

    manager.CancelClients();
    EXPECT_TRUE(factory.State(0)->cancelled);
    EXPECT_FALSE(factory.State(1)->cancelled) << "idle clients are not cancelled";
    EXPECT_TRUE(manager.Stopped());
    EXPECT_EQ(manager.Acquire(), nullptr);
    EXPECT_EQ(manager.AcquireWait([] { return false; }), nullptr) << "a waiter does not wait while stopped";

    try {
        manager.ResetConnections();
        FAIL() << "reset with a client lent";
    } catch (const AdrelonError& e) {
        EXPECT_STREQ(e.what(), "You cannot reset the connections while there are active connections.");
    }
    EXPECT_EQ(manager.IdleCount(), 1) << "a refused reset changes nothing";

    manager.Release(a);
    EXPECT_FALSE(factory.State(0)->alive) << "a cancelled client would fail its next call; it is freed";
    // With nothing lent the reset succeeds, clears the stopped state and frees the idle client b.
    manager.ResetConnections();
    EXPECT_FALSE(manager.Stopped());
    EXPECT_EQ(manager.IdleCount(), 0) << "reset drops idle clients";
    EXPECT_FALSE(factory.State(1)->alive);
    auto c = manager.Acquire();
    EXPECT_NE(c, nullptr);
    manager.Release(c);
}

// AcquireWait blocks while the pool is exhausted and receives the very client that is released; it
// ends with nullptr once its condition is true and WakeWaiters is called.
TEST(RpcClientManager, AWaiterGetsTheClientThatComesBack) {
    FakeFactory factory;
    TVynRpcClientManager manager(factory.Function());
    manager.ApplySettings(PoolOf(1));
    auto held = manager.Acquire();
    TVynRpcClient* heldPtr = held.get();

    std::atomic<bool> got{false};
    std::unique_ptr<TVynRpcClient> waited;
    std::thread waiter([&] {
        waited = manager.AcquireWait([] { return false; });
        got = true;
    });
    // held is still lent in a pool of one, so the waiter cannot have finished yet.
    EXPECT_FALSE(got);
    manager.Release(held);
    waiter.join();
    EXPECT_EQ(waited.get(), heldPtr);
    manager.Release(waited);

    // A waiter whose stop condition becomes true ends with no client.
    held = manager.Acquire();
    std::atomic<bool> stop{false};
    std::thread stopped([&] { EXPECT_EQ(manager.AcquireWait([&] { return stop.load(); }), nullptr); });
    stop = true;
    // WakeWaiters makes a waiting thread check its condition again, so it can end before held is
    // released after join.
    manager.WakeWaiters();
    stopped.join();
    manager.Release(held);
}
