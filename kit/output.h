#pragma once
// The program's lines on its two standard streams: the file names the bill viewer writes on
// standard output and the silent-abandon lines on standard error. Either can carry a text that
// was typed or stored (a quantity, a file name); written raw, an ESC sequence in it would steer
// the reader's terminal, so control characters go out escaped (\xHH, and \uHHHH for the C1
// range written in UTF-8).

#include <string>
#include <string_view>

namespace ims::kit {

// The text as one line for standard error: line breaks become blanks, tabs stay, every other
// control character is escaped.
std::string one_printable_line(std::string_view text);

// Writes the text and a line break to standard output, every control character escaped, line
// breaks and tabs included, so that one line is one name. A stream that cannot be written (a
// closed pipe, a full disk) loses the line and changes nothing else.
void write_output_line(std::string_view text);

// Start-up of the process: writing to a standard stream that nobody reads any more (a pipe
// whose reader ended) fails that write instead of ending the program with every till open.
void ignore_closed_output();

}  // namespace ims::kit
