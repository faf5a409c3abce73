#pragma once
// The toolbar and its tooltip: the button table, where the buttons are,
// which of them are enabled, and the rules of presses and of the tooltip's
// timing. The window front draws them and forwards its mouse and timer
// events here; what these rules ask of the window goes through window_hooks.
#include "platform/rect.h"
#include "platform/types.h"

constexpr int TOOLBAR_HEIGHT = 29;
constexpr int TOOL_BUTTONS = 9;
constexpr int TOOL_IMAGE_SIZE = 16; // each picture of the strips is 16 x 16
constexpr int TOOL_STRIP_WIDTH = 12 * TOOL_IMAGE_SIZE;

struct ToolButton {
    u16 command;
    u16 image; // picture index in the strips
    u16 gap;   // 1 puts 9 more pixels before the button
    const char* tip;
};

extern const ToolButton tool_buttons[TOOL_BUTTONS];

class ZoltLinkTool;
class ZoltLinkTip;

// The toolbar layer's state in one record.
struct ToolbarState {
    // The window has its toolbar; until then nothing is evaluated.
    u8 toolbar_exists = 0;
    // The state each button was last drawn in; all 0 at start.
    u8 button_enabled[TOOL_BUTTONS] = {};
    // The button held down, or -1.
    i16 pressed_button = -1;
    // The pointer is over the pressed button, so it is drawn pushed in.
    u8 pointer_on_pressed = 0;
    // The button under the pointer at the last tick, or -1.
    i16 hover_button = -1;
    // Ticks since the pointer came onto hover_button, 0 to 81.
    i16 tip_ticks = 0;
    // The toolbar's window and its tooltip's while they exist.
    ZoltLinkTool* toolbar_window = nullptr;
    ZoltLinkTip* tooltip_window = nullptr;
};

ToolbarState& toolbar_state();

int toolbar_height();
// Whether a command can be chosen now: the rules of the toolbar's buttons
// and of the menu's items alike.
u8 command_enabled(u16 command);
// Re-evaluates every button and redraws those whose state changed; nothing
// while the toolbar does not exist. The toolbar's timer runs it every 100 ms.
void update_toolbar_buttons();

// Toolbar client coordinates; right and bottom exclusive.
Rect button_rect(int i);
int button_at(int x, int y);
bool button_pushed_in(int i);
// Strips and tooltip colour by the display's bits per pixel.
bool full_colour_strip(int depth);
u32 tip_background(int depth); // 0xRRGGBB

// Mouse and timer events of the toolbar.
void press_button_at(int x, int y); // button down, double click included
void move_pressed_pointer(int x, int y);
void end_button_press(bool fire);
void toolbar_tick(); // every 100 ms

// Where a tooltip of w x h pixels goes for the pointer at cx, cy, with the
// toolbar and the screen given in screen coordinates.
struct Point {
    int x, y;
};
Point tip_position(int cx, int cy, const Rect& toolbar, const Rect& screen, int w, int h);
