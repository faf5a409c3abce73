// The requester: this computer's side is served at once, the other side
// only over a connection.
#include "service_fixture.h"

#include "files/requester.h"
#include "link/engine.h"
#include "link/link_state.h"

namespace {

using Requester = ServiceTest;

// The first argument picks the side, 0 for this computer and 1 for the other, so with connected at
// 0 the listing, the open and the CRC still go through.
TEST_F(Requester, ThisComputerIsServedWithoutAConnection) {
    link_state().connected = 0;
    make_file("ONE.TXT", "123456789");
    i16 n = request_listing(0, test_payload, 0, "C:\\", 0);
    EXPECT_EQ(listed_names(n), (std::vector<std::string>{"ONE.TXT"}));
    EXPECT_EQ(listed_names(request_listing(0, test_payload, 5, "", 1)),
              (std::vector<std::string>{"C:\\"}));

    ASSERT_EQ(path_request(0, REQ_OPEN, test_payload, 0, "C:\\ONE.TXT"), 9);
    u32 crc = 0;
    EXPECT_EQ(request_crc(0, 9, 0, &crc), 4);
    EXPECT_EQ(crc, 0xCBF43926u);
    // Ten bytes of a nine-byte file: the range fails as a whole and is not shortened to what is
    // there.
    EXPECT_EQ(request_crc(0, 10, 0, &crc), -ERR_FAILED);
}

TEST_F(Requester, TheOtherComputerNeedsAConnection) {
    link_state().connected = 0;
    u32 crc = 0;
    EXPECT_EQ(request_listing(1, test_payload, 0, "C:\\", 0), -ERR_NO_LINK);
    EXPECT_EQ(path_request(1, REQ_MKDIR, test_payload, 0, "C:\\NEW"), -ERR_NO_LINK);
    EXPECT_EQ(request_crc(1, 9, 0, &crc), -ERR_NO_LINK);
    // The refused mkdir must not have made the directory on this computer's drive instead.
    EXPECT_EQ(host_size("NEW"), -1);
}

} // namespace
