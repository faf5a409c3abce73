// Listing a pane: the entries come from either computer's file service as
// REQ_LIST pages and are sorted directories first, then by name.
#include <cstring>

#include "files/fs.h"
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
        e.attrib = record.attrib;
        e.time = record.time;
        e.date = record.date;
        e.size = record.size;
        copy_bounded(e.name, record.name, 13);
        ++taken;
    }
    return taken;
}

int compare_names(const char* a, const char* b) {
    for (int i = 0; i < 12; ++i) {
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

} // namespace

bool entry_precedes(const FileEntry& a, const FileEntry& b) {
    bool a_directory = a.attrib & ATTR_DIRECTORY;
    bool b_directory = b.attrib & ATTR_DIRECTORY;
    if (a_directory != b_directory) {
        return a_directory;
    }
    return compare_names(a.name, b.name) < 0;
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
        panes_state().fresh_entries[0] = FileEntry{ATTR_DIRECTORY, 0, 0, 0, ".."};
        count = 1;
    }
    const u16 first_sorted = count;
    enter_busy();
    u8 result = LIST_DONE;
    if (pane == 0 || link_state().connected) {
        u16 start = 0;
        u8 payload[PAYLOAD_BUFFER_SIZE];
        for (;;) {
            i16 length = request_listing(static_cast<u8>(pane), payload, start, p.path, 0);
            if (length >= 0 && length < FIRST_LISTING_RECORD) {
                length = -ERR_FAILED;
            }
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
            u16 next = get_u16(payload);
            // A page that brought nothing new would be asked for forever.
            if (take_records(payload, count, length) == 0 || next <= start ||
                count >= PANE_ENTRIES) {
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
