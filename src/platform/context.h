#pragma once
// The program's state: one record per layer of the core, each declared and
// written only by its own layer, gathered in one context. A program has one
// context; a test that runs two computers in one process keeps one for each
// and points `zl` at the side it steps.
//
// A layer reaches its record through its accessor (platform_state(),
// link_state(), files_state()), which makes the record of the context in
// force on first use. A reset is the assignment of a fresh record.
struct PlatformState;
struct LinkState;
struct FilesState;

struct Context {
    PlatformState* platform = nullptr;
    LinkState* link = nullptr;
    FilesState* files = nullptr;
};

// The context in force: the one writable global of the core.
extern Context* zl;
