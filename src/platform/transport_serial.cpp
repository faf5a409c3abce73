// Serial devices as transports: the termios code of serial.cpp.
#include "platform/transport_kinds.h"

#include "platform/platform_state.h"

namespace {

void serial_transport_close(Transport& t) {
    if (t.low_latency_set) {
        serial_end_low_latency(t.fd);
    }
    serial_close(t.fd);
}

// The line is lost (gone, or a rate it cannot take): it is closed as a
// close would, giving back the driver's low latency while the device is there.
int lose(Transport& t) {
    serial_transport_close(t);
    t.fd = -1;
    t.low_latency_set = false;
    return LINE_LOST;
}

int serial_transport_open(Transport& t, const char* device) {
    int fd = serial_open(device);
    if (fd < 0) {
        return fd;
    }
    t.fd = fd;
    // USB adapters otherwise hold received bytes up to 16 ms, which a
    // protocol that waits for each reply pays on every request.
    t.low_latency_set = serial_start_low_latency(fd);
    return 0;
}

int serial_transport_read(Transport& t, u8* buffer, int max) {
    int n = serial_read(t.fd, buffer, max);
    return n == LINE_LOST ? lose(t) : n;
}

int serial_transport_write(Transport& t, const u8* bytes, int count) {
    int n = platform_state().serial_ops.write(t.fd, bytes, count);
    return n == LINE_LOST ? lose(t) : n;
}

int serial_transport_pending(Transport& t) {
    return platform_state().serial_ops.output_pending(t.fd);
}

int serial_transport_set_speed(Transport& t, u32 rate) {
    return serial_set_speed(t.fd, rate) == 0 ? 0 : lose(t);
}

void serial_transport_finish(Transport& t) {
    platform_state().serial_ops.drain(t.fd);
}

void serial_transport_discard(Transport& t) {
    serial_flush(t.fd, SERIAL_TRANSMIT);
}

} // namespace

namespace {
constexpr TransportOps SERIAL_TRANSPORT_OPS = {
    serial_transport_open,    serial_transport_read,      serial_transport_write,
    serial_transport_pending, serial_transport_set_speed, serial_transport_finish,
    serial_transport_discard, serial_transport_close,
};
} // namespace

const TransportOps& serial_transport() {
    return SERIAL_TRANSPORT_OPS;
}
