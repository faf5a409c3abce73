#pragma once
// zoltlink-cli send and receive. Each takes the arguments after its name
// and returns the exit code.

int send_command(int argc, char** argv);
int receive_command(int argc, char** argv);
