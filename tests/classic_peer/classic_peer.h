#pragma once
// The other computer as a classic edition runs it, and nothing more: hellos
// that compare the signature's first two bytes and read the kind as byte 4
// AND 3, the speed proposal and test as leader or follower, echo, ping,
// goodbye, keep-alive and loss counted in ticks, requests with their retries
// and collision rules, and the file service on a directory of 8.3 names.
// Requests it does not know (17 to 31 among them) get error 1, or busy while
// it waits for a reply of its own; frame types from 0x23 up are ignored. It
// sends its payloads plain and decodes compressed ones.
//
// It shares no code with the program it talks to: frames, CRC, decoder,
// engine and service are its own, so that the program is held to the
// protocol and not to itself. It reaches its line and its clock only
// through PeerLine.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace classic {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using i16 = std::int16_t;

constexpr u16 MAX_PAYLOAD = 4100;

enum : u8 {
    MSG_HELLO = 1,
    MSG_SPEED = 2,
    MSG_ECHO = 3,
    MSG_PING = 4,
    MSG_GOODBYE = 5,
    REQ_LIST = 8,
    REQ_OPEN = 9,
    REQ_READ = 10,
    REQ_CRC = 11,
    REQ_CREATE = 12,
    REQ_WRITE = 13,
    REQ_CLOSE = 14,
    REQ_MKDIR = 15,
    REQ_CURDIR = 16,
    MSG_REPLY = 0x20,
    MSG_ERROR = 0x21,
    MSG_GARBLED = 0x22,
    FRAME_COMPRESSED = 0x80,
};

enum : i16 {
    ERR_FAILED = 1,
    ERR_DISK_FULL = 2,
    ERR_BUSY = 3,
    ERR_NO_LINK = 4,
};

// Whether a classic edition knows a frame of this type byte: the link's
// messages, the file requests and the three answers.
bool known_type(u8 type);

// The peer's line and clock, given by whoever runs it.
struct PeerLine {
    void* context = nullptr;
    std::uint64_t (*now_ms)(void* context) = nullptr;
    // What has arrived, at most max bytes; never waits.
    int (*read)(void* context, u8* bytes, int max) = nullptr;
    void (*write)(void* context, const u8* bytes, int count) = nullptr;
    // Sets this end of the line to a speed index, after what was written
    // has left at the old rate.
    void (*set_speed)(void* context, u8 speed_index) = nullptr;
    // Sleeps until input arrives or timeout_ms have passed.
    void (*wait)(void* context, int timeout_ms) = nullptr;
    // Sleeps ms, whatever arrives.
    void (*pause)(void* context, int ms) = nullptr;
};

struct PeerConfig {
    u16 id = 0x4000;
    // The hello's byte 4: 2, "Windows 9x/XP"; the bits above the kind are
    // what a receiver masks off.
    u8 kind = 2;
    u8 max_speed_index = 7;
    // The host directory of its drive C:.
    std::string root;
    // Its idle step lists the other computer's directory once connected,
    // as the window of a classic edition does.
    bool lists_on_connect = true;
};

// A good frame, as it crossed the line.
struct PeerFrame {
    u8 type;
    u8 seq;
    std::vector<u8> payload;
};

struct PeerEntry {
    u8 attrib;
    u16 time;
    u16 date;
    u32 size;
    std::string name;
};

struct Peer {
    PeerConfig config;
    PeerLine line;

    // The engine.
    u8 connected = 0;
    u8 is_leader = 0;
    u8 follower_testing = 0;
    u8 current_speed_index = 0;
    u8 max_speed_index = 0;
    u8 hello[8] = {};
    u8 peer_hello[8] = {};
    u16 rand_seed = 0;
    u16 hello_interval = 7;
    u16 last_hello_tick = 0;
    u16 last_frame_tick = 0;
    u16 last_garble_notice_tick = 0;
    u16 last_exchange_at = 0;
    u8 request_seq = 0;
    u8 error_score = 0;

    // The receiver.
    u8 rx_buffer[2048] = {};
    int rx_pos = 0;
    int rx_count = 0;
    u16 rx_tick = 0;
    u8 frame[4 + MAX_PAYLOAD + 4] = {};
    int frame_pos = 0;
    int frame_expected = 0;
    u8 prev_byte = 0;
    int garbage_count = 0;
    u8 payload[MAX_PAYLOAD + 2] = {};

    // The file service: one open file.
    int file = -1;
    u8 mode = 0; // 1 reading, 2 writing
    std::string file_path;
    u32 file_size = 0;
    u16 file_time = 0;
    u16 file_date = 0;
    u8 file_attrib = 0;
    u8 peer_changes = 0;
    u8 refuse_requests = 0;
    // Hidden, system and archive bits, which the host keeps no place for.
    std::map<std::string, u8> dos_attribs;

    // The idle step's listing of the other computer.
    u8 remote_list_state = 2;
    std::string remote_path;
    std::vector<PeerEntry> remote_entries;

    // What happened, for the tests.
    std::vector<PeerFrame> received;
    int connections = 0;
    int losses = 0;
};

// Every frame of a byte stream whose CRC holds; the bytes scanned are taken
// from the stream, a frame not yet whole stays.
std::vector<PeerFrame> scan_frames(std::vector<u8>& stream);
u32 crc32_update(u32 crc, const u8* bytes, size_t count);
// A compressed block into dst; the bytes produced, 0 for a bad block.
u16 decompress_block(const u8* block, u16 size, u8* dst, u16 capacity);

// Start-up: the hello, the line at 9,600 baud, looking.
void peer_start(Peer& p, const PeerConfig& config, const PeerLine& line);
// One pass of its main loop: a link step and the idle step's listing.
void peer_idle(Peer& p);
// Sleeps until input or the next tick.
void peer_wait(Peer& p);
// Tells a connected other computer goodbye and ends the connection, as a
// change of port does; it then looks for the other computer again.
void peer_goodbye(Peer& p);

// Requests of its own, as its copy engine and panes send them; each waits
// for its answer, serving meanwhile. Results as a request's: 0 or more, or
// minus a code.
i16 peer_list(Peer& p, const char* path, std::vector<PeerEntry>& entries);
// Opens the other computer's file and reads it whole, as a receive does.
i16 peer_fetch(Peer& p, const char* path, std::vector<u8>& bytes);

} // namespace classic
