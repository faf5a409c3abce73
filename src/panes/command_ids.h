#pragma once
// The numbers the window's layers share: the main window's commands, the
// two lists' identifiers, and the keys and notifications a list passes on.
#include "platform/types.h"

enum : u16 {
    CMD_SEND = 101,
    CMD_RECEIVE = 102,
    CMD_REFRESH = 103,
    CMD_STOP = 104,
    CMD_EXIT = 105,
    CMD_ABOUT = 106,
    CMD_COPY = 107,
    CMD_CONNECT = 108,
    CMD_DISCONNECT = 109,
    CMD_PORT_AUTOMATIC = 110, // 110 to 119: choose_port (command - 110)
    CMD_PORT_LAST = 119,
    CMD_SAME_ON_OTHER = 120,
    CMD_SAME_ON_THIS = 121,
    CMD_MANUAL = 122,
};

// Control identifiers of the two file lists.
enum : u16 {
    LIST_ID_THIS = 200,
    LIST_ID_OTHER = 201,
};

// Keys the file lists pass up, by their virtual-key codes.
enum : u16 {
    VK_BACK = 0x08,
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
};

// Results of list_key.
enum : int {
    KEY_HANDLED = -2,
    KEY_DEFAULT = -1,
};

// A file list's notification that it was double-clicked.
constexpr u16 LBN_DBLCLK = 2;
