#include "platform/run_state.h"

u8 copying = 0;
u8 close_pending = 0;
u8 peer_changes = 0;

void run_state_reset() {
    copying = 0;
    close_pending = 0;
    peer_changes = 0;
}
