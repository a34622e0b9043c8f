// The process's writes to its standard streams, and the one transient status line at the bottom of
// the terminal. Everything the program writes goes through here under one lock, so a line of output
// never lands inside a status line and lines of two threads never interleave.
#pragma once

#include <string>
#include <string_view>

namespace vorlix::sys {

// Writes `data` whole, first erasing a status line that is showing and redrawing it after.
void write_fd(int fd, std::string_view data);
// The errno of the first write to standard output that failed, 0 when none did; a closed pipe
// (EPIPE) is not counted.
int stdout_write_error();

// Whether the run may write only ASCII to the terminal (its locale's character set is not UTF-8):
// decided once by the run, read by the writers that are the process's own (the log, the status
// line) rather than a command's.
void set_ascii_only(bool ascii);
bool ascii_only();
// Whether the status line may use escape codes to erase itself and hide the cursor. Without colour
// (NO_COLOR, --no-color) a run writes none at all: the line is overwritten with blanks instead.
void set_status_line_escapes(bool escapes);

// The status line belongs to one owner at a time (a spinner). Starting takes the line over from any
// previous owner and hides the cursor; drawing and ending do nothing for a party that lost the line.
void status_line_start(const void* owner, int fd, std::string frame);
void status_line_draw(const void* owner, std::string frame);
void status_line_end(const void* owner);

// A short message shown on the status line over whatever owns it (a spinner keeps running beneath
// and shows again when the message ends); it leaves nothing behind.
void status_line_message(int fd, std::string text);
void status_line_message_end();

}  // namespace vorlix::sys
