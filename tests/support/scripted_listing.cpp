/*
 * Answers the program's listing requests from test data. A request goes to the answer function if
 * one is set, else takes the front page of the queue, else passes on to the real call. A page
 * taken from the queue is noted with the path and start it was asked for, so a test can check both
 * afterwards. This state is file-wide and carries over from one test to the next until it is set
 * again.
 */
#include "support/scripted_listing.h"

#include <cstring>
#include <deque>

#include "files/fs.h"
#include "link/frames.h"

namespace {
std::deque<ScriptedPage> queued;
std::vector<ScriptedPage> given;
ListingAnswer answerer;
size_t answered;

void put_reply(u8* payload, const ScriptedPage& page) {
    // A failed page has no bytes, so the payload keeps what it held.
    if (!page.bytes.empty()) {
        std::memcpy(payload, page.bytes.data(), page.bytes.size());
    }
}
} // namespace

// The linker sends the program's calls of request_listing here
// (--wrap in extra.cmake); the names are the mangled C++ ones.
extern "C" i16 __real__Z15request_listinghPhtPKch(u8 remote, u8* payload, u16 start,
                                                  const char* path, u8 limit);

extern "C" i16 __wrap__Z15request_listinghPhtPKch(u8 remote, u8* payload, u16 start,
                                                  const char* path, u8 limit) {
    if (answerer) {
        ScriptedPage page = answerer(path, start);
        put_reply(payload, page);
        ++answered;
        return page.result;
    }
    if (queued.empty()) {
        return __real__Z15request_listinghPhtPKch(remote, payload, start, path, limit);
    }
    ScriptedPage page = queued.front();
    queued.pop_front();
    page.asked_path = path;
    page.asked_start = start;
    put_reply(payload, page);
    given.push_back(page);
    return page.result;
}

ScriptedPage listing_page(u16 next_index, const std::vector<std::string>& names) {
    // The index goes low byte first: 0x0102 becomes 02 01.
    ScriptedPage page{0, {u8(next_index), u8(next_index >> 8)}};
    u32 index = 0;
    for (std::string name : names) {
        u8 attrib = ATTR_ARCHIVE;
        if (!name.empty() && name.back() == '/') {
            name.pop_back();
            attrib = ATTR_DIRECTORY;
        }
        u8 record[300];
        u8* end = put_listing_record(record, attrib, 0x6000, 0x5821, index++, name.c_str());
        page.bytes.insert(page.bytes.end(), record, end);
    }
    // The sum must stay below 32768, since a negative result means there was no reply.
    page.result = i16(page.bytes.size());
    return page;
}

ScriptedPage failed_page(i16 result) {
    return ScriptedPage{result, {}};
}

// An answer function that is still set goes before these pages; answer_listings_with(nullptr) lets
// the queue be used again.
void script_listings(std::vector<ScriptedPage> pages) {
    queued.assign(pages.begin(), pages.end());
    given.clear();
}

const std::vector<ScriptedPage>& pages_given() {
    return given;
}

size_t pages_left() {
    return queued.size();
}

void answer_listings_with(ListingAnswer answer) {
    answerer = answer;
    answered = 0;
}

size_t listings_answered() {
    return answered;
}
