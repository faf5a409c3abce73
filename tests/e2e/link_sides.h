#pragma once
// The two computers of a link test: each a zoltlink-cli process with its own
// ZOLTLINK.INI, whose "Ports" map names the cable's ends.
#include "platform/types.h"
#include "support/process.h"

#include <string>
#include <vector>

struct LinkSide {
    std::string home; // XDG_CONFIG_HOME of this side
    Process process;
};

// Writes the side's settings: COM1 upwards mapped to the devices, and
// "MaxBaud" when max_baud is not 0.
bool side_settings(LinkSide& s, const std::vector<std::string>& devices, u32 max_baud = 0);
// Starts zoltlink-cli with the arguments on the side's settings.
bool side_start(LinkSide& s, const std::vector<std::string>& args);
// Takes status lines (stderr) until one starts with prefix.
bool side_wait(LinkSide& s, const std::string& prefix, int timeout_ms, std::string* line = nullptr);
// Stops the program (SIGTERM) and removes the settings; its exit code.
int side_stop(LinkSide& s);

// Makes this test process the other computer on the device, with its link
// started as a classic edition's is (its hello without the extended link's
// bit); false when the port does not open.
bool be_the_other_computer(const std::string& device);

// Whether a program holds the port open (it locks the ports it opens).
bool port_held(const std::string& device);

// Real time, for the limits of the two-computer tests.
double seconds_now();

// Two copies of this program speak the extended link; a classic peer is
// known by the kind of its hello.
constexpr const char* CONNECTED = "Connected to Linux at ";
constexpr const char* CLASSIC_CONNECTED = "Connected to Windows 3.1 at ";
constexpr const char* LOST = "The connection is lost. Looking for the other computer.";
