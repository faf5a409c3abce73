#pragma once
// The three texts of a list row, as the screen shows them.
#include "panes/pane.h"

struct RowTexts {
    char name[NAMED_NAME_SIZE]; // a real name, or up to 12 OEM characters in UTF-8
    char size[16];              // empty for a drive
    char date[20];              // empty for drives, the parent entry and entries without a date
};

void row_texts(const FileEntry& e, RowTexts& out);
