// Listing a pane: the entries come from either computer's file service as
// REQ_LIST pages, or extended listing pages while real names are in force,
// and are sorted directories first, then by name.
#include <cstring>

#include "files/fs.h"
#include "files/names.h"
#include "files/requester.h"
#include "link/engine.h"
#include "link/frames.h"
#include "link/link_state.h"
#include "panes/pane.h"
#include "panes/panes_state.h"
#include "panes/status_line.h"
#include "panes/window_hooks.h"
#include "platform/bytes.h"
#include "platform/text.h"

namespace {

// Takes the records of a listing reply of length bytes into fresh_entries
// from count on, never reading past the reply. Returns how many it took.
u16 take_records(const u8* payload, u16& count, i16 length) {
    u16 taken = 0;
    i16 at = FIRST_LISTING_RECORD;
    ListingRecord record;
    while (count < PANE_ENTRIES && next_listing_record(payload, length, &at, &record)) {
        FileEntry& e = panes_state().fresh_entries[count++];
        e = FileEntry{record.attrib, record.time, record.date, record.size, ""};
        copy_bounded(e.name, record.name, 13);
        ++taken;
    }
    return taken;
}

// Takes the records of an extended listing page into fresh_entries from
// count on; *next is where the next page starts. Returns how many it took.
u16 take_named_page(const u8* payload, u16& count, i16 length, u32* next, bool drives) {
    NamedEntry* page = panes_state().named_page;
    const u16 taken = take_named_records(payload, length, page, PANE_ENTRIES, next);
    u16 kept = 0;
    for (; kept < taken && count < PANE_ENTRIES; ++kept) {
        FileEntry& e = panes_state().fresh_entries[count++];
        e = FileEntry{page[kept].attrib, 0,    0,     page[kept].size, "", page[kept].mtime_ns,
                      page[kept].mode,   true, drives};
        copy_bounded(e.name, page[kept].name, sizeof e.name);
    }
    return kept;
}

// Letters in either case alike (ASCII's; the rest by their bytes, which for
// UTF-8 is the order of the characters), over at most limit characters.
int compare_names(const char* a, const char* b, int limit) {
    for (int i = 0; i < limit; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') {
            ca += 'a' - 'A';
        }
        if (cb >= 'A' && cb <= 'Z') {
            cb += 'a' - 'A';
        }
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
    return 0;
}

// One page of the pane's listing into fresh_entries from count on: the
// reply's length or minus an error code, and where the next page starts
// (0 after the last).
i16 list_page(int pane, u32 start, u16& count, u32* next, u16* taken) {
    const Pane& p = panes_state().panes[pane];
    u8 payload[PAYLOAD_BUFFER_SIZE];
    const u8 remote = static_cast<u8>(pane);
    i16 length;
    if (p.named) {
        length = request_named_listing(remote, payload, start, p.path);
        if (length >= 0 && length < NAMED_FIRST_RECORD) {
            return -ERR_FAILED;
        }
        if (length >= 0) {
            *taken = take_named_page(payload, count, length, next, !p.path[0]);
        }
        return length;
    }
    length = request_listing(remote, payload, static_cast<u16>(start), p.path, 0);
    if (length >= 0 && length < FIRST_LISTING_RECORD) {
        return -ERR_FAILED;
    }
    if (length >= 0) {
        *next = get_u16(payload);
        *taken = take_records(payload, count, length);
    }
    return length;
}

} // namespace

bool parent_entry(const FileEntry& e) {
    // No DOS name starts with a dot; a real name may, and only ".." is the parent.
    return e.named ? std::strcmp(e.name, "..") == 0 : e.name[0] == '.' && e.name[1] == '.';
}

bool drive_entry(const FileEntry& e) {
    return e.named ? e.drive : e.name[0] && e.name[1] == ':';
}

bool entry_precedes(const FileEntry& a, const FileEntry& b) {
    bool a_directory = a.attrib & ATTR_DIRECTORY;
    bool b_directory = b.attrib & ATTR_DIRECTORY;
    if (a_directory != b_directory) {
        return a_directory;
    }
    // A DOS listing's names are taken as 12 characters at most.
    const int limit = a.named && b.named ? NAMED_NAME_SIZE : 12;
    return compare_names(a.name, b.name, limit) < 0;
}

void sort_entries(FileEntry* first, int n) {
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; ++i) {
            FileEntry lifted = first[i];
            int j = i;
            for (; j >= gap && entry_precedes(lifted, first[j - gap]); j -= gap) {
                first[j] = first[j - gap];
            }
            first[j] = lifted;
        }
    }
}

u8 list_pane(int pane) {
    Pane& p = panes_state().panes[pane];
    u16 count = 0;
    if (p.path[0]) {
        panes_state().fresh_entries[0] = FileEntry{ATTR_DIRECTORY, 0, 0, 0, "..", 0, 0, p.named};
        count = 1;
    }
    const u16 first_sorted = count;
    enter_busy();
    u8 result = LIST_DONE;
    if (pane == 0 || link_state().connected) {
        u32 start = 0;
        for (;;) {
            u32 next = 0;
            u16 taken = 0;
            const i16 length = list_page(pane, start, count, &next, &taken);
            if (length == -ERR_BUSY) {
                leave_busy();
                return LIST_BUSY;
            }
            if (length < 0) {
                if (length != -ERR_NO_LINK) {
                    set_status_text("This drive or directory cannot be read.");
                    result = LIST_FAILED;
                }
                break;
            }
            // A page that brought nothing new would be asked for forever.
            if (taken == 0 || next <= start || count >= PANE_ENTRIES) {
                break;
            }
            start = next;
        }
    }
    leave_busy();
    sort_entries(panes_state().fresh_entries + first_sorted, count - first_sorted);
    std::memcpy(p.entries, panes_state().fresh_entries, count * sizeof(FileEntry));
    p.count = count;
    fill_list_box(pane);
    return result;
}

void fill_list_box(int pane) {
    panes_state().window_hooks.fill_list(pane);
    panes_state().window_hooks.invalidate_header(pane);
}
