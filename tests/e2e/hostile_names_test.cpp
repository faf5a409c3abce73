// A hostile other computer in this test process, on the cable's far end,
// answers a directory with names that no edition sends: control bytes that
// would retitle, clear or recolour the terminal, and names no DOS computer
// can use. zoltlink-cli list and receive show them escaped and make none.
#include "e2e/served_here.h"

#include "files/fs.h"
#include "files/service.h"
#include "link/engine.h"
#include "link/frames.h"
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const HOSTILE_DIRECTORY = "C:\\EVIL";
const std::vector<std::string> HOSTILE_NAMES = {
    "\x1b]0;OWNED\x07", "\x1b[2J\x1b[H", "AUX.TXT", "A+B", "OK.TXT",
};
// A directory whose listing never ends: every page after the first says
// the listing goes on where that page began.
const char* const ENDLESS_DIRECTORY = "C:\\ENDLESS";
const std::string CONTENT = "EVIL!";
bool hostile_file_open = false;
// The request being served, which its reply replaces.
u8* served = nullptr;

const char* text_at(u16 offset) {
    return reinterpret_cast<const char*>(served + offset);
}

// The hostile directory, as many records from start as the limit allows.
i16 hostile_listing() {
    u16 start = get_u16(served);
    u8 limit = served[2];
    u8* cursor = served + 2;
    std::size_t i = start;
    for (; i < HOSTILE_NAMES.size() && (limit == 0 || i < start + limit); ++i) {
        cursor = put_listing_record(cursor, ATTR_ARCHIVE, 0, 0x21, u32(CONTENT.size()),
                                    HOSTILE_NAMES[i].c_str());
    }
    put_u16(served, u16(i < HOSTILE_NAMES.size() ? i : 0));
    return i16(cursor - served);
}

i16 endless_listing() {
    u16 start = get_u16(served);
    u8* cursor = put_listing_record(served + 2, ATTR_ARCHIVE, 0, 0x21, 1, "AGAIN.TXT");
    put_u16(served, start == 0 ? 1 : start);
    return i16(cursor - served);
}

i16 hostile_request(u8 type) {
    u32 offset = get_u32(served);
    u16 count = get_u16(served + 4);
    switch (type) {
    case REQ_LIST:
        if (std::strcmp(text_at(3), ENDLESS_DIRECTORY) == 0) {
            return endless_listing();
        }
        return std::strcmp(text_at(3), HOSTILE_DIRECTORY) == 0 ? hostile_listing() : -1;
    case REQ_OPEN:
        hostile_file_open = std::strncmp(text_at(0), "C:\\EVIL\\", 8) == 0;
        if (!hostile_file_open) {
            return -1;
        }
        put_listing_record(served, ATTR_ARCHIVE, 0, 0x21, u32(CONTENT.size()), "");
        return FILE_INFO_SIZE;
    case REQ_READ: {
        u32 n = offset < CONTENT.size() ? std::min<u32>(count, u32(CONTENT.size()) - offset) : 0;
        std::memcpy(served + 4, CONTENT.data() + offset, n);
        return i16(4 + n);
    }
    case REQ_CRC:
        if (offset + count > CONTENT.size()) {
            return -1;
        }
        put_u32(served,
                crc32_update(0, reinterpret_cast<const u8*>(CONTENT.data()) + offset, count));
        return 4;
    default:
        return 0;
    }
}

// The other computer's requests as this process serves them: the hostile
// directory by hand, everything else by the file service.
i16 serve_hostile(u8 type, u8* payload, u16 length) {
    served = payload;
    served[length] = 0;
    bool hostile_path = type == REQ_LIST ? std::strcmp(text_at(3), HOSTILE_DIRECTORY) == 0 ||
                                               std::strcmp(text_at(3), ENDLESS_DIRECTORY) == 0
                        : type == REQ_OPEN ? std::strncmp(text_at(0), "C:\\EVIL\\", 8) == 0
                                           : hostile_file_open;
    if (hostile_path) {
        return hostile_request(type);
    }
    if (type == REQ_OPEN || type == REQ_CREATE) {
        hostile_file_open = false;
    }
    return serve_request(type, payload, length, true);
}

void end_hostile_service() {
    hostile_file_open = false;
    finish_service_file(SLOT_PEER, 0);
}

class HostileNames : public ServedHere {
  protected:
    void SetUp() override {
        ServedHere::SetUp();
        fs::create_directories(dir + "/there/disk/EVIL");
        register_peer_service({serve_hostile, end_hostile_service});
    }

    static int control_bytes(const std::string& text) {
        int n = 0;
        for (char c : text) {
            n += (u8(c) < 0x20 && c != '\n') || c == 0x7F;
        }
        return n;
    }
};

TEST_F(HostileNames, ListShowsControlBytesEscaped) {
    Process p;
    ASSERT_EQ(run_here(p, {"list", HOSTILE_DIRECTORY}), 0) << p.err_text;
    std::string shown = output(p);
    EXPECT_EQ(control_bytes(shown), 0) << shown;
    // Finding no control bytes would also be true of a list that dropped the names, so the escaped
    // text itself is looked for.
    EXPECT_NE(shown.find("\\x1B]0;OWNED\\x07"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\\x1B[2J\\x1B[H"), std::string::npos) << shown;
    EXPECT_NE(shown.find("OK.TXT"), std::string::npos) << shown;
}

TEST_F(HostileNames, AListingThatNeverEndsIsCutShortAsAnError) {
    Process p;
    // Above 0 means the program ended by itself with an error; run_here gives -1 if it had to be
    // stopped after 120 seconds.
    EXPECT_GT(run_here(p, {"list", ENDLESS_DIRECTORY}), 0) << p.err_text;
    int shown = 0;
    for (const std::string& line : p.lines) {
        shown += line.find("AGAIN.TXT") != std::string::npos;
    }
    EXPECT_EQ(shown, 1) << "the first page alone, not the one that goes nowhere";
}

TEST_F(HostileNames, ReceiveMakesNoNameADosComputerCannotUseAndShowsNoneRaw) {
    std::vector<std::string> args = {"receive", "--replace=yes"};
    // The names are asked for one by one, so the program meets them as its own arguments and not
    // through a listing.
    for (const std::string& name : HOSTILE_NAMES) {
        args.push_back(std::string(HOSTILE_DIRECTORY) + "\\" + name);
    }
    args.push_back(dir + "/here/disk");
    Process p;
    EXPECT_EQ(run_here(p, args), 1) << p.err_text;
    std::string shown = output(p);
    EXPECT_EQ(control_bytes(shown), 0) << shown;
    EXPECT_NE(shown.find("\\x1B]0;OWNED\\x07:"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Some files could not be copied."), std::string::npos) << shown;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir + "/here/disk")) {
        made.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, which does not matter while a single name is expected.
    EXPECT_EQ(made, std::vector<std::string>{"OK.TXT"});
}

} // namespace
