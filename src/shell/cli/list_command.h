#pragma once
// zoltlink-cli list. Takes the arguments after its name and returns the
// exit code.

int list_command(int argc, char** argv);
