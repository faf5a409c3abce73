#pragma once
// The program started afresh for each test on the offscreen platform, with
// its own settings file whose ports lead nowhere unless a test says so.
#include "platform/types.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QWidget>

#include <string>

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a key of section "ZOLT Link" (or another) before start().
    void write_setting(const char* key, const char* value, const char* section = "ZOLT Link");
    std::string read_setting(const char* key);
    // start_program; the window is shown and pane 0 listed.
    void start();
    // start with COM1 a pseudo-terminal that opens, and chosen.
    void start_on_a_port();
    // Lets the window handle what is posted to it.
    void settle();
    // The main window's client area as it is drawn now.
    QImage grab_client();
    // A pseudo-terminal's device for a port that opens.
    std::string open_pty();

    // A directory below dir as this computer's DOS view names it (C: is /).
    std::string dos_path(const std::string& below = "") const;
    // Makes a directory or a file of size bytes below dir.
    void make_dir(const std::string& below) const;
    void make_file(const std::string& below, int size = 10) const;

    std::string dir;        // a fresh directory, removed at the end
    std::string config_dir; // XDG_CONFIG_HOME, the same
    int pty_master = -1;
};

// The settings file of the test, under its XDG_CONFIG_HOME.
std::string settings_file();

// Shows a window and makes it the active one, as switching to another
// application's window does; false when it did not become active.
bool activate(QWidget* window);

// Colour distance, for text ink that anti-aliasing blends.
int colour_distance(QColor a, QColor b);
