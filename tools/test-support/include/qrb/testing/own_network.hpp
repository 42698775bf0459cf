#pragma once
// Each test process runs in a network namespace of its own when it may make one (as root),
// so kernels started by tests running side by side never meet on the fixed port range.

namespace qrb::testkit {

// True when this process entered its own network namespace with loopback up.
bool has_own_network();

}  // namespace qrb::testkit
