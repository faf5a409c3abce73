// Answers of the other computer that a copy must not take for what they
// are not: the other computer is this test process, serving with the file
// service but for the answers a test changes.
#include "cli/commands.h"
#include "e2e/served_here.h"
#include "support/copy_rig.h"

#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/protocol.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void end_service() {
    finish_service_file(SLOT_PEER, 0);
}

// A computer copying all the while: it lists and tells its directory, and
// answers every other request as busy.
i16 serve_always_busy(u8 type, u8* payload, u16 length) {
    return type == REQ_LIST || type == REQ_CURDIR ? serve_request(type, payload, length, true)
                                                  : i16(-ERR_BUSY);
}

// Each read reply carries the bytes asked for, but says they are those of
// the next offset.
i16 serve_reads_one_off(u8 type, u8* payload, u16 length) {
    i16 result = serve_request(type, payload, length, true);
    if (type == REQ_READ && result > 4) {
        put_u32(payload, get_u32(payload) + 1);
    }
    return result;
}

using PeerAnswers = ServedHere;

TEST_F(PeerAnswers, ACopyThatEndsBusyExitsWithTheBusyStatus) {
    register_peer_service({serve_always_busy, end_service});
    write_file(dir + "/here/disk/DATA.TXT", random_text(3000, 3));
    Process p;
    EXPECT_EQ(run_here(p, {"send", dir + "/here/disk/DATA.TXT", "C:\\"}), EXIT_BUSY) << output(p);
    EXPECT_EQ(last_line(p), "The other computer is copying. Try again when it is ready.");
}

TEST_F(PeerAnswers, AReadReplyForAnotherOffsetFailsTheItem) {
    register_peer_service({serve_reads_one_off, end_service});
    write_file(dir + "/there/disk/DATA.BIN", random_bytes(10000, 5));
    Process p;
    EXPECT_EQ(run_here(p, {"receive", "C:\\DATA.BIN", dir + "/here/disk"}), EXIT_SOME_FAILED)
        << output(p);
    EXPECT_NE(output(p).find("C:\\DATA.BIN: the other computer gave a reply that does not "
                             "answer the request"),
              std::string::npos)
        << output(p);
}

} // namespace
