#pragma once
// Loopback ports for tests.

namespace adrelon::testing {

// A loopback TCP port on which nothing listens right now (bound, then released); throws
// when none can be had.
int FreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port; throws after timeoutMs.
void WaitUntilListening(int port, int timeoutMs = 10000);

} // namespace adrelon::testing
