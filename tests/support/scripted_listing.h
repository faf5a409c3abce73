#pragma once
// Listings as the other computer would answer them, for the tests of the
// code that reads them: while pages are queued, request_listing gives them
// out in turn instead of asking anyone; with none queued it asks as usual.
// A test program takes them with "LINKER:--wrap=_Z15request_listinghtPKch".
#include "platform/types.h"

#include <string>
#include <vector>

struct ScriptedPage {
    i16 result; // the reply length, or a negative result without a reply
    std::vector<u8> bytes;
    std::string asked_path; // filled in when the page is given out
    u16 asked_start = 0;
};

// A REQ_LIST reply: next_index, then one record per name (attrib 0x10 for a
// name ending in a slash, which is cut off, else 0x20; size = index).
ScriptedPage listing_page(u16 next_index, const std::vector<std::string>& names);
ScriptedPage failed_page(i16 result);

void script_listings(std::vector<ScriptedPage> pages);
// While set, request_listing takes every answer from answer instead, and
// only counts them.
using ListingAnswer = ScriptedPage (*)(const std::string& path, u16 start);
void answer_listings_with(ListingAnswer answer);
size_t listings_answered();
// The pages given out so far, in order, with what they were asked for.
const std::vector<ScriptedPage>& pages_given();
size_t pages_left();
