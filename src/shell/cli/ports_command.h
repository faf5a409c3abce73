#pragma once
// zoltlink-cli ports. Takes the arguments after its name and returns the
// exit code.

int ports_command(int argc, char** argv);
