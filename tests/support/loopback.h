#pragma once
// Ports on the loopback address for tests of sockets.

// A TCP port of 127.0.0.1 that nothing listens on now.
int free_loopback_port();
