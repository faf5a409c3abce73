// The telnet codec of serial servers: IAC doubled both ways, negotiation
// answered once per change, COM port control commands as bytes, and every
// command or escape carried over when a read splits it.
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<u8>;

constexpr u8 IAC = TELNET_IAC;
constexpr u8 SB = TELNET_SB;
constexpr u8 SE = TELNET_SE;
constexpr u8 ECHO_OPTION = 1;

// Every test here begins after the opening requests have been queued and drained, so whatever
// taken() returns was caused by the test itself. The options asked for in that opening still count
// as asked, which is why a matching reply from the server later draws no answer.
class TelnetTest : public ::testing::Test {
  protected:
    Telnet t;

    void SetUp() override {
        telnet_start(t);
        taken();
    }
    // What the codec has for the server, taken out of its buffer.
    Bytes taken() {
        // Copied out first, because telnet_sent() gives these bytes up and lowers out_length.
        // Passing the full length leaves the buffer empty, so two calls in a row never return the
        // same bytes.
        Bytes out(t.out, t.out + t.out_length);
        telnet_sent(t, t.out_length);
        return out;
    }
    // The data bytes among what the server sent, in the pieces given.
    Bytes receive(const std::vector<Bytes>& pieces) {
        // Data from all pieces is joined, so a test sees the same result wherever the reads were
        // cut; what is half read between two pieces lives in t.
        Bytes data;
        for (const Bytes& piece : pieces) {
            // A writable copy, since the codec decodes in place: source and destination are the
            // same pointer, and the first n bytes are the data left once commands are removed. The
            // piece {'a', IAC} gives n = 1.
            Bytes buffer = piece;
            int n = telnet_receive(t, buffer.data(), int(buffer.size()), buffer.data());
            data.insert(data.end(), buffer.begin(), buffer.begin() + n);
        }
        return data;
    }
};

// Uses its own Telnet and not the fixture, whose SetUp() would already have drained the requests
// checked here.
TEST(TelnetStart, AsksForBinaryBothWaysNoGoAheadsAndOffersComPortControl) {
    Telnet t;
    telnet_start(t);
    EXPECT_EQ(Bytes(t.out, t.out + t.out_length),
              (Bytes{IAC, TELNET_WILL, TELNET_BINARY, IAC, TELNET_WILL, TELNET_SUPPRESS_GO_AHEAD,
                     IAC, TELNET_WILL, TELNET_COM_PORT, IAC, TELNET_DO, TELNET_BINARY, IAC,
                     TELNET_DO, TELNET_SUPPRESS_GO_AHEAD}));
    // Zero stands until the server has reported a rate.
    EXPECT_EQ(t.server_rate, 0u);
}

TEST_F(TelnetTest, DataBytesGoOutWithIacDoubled) {
    const Bytes data = {'A', 0xFF, 'B', 0xFF, 0xFF, 0x00, 0xFE};
    // The result counts data bytes accepted, not bytes queued: 7 go in and 10 come out, as each of
    // the three 0xFF takes two places.
    EXPECT_EQ(telnet_send(t, data.data(), int(data.size())), int(data.size()));
    EXPECT_EQ(taken(), (Bytes{'A', IAC, IAC, 'B', IAC, IAC, IAC, IAC, 0x00, 0xFE}));
}

TEST_F(TelnetTest, AFullBufferTakesWhatFitsAndNeverHalfAnEscape) {
    // Leaves exactly one free place, too small for an escaped 0xFF.
    Bytes filler(TELNET_OUT_SIZE - 1, 'x');
    ASSERT_EQ(telnet_send(t, filler.data(), int(filler.size())), int(filler.size()));
    const Bytes data = {0xFF, 'y'};
    // 'y' alone would fit, but it must not overtake the 0xFF before it, so nothing is taken.
    EXPECT_EQ(telnet_send(t, data.data(), 2), 0);
    EXPECT_EQ(t.out_length, TELNET_OUT_SIZE - 1);
    // With two places free the pair fits and fills the buffer, so the result is 1 and 'y' is left
    // for the caller to send again.
    telnet_sent(t, 1);
    EXPECT_EQ(telnet_send(t, data.data(), 2), 1);
    EXPECT_EQ(t.out[t.out_length - 2], IAC);
    EXPECT_EQ(t.out[t.out_length - 1], IAC);
}

TEST_F(TelnetTest, EscapesAndCommandsSplitAcrossReadsAreCarriedOver) {
    const struct {
        const char* name;
        std::vector<Bytes> pieces;
        Bytes data;
    } cases[] = {
        {"escape split after its first byte", {{'a', IAC}, {IAC, 'b'}}, {'a', 0xFF, 'b'}},
        {"escapes one byte a read", {{IAC}, {IAC}, {IAC}, {IAC}}, {0xFF, 0xFF}},
        {"negotiation split in three", {{'a', IAC}, {TELNET_DO}, {TELNET_BINARY, 'b'}}, {'a', 'b'}},
        {"no-operation and go-ahead between data",
         {{'a', IAC, 241, 'b', IAC, 249, 'c'}},
         {'a', 'b', 'c'}},
        {"subnegotiation split anywhere",
         {{'a', IAC, SB, TELNET_COM_PORT}, {106, 0x60}, {IAC}, {SE, 'b'}},
         {'a', 'b'}},
        {"IAC IAC inside a subnegotiation is no end",
         {{IAC, SB, TELNET_COM_PORT, 107, IAC, IAC, 'x', IAC, SE, 'c'}},
         {'c'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts afresh, so a command left unfinished by one cannot swallow the bytes of
        // the next.
        telnet_start(t);
        taken();
        EXPECT_EQ(receive(c.pieces), c.data);
        EXPECT_TRUE(taken().empty()) << "nothing asked for needs an answer";
    }
}

TEST_F(TelnetTest, TheServersRateAnswerIsReadEvenWithIacInIt) {
    // SET-BAUDRATE answered with 115,200; then with 0x0000FFFF, its 0xFF
    // bytes doubled, split over reads.
    receive({{IAC, SB, TELNET_COM_PORT, 101, 0x00, 0x01, 0xC2, 0x00, IAC, SE}});
    // The rate comes high byte first: 0x01 * 65536 + 0xC2 * 256 = 65536 + 49664 = 115200.
    EXPECT_EQ(t.server_rate, 115200u);
    // The second read's first IAC completes the pair begun in the first read, the next two are the
    // other 0xFF, and the last one joins the SE of the third read to end the command.
    EXPECT_EQ(
        receive(
            {{IAC, SB, TELNET_COM_PORT, 101, 0x00, 0x00, IAC}, {IAC, IAC, IAC, IAC}, {SE, 'z'}}),
        Bytes{'z'});
    EXPECT_EQ(t.server_rate, 0xFFFFu);
}

TEST_F(TelnetTest, NegotiationIsAnsweredOnlyWhenItChangesSomething) {
    // The order matters: the steps share one connection, and each answer depends on the state the
    // earlier ones left. "dont binary" is answered only because binary was agreed above it, and
    // its repeat is silent because it is off by then.
    const struct {
        const char* name;
        Bytes from_server;
        Bytes answer;
    } steps[] = {
        // The server agrees to what this side asked for: nothing to answer.
        {"do binary, as asked", {IAC, TELNET_DO, TELNET_BINARY}, {}},
        {"will binary, as asked", {IAC, TELNET_WILL, TELNET_BINARY}, {}},
        {"do com port, as offered", {IAC, TELNET_DO, TELNET_COM_PORT}, {}},
        {"do binary again", {IAC, TELNET_DO, TELNET_BINARY}, {}},
        // What this side does not do is refused.
        {"do echo", {IAC, TELNET_DO, ECHO_OPTION}, {IAC, TELNET_WONT, ECHO_OPTION}},
        {"will echo", {IAC, TELNET_WILL, ECHO_OPTION}, {IAC, TELNET_DONT, ECHO_OPTION}},
        {"will an option past the table", {IAC, TELNET_WILL, 200}, {IAC, TELNET_DONT, 200}},
        // Refusals of what is off need no answer.
        {"dont echo", {IAC, TELNET_DONT, ECHO_OPTION}, {}},
        {"wont echo", {IAC, TELNET_WONT, ECHO_OPTION}, {}},
        // Turning an agreed option off is acknowledged once, and on again too.
        {"dont binary", {IAC, TELNET_DONT, TELNET_BINARY}, {IAC, TELNET_WONT, TELNET_BINARY}},
        {"dont binary again", {IAC, TELNET_DONT, TELNET_BINARY}, {}},
        {"do binary after it", {IAC, TELNET_DO, TELNET_BINARY}, {IAC, TELNET_WILL, TELNET_BINARY}},
        {"will suppress go-ahead, as asked", {IAC, TELNET_WILL, TELNET_SUPPRESS_GO_AHEAD}, {}},
        {"wont suppress go-ahead",
         {IAC, TELNET_WONT, TELNET_SUPPRESS_GO_AHEAD},
         {IAC, TELNET_DONT, TELNET_SUPPRESS_GO_AHEAD}},
        {"will suppress go-ahead again",
         {IAC, TELNET_WILL, TELNET_SUPPRESS_GO_AHEAD},
         {IAC, TELNET_DO, TELNET_SUPPRESS_GO_AHEAD}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_TRUE(receive({step.from_server}).empty());
        // This also drains the answer, so the next step sees only its own.
        EXPECT_EQ(taken(), step.answer);
    }
}

TEST_F(TelnetTest, LineSettingsAreComPortCommandsForEightNoneOne) {
    telnet_set_line(t, 115200);
    // Four commands in a row: the rate as four bytes, high byte first, then data bits, parity and
    // stop bits. In RFC 2217 the parity value 1 means none.
    EXPECT_EQ(taken(), (Bytes{IAC,
                              SB,
                              TELNET_COM_PORT,
                              1,
                              0x00,
                              0x01,
                              0xC2,
                              0x00,
                              IAC,
                              SE,
                              IAC,
                              SB,
                              TELNET_COM_PORT,
                              2,
                              8,
                              IAC,
                              SE,
                              IAC,
                              SB,
                              TELNET_COM_PORT,
                              3,
                              1,
                              IAC,
                              SE,
                              IAC,
                              SB,
                              TELNET_COM_PORT,
                              4,
                              1,
                              IAC,
                              SE}));
    // A value byte 0xFF is doubled inside the command too.
    telnet_set_line(t, 0x0001FF00);
    Bytes rate = taken();
    // Keeps the rate command only: normally 10 bytes, here 11 because of the doubled 0xFF.
    rate.resize(11);
    EXPECT_EQ(rate, (Bytes{IAC, SB, TELNET_COM_PORT, 1, 0x00, 0x01, IAC, IAC, 0x00, IAC, SE}));
}

TEST_F(TelnetTest, ControlAsksForNoFlowControlAndRaisesDtrAndRts) {
    telnet_set_control(t);
    // RFC 2217 gives one command several meanings by its value: 1 is no flow control, 8 is DTR on
    // and 11 is RTS on.
    EXPECT_EQ(taken(), (Bytes{IAC, SB, TELNET_COM_PORT, 5, 1,  IAC, SE,
                              IAC, SB, TELNET_COM_PORT, 5, 8,  IAC, SE,
                              IAC, SB, TELNET_COM_PORT, 5, 11, IAC, SE}));
}

TEST_F(TelnetTest, TheLineCommandStaysBehindTheDataBeforeIt) {
    const Bytes data = {'p', 'q'};
    telnet_send(t, data.data(), 2);
    telnet_set_line(t, 9600);
    Bytes out = taken();
    // Stops the test here if the output is short, as begin() + 4 below would otherwise run past
    // the end.
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{'p', 'q', IAC, SB}));
}

} // namespace
