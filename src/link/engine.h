#pragma once
// Link engine: discovery, leader choice, speed negotiation, keep-alive,
// loss of the connection, and dispatch of received frames.
#include "platform/types.h"

enum : u8 {
    MSG_HELLO = 1,
    MSG_SPEED = 2,
    MSG_ECHO = 3,
    MSG_PING = 4,
    MSG_GOODBYE = 5,
    MSG_REPLY = 0x20,
    MSG_ERROR = 0x21,
    MSG_GARBLED = 0x22,
};

extern u8 connected;
extern u8 is_leader;
extern u8 follower_testing;
extern u8 speed_test_shown;
extern u8 current_speed_index;
extern u8 hello[8];
extern u8 peer_hello[8];
extern u16 rand_seed;
extern u8 scan_slot;
extern u16 calls_count;
extern u16 hello_interval;
extern Ticks last_hello_tick;
extern Ticks last_frame_tick;
extern Ticks last_garble_notice_tick;
extern u8 ports_trimmed;

void link_init();
void link_step();
void say_goodbye();
void connection_lost();
void show_looking_status();
void show_connection_state();
void dispatch_frame();
void set_link_speed(u8 speed_index);
void wait_ticks(u16 n);
// Sleeps until input arrives on the current port, a window event, or the
// next tick; returns at once while received bytes wait unread.
void wait_for_input();
u16 rand16();
