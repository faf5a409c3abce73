// Listing pages asked of the other computer over a line that spoils frames:
// a page keeps within the block the line carries now, and what its
// attempts met moves that block as a copy's do.
#include "engine/harness.h"

#include "files/copy.h"
#include "files/files_state.h"
#include "files/fs.h"
#include "files/requester.h"
#include "link/link_state.h"
#include "link/protocol.h"
#include "platform/bytes.h"

namespace {

// What one delivery can put into the pseudo-terminal at once: a page of
// "as many as fit" is cut to this, still more than half a listing.
constexpr size_t DELIVERY_ROOM = 2200;

// A reply of records named F0000001.TXT and on, as many as asked for and
// fit; next_index says where the listing goes on.
Bytes listing_reply(u16 start, u8 limit) {
    Bytes reply(DELIVERY_ROOM);
    u8* at = reply.data() + FIRST_LISTING_RECORD;
    u16 index = start;
    for (; limit == 0 || index - start < limit; ++index) {
        char name[13];
        std::snprintf(name, sizeof name, "F%07u.TXT", unsigned(index));
        if (at + 10 + 13 > reply.data() + reply.size()) {
            break;
        }
        at = put_listing_record(at, ATTR_ARCHIVE, 0, 0, index, name);
    }
    put_u16(reply.data(), index);
    reply.resize(size_t(at - reply.data()));
    return reply;
}

class ListingPage : public LinkTest {
  protected:
    u8 payload[PAYLOAD_BUFFER_SIZE];
    std::vector<u8> limits_asked;
    int garble_first = 0; // requests answered with a garble notice first

    void SetUp() override {
        LinkTest::SetUp();
        connect_as(true);
        files_state() = FilesState{};
        on_wait = [this] {
            for (const SentFrame& f : take_sent()) {
                if ((f.type & 0x7F) != REQ_LIST) {
                    continue;
                }
                limits_asked.push_back(f.payload[2]);
                if (garble_first > 0) {
                    --garble_first;
                    deliver(frame_bytes(MSG_GARBLED, 0));
                } else if (garble_first == 0) {
                    deliver(frame_bytes(MSG_REPLY, f.seq,
                                        listing_reply(get_u16(f.payload.data()), f.payload[2])));
                }
            }
        };
    }
    void TearDown() override {
        files_state() = FilesState{};
        LinkTest::TearDown();
    }
};

struct PageCase {
    u16 block_limit;
    u8 records_asked; // 0: as many as fit
};

class PageWithinTheBlock : public ListingPage, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageWithinTheBlock, AsksForTheRecordsTheBlockHolds) {
    files_state().block_limit = GetParam().block_limit;
    const i16 length = request_listing(1, payload, 0, "C:\\", 0);
    ASSERT_EQ(limits_asked, std::vector<u8>{GetParam().records_asked});
    EXPECT_GT(length, FIRST_LISTING_RECORD);
    EXPECT_LE(length, GetParam().block_limit);
    EXPECT_EQ(files_state().block_limit, GetParam().block_limit);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PageWithinTheBlock,
                         ::testing::Values(PageCase{4096, 0}, PageCase{1024, 44}, PageCase{256, 11},
                                           PageCase{64, 2}));

TEST_F(ListingPage, APageTheLineSpoilsAgainAndAgainMakesTheBlockSmaller) {
    garble_first = 2;
    EXPECT_GT(request_listing(1, payload, 0, "C:\\", 0), LISTING_LIMIT / 2);
    EXPECT_EQ(limits_asked.size(), 3u);
    EXPECT_EQ(files_state().block_limit, LISTING_LIMIT / 2);
    // The next page keeps within the smaller block.
    limits_asked.clear();
    EXPECT_LE(request_listing(1, payload, get_u16(payload), "C:\\", 0), LISTING_LIMIT / 2);
    EXPECT_EQ(limits_asked, std::vector<u8>{88});
}

TEST_F(ListingPage, APageThatLosesTheConnectionLeavesAQuarterOfItForTheNext) {
    garble_first = -1; // never answered
    EXPECT_EQ(request_listing(1, payload, 0, "C:\\", 0), -ERR_NO_LINK);
    EXPECT_EQ(link_state().connected, 0);
    EXPECT_EQ(files_state().block_limit, LISTING_LIMIT / 4);
}

// A listing of this computer's own directory does not cross the line and
// tells the block nothing.
TEST_F(ListingPage, ThisComputersOwnListingLeavesTheBlockAlone) {
    files_state().block_limit = 64;
    on_wait = nullptr;
    request_listing(0, payload, 0, "C:\\", 0);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(files_state().block_limit, 64);
}

} // namespace
